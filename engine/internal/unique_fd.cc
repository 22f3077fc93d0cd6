/*
 * Closes the owned descriptor when it is move-assigned over or destroyed; negative means none.
 */
#include "unique_fd.h"

#include <unistd.h>

TUniqueFd& TUniqueFd::operator=(TUniqueFd&& other) noexcept {
  // Without this check, a self-move would close the descriptor it then keeps.
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = other.release();
  }
  return *this;
}

TUniqueFd::~TUniqueFd() {
  if (fd_ >= 0) ::close(fd_);
}
