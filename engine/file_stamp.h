#pragma once

#include <cstdint>

/// One version of a file: device, inode, size, modification and change
/// time. Another program's write, truncation or replacement changes it.
/// Its permission bits ride along (changing them changes the change time).
struct TFileStamp {
  uint64_t device = 0;
  uint64_t inode = 0;
  int64_t size = -1;  // -1: no file seen
  int64_t modifiedNs = 0;
  int64_t changedNs = 0;
  uint32_t mode = 0;  // the permission bits

  bool Known() const { return size >= 0; }
  bool operator==(const TFileStamp&) const = default;
};
