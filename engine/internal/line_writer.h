#pragma once

// Writing lines out as a file image, with the pending pairs applied on the
// way, and the dry run's view of what a write would change.

#include <cstddef>
#include <functional>
#include <string_view>

#include "content_sink.h"
#include "line_store.h"

/// Hands the file image of the `count` lines from line `first` on to
/// `sink`, in order: each line followed by CR LF in the list's encoding
/// (binary lines as read). The pending pairs are applied on the way where
/// the text is plain, else first. False when the sink failed. Throws the
/// changed error of the file the lines were read from when that file shrank
/// under them.
///
/// The strategies: UTF-16 through an encoding sink; binary bytes as they
/// are; 8-bit text with an index line by line, else scanned: the whole text
/// with CR LF throughout and at most one pair as one copy, the whole text
/// through the block pipeline, or line by line with the pairs applied per
/// line.
bool WriteLineImage(TLineStore& lines, TContentSink& sink, size_t first, size_t count);

/// Whether the file image differs from the bytes the lines were made from
/// (for UTF-16 lines: from their file's bytes). They are the same where
/// nothing was changed, no pending pair matches, and the text is binary or
/// has CR LF after every line, the last one too. Decided by looking for the
/// pairs, not by making the image.
bool ChangesBytes(TLineStore& lines);

/// The number of replacements the pending pairs make, as a write would
/// make them, without writing; plus those already applied.
size_t CountReplacements(TLineStore& lines);

/// Calls `changed` for every line that writing would change, in order,
/// without writing; the number of replacements of the pending pairs.
size_t ForEachLineChange(TLineStore& lines, const TLineChange& changed);
