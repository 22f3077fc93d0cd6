#pragma once

// The rewriter of one file's lines for the compiled pairs of a run.

#include <memory>
#include <string_view>
#include <vector>

#include "line_rewriter.h"
#include "pattern_pair.h"
#include "text_encoding.h"

/// The rewriter of the lines of one file in `charset` for `pairs`, held by
/// `owner` (kept alive with the rewriter): what TPatternPairs::ForFile gives.
std::shared_ptr<TLineRewriter> MakePatternRewriter(std::shared_ptr<const void> owner,
                                                   const std::vector<std::unique_ptr<TCompiledPair>>& pairs,
                                                   TCharset charset, std::string_view lineEnd,
                                                   std::string_view shown);
