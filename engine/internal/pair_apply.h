#pragma once

// Applying pairs to the lines in memory, where they lie.

#include <string_view>

#include "line_store.h"

/// Replaces, in every line of `lines`, each occurrence of `search` by
/// `replace`: found left to right, never overlapping, never across a line
/// end. A replacement no longer than its search text is made in place; a
/// longer one grows the text where it lies while its matches are few, else
/// goes into a new buffer. Adds the replacements to `settledCount`.
void ApplyPair(TLineStore& lines, std::string_view search, std::string_view replace);

/// Applies the pending pairs, in order, and then the rewriter, if any.
void ApplyPending(TLineStore& lines);
