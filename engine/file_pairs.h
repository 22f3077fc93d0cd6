#pragma once

// The pairs of a run as they are looked for in one file: in its character
// set.

#include <string>
#include <vector>

#include "pair_list.h"
#include "text_encoding.h"
#include "text_lines.h"
#include "text_patterns.h"

/// The pairs arrive as UTF-8 (from the window, a terminal, a pair file). In
/// a Windows-1252 file each one is looked for, and put in, in Windows-1252:
/// "Grüße" then matches the bytes 47 72 FC DF 65. A search text with a
/// character that Windows-1252 cannot hold never matches there. A text that
/// is not valid UTF-8 (raw bytes from a terminal) is used as it is in every
/// file, and so is every text in a UTF-8 file.
class TFilePairs {
 public:
  /// `pairs` must live as long as this object. With `lineEnd` (lines that
  /// keep their own ends), each line break in a replacement text (CR LF, LF
  /// or CR) is put in as the file's own line end, so that a file stays of
  /// one kind.
  TFilePairs(const TPairList& pairs, TCharset charset, std::string_view lineEnd = {});
  /// The pairs of a run that searches with patterns, for the file shown as
  /// `shown` (for its messages). A replacement's own text that the file's
  /// character set cannot hold is handled as above.
  TFilePairs(const TPatternPairs& patterns, TCharset charset, std::string_view lineEnd, std::string shown);

  /// Whether a pair whose replacement text the file's character set cannot
  /// hold matches in `lines`, after the pairs before it: the file must then
  /// be left as it is.
  bool CannotWrite(const TLines& lines) const;
  /// Gives the pairs to `lines` (ReplaceAll), in order.
  void ApplyTo(TLines& lines) const;

 private:
  struct TPair {
    std::string search;
    std::string replace;
    bool searchable = true;  // the search text can occur in the file
    bool writable = true;    // the file can hold the replacement text
  };
  const TPairList* given_ = nullptr;
  const TPatternPairs* patterns_ = nullptr;
  TCharset charset_ = TCharset::kUtf8;
  std::string lineEnd_;
  std::string shown_;
  std::vector<TPair> converted_;  // for a Windows-1252 file, where any pair is not ASCII
  bool allWritable_ = true;
};
