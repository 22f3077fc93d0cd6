#pragma once

#include <cstddef>
#include <string>

#include "text_encoding.h"

/// What a replace run did, or in a dry run would do, with one ticked file.
struct TFileOutcome {
  std::string name;
  std::string path;
  bool notText = false;      // left alone: it holds NUL bytes and is not UTF-16
  bool unencodable = false;  // left alone: a pair would bring in a character its Windows-1252 cannot hold
  std::string sameAs;        // left alone: the run handled this file under that name already
  bool notWritable = false;  // its error: this user may not write it
  bool written = false;      // its bytes were (would be) written; false where they stay as they are
  TCharset charset = TCharset::kUtf8;  // in which its pairs were looked for
  size_t replacements = 0;
  std::string error;  // why the file failed (keepGoing), or would fail (dryRun)

  /// Whether the run left the file alone (not text, unencodable, a second name).
  bool LeftAlone() const { return notText || unencodable || !sameAs.empty(); }
};
