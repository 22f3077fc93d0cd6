#pragma once

// What a new file takes of the file it replaces or is made from: its owner
// and group, where this process may set them, and its extended attributes
// (its ACL among them).

#include <sys/stat.h>

#include <string>

#include "disk.h"
#include "file_stamp.h"

/// What a new file took of the file it is made from.
struct TTaken {
  /// False where a call failed that the file's privacy needs: its owner
  /// where this process may give it (root), its ACL or another of the
  /// user's extended attributes. The new file must not take its place.
  bool ok = true;
  /// Whether its owner or group was changed (which may clear its set-id bits).
  bool chowned = false;
};

/// Gives `to` (as `now`) the owner and group of `st` where this process may
/// (a user who may not give files away keeps them, with the group where it
/// is one of theirs), and the extended attributes of `from`, all but the
/// system's own that this process may not set.
TTaken TakeOwnerAndAttributes(TDisk& disk, int from, const struct stat& st, int to, const struct stat& now);

/// The same from the file at `source` (links followed); nothing without
/// one, not ok where it cannot be opened.
TTaken TakeOwnerAndAttributes(TDisk& disk, const std::string* source, int to, const struct stat& now);

/// Gives the file open as `fd` the permission bits `bits`. True also where
/// its file system stores none (FAT, exFAT: every file shows the bits of
/// the mount) and refuses or ignores the change: a file there has no other.
bool SetPermissionBits(TDisk& disk, int fd, mode_t bits);

/// The bits a backup copy of a file with the mode `mode` gets: its
/// permission bits and its set-group-ID bit (the group's files stay the
/// group's), never set-user-ID: a copy is no second way to run a program
/// with its owner's rights.
inline mode_t CopyBits(mode_t mode) { return mode & 02777; }
/// The same for a copy of the version `stamp` whose permission bits are
/// `bits` (they come from the file where the stamp is not known).
inline mode_t CopyBits(unsigned bits, const TFileStamp& stamp) {
  return static_cast<mode_t>(bits | (stamp.Known() ? stamp.mode & 02000 : 0));
}

/// The permission bits of the file at `path`, for the copies and pieces
/// made of it: never wider than its own. 0600 when it cannot be looked at.
unsigned PermissionBits(const std::string& path);
/// The same for the file read as the version `stamp`, without looking
/// again where it is known.
unsigned PermissionBits(const TFileStamp& stamp, const std::string& path);
