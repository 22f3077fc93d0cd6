#pragma once

// The hidden files this tool makes beside a user's files (temporary files,
// rollback copies): their random names and their locks.

#include <string>
#include <string_view>

#include "disk.h"

/// `prefix` followed by `count` random digits and small letters.
std::string RandomOwnName(std::string_view prefix, size_t count);

/// Takes an open file description lock of `type` (F_RDLCK, F_WRLCK) on the
/// whole file open as `fd`, without waiting: unlike a classic fcntl lock it
/// is not dropped when this process closes another descriptor of the file,
/// and it is seen by a check from this process too. A write under way holds
/// one on its file, so that no sweep takes the file for a crash's leftover.
bool LockOwnFile(TDisk& disk, int fd, short type);
