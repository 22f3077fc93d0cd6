#pragma once

#include <cstddef>
#include <string>

/// The closing message's line of what a run did.

/// "41 Ersetzungen in 15 von 20 Dateien": the replacements, the files that
/// had at least one, and the files the run took up.
std::string ReplaceTotals(size_t replacements, size_t filesReplacedIn, size_t files);

/// "3 Dateien in 12 Teile aufgeteilt".
std::string SplitTotals(size_t files, size_t pieces);
