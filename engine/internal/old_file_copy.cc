#include "old_file_copy.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <vector>

#include "file_attributes.h"
#include "folder_flushes.h"
#include "temporary_file.h"
#include "unique_fd.h"

bool CopyOpenFileAs(int fd, mode_t mode, int folder, const std::string& name) {
  TUniqueFd from(::open(ProcPath(fd).c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
  if (!from) return false;
  TTemporary temp(".", mode, folder);
  if (!temp) return false;
  std::vector<char> buffer(size_t{1} << 20);
  for (;;) {
    const ssize_t n = ::read(from.get(), buffer.data(), buffer.size());
    if (n < 0) return false;
    if (n == 0) break;
    for (ssize_t put = 0; put < n;) {
      const ssize_t w = ::write(temp.fd(), buffer.data() + put, static_cast<size_t>(n - put));
      if (w <= 0) return false;
      put += w;
    }
  }
  // The copy takes the owner, group and extended attributes of the file.
  struct stat st {};
  struct stat now {};
  if (::fstat(fd, &st) != 0 || ::fstat(temp.fd(), &now) != 0) return false;
  const bool chowned = TakeOwnerAndAttributes(fd, st, temp.fd(), now);
  if ((chowned || (now.st_mode & 07777) != mode) && !SetPermissionBits(temp.fd(), mode)) return false;
  if (!Flush(temp.fd(), TFlushKind::kFile)) return false;
  const std::string tempName = temp.Name();
  if (tempName.empty() || ::renameat(folder, tempName.c_str(), folder, name.c_str()) != 0) return false;
  temp.Renamed();
  return Flush(folder, TFlushKind::kFile);
}

bool NoOtherOpens(int fd) {
  // A lease that is broken while held signals its holder: with a signal
  // whose default is to be ignored, not SIGIO, which would end the process.
  if (::fcntl(fd, F_SETSIG, SIGURG) != 0 || ::fcntl(fd, F_SETLEASE, F_WRLCK) != 0) return false;
  ::fcntl(fd, F_SETLEASE, F_UNLCK);
  return true;
}
