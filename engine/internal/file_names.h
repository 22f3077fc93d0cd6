#pragma once

// Names of files: the folder of a path, links followed or compared, and
// what a write under a name would answer.

#include <sys/stat.h>

#include <string>

#include "disk.h"
#include "write_result.h"

/// The path through /proc of the file open as `fd`.
std::string ProcPath(int fd);

/// The folder of `path`: "." for a bare name, "/" for one in the root.
std::string DirectoryOf(const std::string& path);

/// Follows symbolic links from `path` to the file that really holds the
/// content (`target`; `missing` where nothing stands there). False for a
/// chain that does not end (a loop).
bool ResolveLinks(TDisk& disk, const std::string& path, std::string& target, bool& missing);

/// Whether the name `name` of the open folder `folder` is a link of the
/// file `st` describes (not followed: a symbolic link is not).
bool IsLinkOf(TDisk& disk, int folder, const std::string& name, const struct stat& st);

/// Whether anything (a dangling link included) stands under `path`.
bool NameTaken(const std::string& path);

/// Removes the name `path`; false when it could not.
bool RemoveFile(TDisk& disk, const std::string& path);

/// What ReplaceFileContent would answer for `path`, as far as it can be
/// told without writing or opening it for writing: kFailed for a file that
/// may not be written (not a regular file, no write bit, not writable by
/// this user), kInUse for one that another process holds locked, else
/// kWritten.
TWriteResult ProbeReplace(const std::string& path);
