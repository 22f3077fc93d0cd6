#include "file_pairs.h"

#include <utility>

#include "line_scan.h"

namespace {

// `text` as it stands in a file of `charset`; false when that file cannot
// hold it.
bool InCharset(const std::string& text, TCharset charset, std::string& out) {
  if (charset == TCharset::kUtf8 || !IsUtf8(text)) {
    out = text;
    return true;
  }
  return Utf8ToWindows1252(text, out);
}

bool IsAscii(const std::string& text) {
  for (char c : text) {
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  }
  return true;
}

}  // namespace

TFilePairs::TFilePairs(const TPatternPairs& patterns, TCharset charset, std::string_view lineEnd,
                       std::string shown)
    : patterns_(&patterns), charset_(charset), lineEnd_(lineEnd), shown_(std::move(shown)) {
  allWritable_ = charset == TCharset::kUtf8 || patterns.FitWindows1252();
}

TFilePairs::TFilePairs(const TPairList& pairs, TCharset charset, std::string_view lineEnd) : given_(&pairs) {
  bool breaks = false;  // a replacement text with a line break to put in as the file's
  for (int p = 0; p < pairs.Count() && !lineEnd.empty() && !breaks; ++p) {
    breaks = pairs.ReplaceText(p).find_first_of("\r\n") != std::string::npos;
  }
  bool ascii = true;  // the same in Windows-1252
  for (int p = 0; p < pairs.Count() && ascii; ++p)
    ascii = IsAscii(pairs.SearchText(p)) && IsAscii(pairs.ReplaceText(p));
  const bool asGiven = charset == TCharset::kUtf8 || ascii;
  if (asGiven && !breaks) return;
  converted_.reserve(static_cast<size_t>(pairs.Count()));
  for (int p = 0; p < pairs.Count(); ++p) {
    TPair pair;
    if (asGiven) {
      pair.search = pairs.SearchText(p);
      pair.replace = pairs.ReplaceText(p);
    } else {
      pair.searchable = InCharset(pairs.SearchText(p), charset, pair.search);
      // A replacement the file cannot hold is kept as given: it is never
      // written, since a file where it matches is left alone.
      pair.writable = InCharset(pairs.ReplaceText(p), charset, pair.replace);
      if (!pair.writable) pair.replace = pairs.ReplaceText(p);
    }
    if (breaks && pair.writable) pair.replace = LineBreaksAs(pair.replace, lineEnd);
    allWritable_ = allWritable_ && (pair.writable || !pair.searchable);
    converted_.push_back(std::move(pair));
  }
}

bool TFilePairs::CannotWrite(const TLines& lines) const {
  if (allWritable_) return false;
  if (patterns_) {
    TLines probe = lines;
    probe.Rewrite(patterns_->ForFile(charset_, lineEnd_, shown_));
    return probe.RewriteUnwritable();
  }
  // Rare: the pairs are counted on a copy, one such pair at a time.
  TLines probe = lines;
  for (const TPair& pair : converted_) {
    if (!pair.searchable) continue;
    const size_t before = pair.writable ? 0 : probe.Replacements();
    probe.ReplaceAll(pair.search, pair.replace);
    if (!pair.writable && probe.Replacements() > before) return true;
  }
  return false;
}

void TFilePairs::ApplyTo(TLines& lines) const {
  if (patterns_) {
    lines.Rewrite(patterns_->ForFile(charset_, lineEnd_, shown_));
    return;
  }
  if (converted_.empty()) {
    for (int p = 0; p < given_->Count(); ++p) lines.ReplaceAll(given_->SearchText(p), given_->ReplaceText(p));
    return;
  }
  for (const TPair& pair : converted_) {
    if (pair.searchable) lines.ReplaceAll(pair.search, pair.replace);
  }
}
