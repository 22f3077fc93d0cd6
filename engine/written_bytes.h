#pragma once

// How many bytes this process has written into files.

#include <cstdint>

/// The bytes written into files by this process so far, for a progress
/// display on another thread.
uint64_t WrittenBytes();

/// Makes every file content written from now on fail (ECANCELED), so that a
/// stop that cannot wait for the end of a large file drops the file's new
/// content and leaves the file as it was. Async-signal-safe: for a handler
/// of SIGINT.
void CancelWrites();
