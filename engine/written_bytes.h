#pragma once

// How many bytes this process has written into files.

#include <cstdint>

/// The bytes written into files by this process so far, for a progress
/// display on another thread.
uint64_t WrittenBytes();
