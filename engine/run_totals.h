#pragma once

#include <cstddef>
#include <string>

#include "file_outcome.h"

/// The closing message's line of what a run did.

/// "41 Ersetzungen in 15 von 20 Dateien": the replacements, the files that
/// had at least one, and the files the run took up.
std::string ReplaceTotals(size_t replacements, size_t filesReplacedIn, size_t files);

/// "3 Dateien in 12 Teile aufgeteilt".
std::string SplitTotals(size_t files, size_t pieces);

/// What a replace run did, or in a dry run would do, counted from the
/// outcomes of its files.
struct TRunTally {
  size_t files = 0;
  size_t written = 0;    // written (or would be); the others stay as they are
  size_t unchanged = 0;  // text files not written
  size_t replacements = 0;
  size_t replacedIn = 0;    // files with a replacement at least
  size_t lineEndsOnly = 0;  // written without a replacement: only their line ends change
  size_t leftAlone = 0;     // TFileOutcome::LeftAlone
  size_t failed = 0;        // failed (keepGoing), or would fail (dryRun)

  void Add(const TFileOutcome& file);
  /// ReplaceTotals of these counts.
  std::string Line() const { return ReplaceTotals(replacements, replacedIn, files); }
};
