#pragma once

#include <cstddef>

/// Read-only views of files in memory, safe against other programs.
///
/// A file that another program truncates while it is mapped would kill the
/// process with SIGBUS on the next access to a page beyond its new end. A
/// registered mapping instead gets a page of zeros there, and is marked as
/// faulted: whoever uses it must check Faulted() before trusting what it read.

/// Maps `size` bytes of the open file `fd` for reading (readable pages
/// populated), registered for faults. nullptr when it cannot be mapped.
char* MapFileForReading(int fd, size_t size);

/// Whether a fault replaced part of the registered mapping at `start`.
bool MappingFaulted(const char* start);

/// Unregisters and unmaps a mapping of MapFileForReading.
void UnmapFile(char* start, size_t size);
