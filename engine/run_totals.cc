/*
 * Builds the German totals lines of closing messages and tallies the per-file outcomes of a
 * replace run in TRunTally.
 */
#include "run_totals.h"

namespace {

std::string Counted(size_t n, const char* one, const char* many) {
  // The singular is used only for exactly 1, so 0 gives "0 Dateien".
  return std::to_string(n) + ' ' + (n == 1 ? one : many);
}

}  // namespace

std::string ReplaceTotals(size_t replacements, size_t filesReplacedIn, size_t files) {
  return Counted(replacements, "Ersetzung", "Ersetzungen") + " in " + std::to_string(filesReplacedIn) +
         " von " + Counted(files, "Datei", "Dateien");
}

std::string SplitTotals(size_t files, size_t pieces) {
  return Counted(files, "Datei", "Dateien") + " in " + Counted(pieces, "Teil", "Teile") + " aufgeteilt";
}

void TRunTally::Add(const TFileOutcome& file) {
  ++files;
  // An error outranks LeftAlone, so each file lands in exactly one of failed, leftAlone, written
  // or unchanged.
  if (!file.error.empty()) {
    ++failed;
  } else if (file.LeftAlone()) {
    ++leftAlone;
  } else {
    ++(file.written ? written : unchanged);
    replacements += file.replacements;
    replacedIn += file.replacements > 0 ? 1 : 0;
    lineEndsOnly += file.written && file.replacements == 0 ? 1 : 0;
  }
}
