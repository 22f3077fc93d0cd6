#pragma once

// Writing a content into an open file, with a writer thread behind the
// making of it ("write behind").

#include "content_sink.h"
#include "disk.h"

/// Writes everything `source` produces into the open file `fd` of `disk`: at its
/// current position, or from offset 0 with pwrite when `positioned`. False
/// when the source or any write failed.
///
/// The thread: up to the first chunk everything is written on the caller's
/// thread. From the second chunk on a writer thread, owned by this call,
/// takes the chunks while the source makes the next ones; it is joined
/// before WriteAll returns, whatever way the source ends (an exception of
/// the source passes through after the join). The writer thread throws
/// nothing: a failed write comes back as false. Its aligned writes bypass
/// the page cache where the file system allows; the file's later writes go
/// through the cache again.
bool WriteAll(TDisk& disk, int fd, const TContentSource& source, bool positioned);
