#include "file_pairs.h"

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

TFilePairs::TFilePairs(const TPairList& pairs, TCharset charset) : given_(pairs) {
  if (charset == TCharset::kUtf8) return;  // the pairs as given
  bool ascii = true;
  for (int p = 0; p < pairs.Count() && ascii; ++p)
    ascii = IsAscii(pairs.SearchText(p)) && IsAscii(pairs.ReplaceText(p));
  if (ascii) return;  // the same in Windows-1252
  converted_.reserve(static_cast<size_t>(pairs.Count()));
  for (int p = 0; p < pairs.Count(); ++p) {
    TPair pair;
    pair.searchable = InCharset(pairs.SearchText(p), charset, pair.search);
    // A replacement the file cannot hold is kept as given: it is never
    // written, since a file where it matches is left alone.
    pair.writable = InCharset(pairs.ReplaceText(p), charset, pair.replace);
    if (!pair.writable) pair.replace = pairs.ReplaceText(p);
    allWritable_ = allWritable_ && (pair.writable || !pair.searchable);
    converted_.push_back(std::move(pair));
  }
}

bool TFilePairs::CannotWrite(const TLines& lines) const {
  if (allWritable_) return false;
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
  if (converted_.empty()) {
    for (int p = 0; p < given_.Count(); ++p) lines.ReplaceAll(given_.SearchText(p), given_.ReplaceText(p));
    return;
  }
  for (const TPair& pair : converted_) {
    if (pair.searchable) lines.ReplaceAll(pair.search, pair.replace);
  }
}
