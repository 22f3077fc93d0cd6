#pragma once

// A file's bytes as they are, for showing it.

#include <string>

/// The whole file at `path` as it is, read under a shared advisory lock (a
/// file that another process holds write-locked cannot be read). Throws
/// TFileError("Datei <path> kann nicht geöffnet werden"), or the
/// out-of-memory error.
std::string ReadFileBytes(const std::string& path);
