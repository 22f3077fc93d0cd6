#pragma once

// What a new file takes of the file it replaces or is made from: its owner
// and group, where this process may set them, and its extended attributes
// (its ACL among them).

#include <sys/stat.h>

#include <string>

/// Gives `to` (as `now`) the owner and group of `st` where this process may
/// (else at least the group), and the extended attributes of `from`, as
/// far as this process may set them. Whether it changed the owner or group
/// (which may clear its set-id bits).
bool TakeOwnerAndAttributes(int from, const struct stat& st, int to, const struct stat& now);

/// The same from the file at `source` (links followed), as far as it can
/// be looked at; nothing without one.
bool TakeOwnerAndAttributes(const std::string* source, int to, const struct stat& now);
