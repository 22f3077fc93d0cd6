/*
 * Random names for the tool's hidden files, and non-blocking locks on them.
 */
#include "own_files.h"

#include <fcntl.h>

#include <random>

std::string RandomOwnName(std::string_view prefix, size_t count) {
  thread_local std::mt19937_64 random{std::random_device{}()};
  static const char digits[] = "0123456789abcdefghijklmnopqrstuvwxyz";
  std::string name(prefix);
  for (size_t i = 0; i < count; ++i) name += digits[random() % 36];
  return name;
}

bool LockOwnFile(TDisk& disk, int fd, short type) {
  struct flock lock {};
  lock.l_type = type;
  lock.l_whence = SEEK_SET;
  // A zeroed l_start and l_len cover the whole file, and F_OFD_SETLK fails at once instead of
  // waiting.
  return disk.Lock(fd, F_OFD_SETLK, &lock) == 0;
}
