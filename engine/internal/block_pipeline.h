#pragma once

// The whole of a plain text written a block of lines at a time, the blocks
// made through the pairs on two threads a few ahead of the writing.

#include <cstddef>

#include "content_sink.h"
#include "line_store.h"

/// Writes the whole text of `lines` (plain 8-bit text) with CR LF after
/// every line and the pending pairs applied: a block of whole lines at a
/// time (ending behind the first line end from `tuning.block` bytes on)
/// goes through every pair but the last, each pair searching the block as
/// one text, and then out with the last one. That needs the pairs before
/// the last to keep the line ends as they are. Adds the replacements to
/// `replaced`; without `emit` nothing goes out, they are only counted.
/// False when `out` failed.
///
/// The threads: the blocks are made, up to `tuning.slots` ahead of the
/// writing, by whichever thread comes to them first: this one whenever the
/// next block to write out is not made yet, and, for a text longer than
/// `tuning.sideThreadFrom`, a side thread owned by this call. The side
/// thread is stopped and joined before the call returns, whatever way it
/// ends; what it threw is thrown here.
bool WriteInBlocks(const TLineStore& lines, TChunkFiller& out, size_t& replaced, bool emit);
