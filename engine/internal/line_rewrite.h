#pragma once

// Applying a line rewriter (TLineRewriter) to the lines in memory.

#include <cstddef>

#include "line_store.h"

/// Gives the lines of `lines` that the rewriter given to them may change to
/// it, in order, and puts the lines it changes in place of theirs, their
/// line ends kept: the text is copied once, and not at all where no line
/// changes. Each changed line is told to `changed`, if given. Drops the
/// rewriter; adds its replacements to `settledCount` and returns them.
size_t ApplyRewriter(TLineStore& lines, const TLineChange* changed);
