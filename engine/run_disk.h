#pragma once

// Where a run's files go: for tests, a disk of their own.

#include <cstddef>

class TDisk;

/// The disk a run writes to (the real one where none is given) and the
/// most files one of its write groups holds.
struct TRunDisk {
  TDisk* disk = nullptr;
  size_t groupFiles = 1024;
};
