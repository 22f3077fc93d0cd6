#pragma once

// The old file of a replaced one kept as its backup copy by a copy of its
// bytes, where a link to it would not do.

#include <sys/types.h>

#include <string>

#include "disk.h"

/// Writes a copy of the bytes of the file open as `fd` (for writing only,
/// as a file being replaced is) as `name` in the open folder `folder`, with
/// the bits `mode`, its owner, group and extended attributes: a new file,
/// flushed, then renamed over whatever stands under the name, the folder
/// flushed. False, with nothing left, when it could not.
bool CopyOpenFileAs(TDisk& disk, int fd, mode_t mode, int folder, const std::string& name);
