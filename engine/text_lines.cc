/*
 * Implements TLines as a thin front over a TLineStore reached through TStore, which deep-copies
 * the store with the list. Members that read lines first call ApplyPending, so pairs from
 * ReplaceAll and the rewriter from Rewrite take effect only when lines are next looked at. Members
 * that change the lines or how they are written clear givesFile, and the replacing ones also clear
 * writtenKnown. Writing, ChangesBytes, Replacements and ForEachChange are handed to free functions
 * over the store.
 */
#include "text_lines.h"

#include <cstring>

#include "byte_buffer.h"
#include "content_sinks.h"
#include "line_store.h"
#include "line_writer.h"
#include "pair_apply.h"

// A default list gets an empty store of its own, so only a moved-from list has none.
TLines::TStore::TStore() : store_(std::make_unique<TLineStore>()) {}
TLines::TStore::TStore(std::unique_ptr<TLineStore> store) : store_(std::move(store)) {}
// Deep copy: each list owns its store; copying a moved-from list gives another one with no store.
TLines::TStore::TStore(const TStore& other)
    : store_(other.store_ ? std::make_unique<TLineStore>(*other.store_) : nullptr) {}
TLines::TStore::TStore(TStore&& other) noexcept = default;
TLines::TStore& TLines::TStore::operator=(const TStore& other) {
  // Builds the copy first and moves it in, so a copy that throws leaves this list as it was.
  if (this != &other) *this = TStore(other);
  return *this;
}
TLines::TStore& TLines::TStore::operator=(TStore&& other) noexcept = default;
TLines::TStore::~TStore() = default;

TLines::TLines(std::initializer_list<std::string_view> lines) {
  for (std::string_view line : lines) push_back(line);
}

TLines TLines::FromText(std::string_view bytes) {
  TByteBuffer buffer(bytes.size());
  // The empty check keeps memcpy from being given the data of an empty buffer.
  if (!bytes.empty()) std::memcpy(buffer.data(), bytes.data(), bytes.size());
  return TLines(TStore(std::make_unique<TLineStore>(TLineStore::FromBuffer(std::move(buffer)))));
}

TTextKind TLines::Kind() const { return store_->kind; }

void TLines::KeepLineEnds(bool on) {
  store_->keepEnds = on;
  // Cleared here as by every member that changes what or how the lines are written.
  store_->givesFile = false;
}

bool TLines::KeepsLineEnds() const { return store_->keepEnds; }

// Looks at the buffer as held, before pending pairs are applied. Example: "ab\r\ncd" finds CR at 2
// with LF after it, giving "\r\n"; "ab\r" has nothing after the CR, giving "\r".
std::string_view TLines::FirstLineEnd() const {
  const std::string_view text = store_->data.View();
  const size_t at = text.find_first_of("\r\n");
  if (at == std::string_view::npos) return {};
  if (text[at] == '\n') return "\n";
  return at + 1 < text.size() && text[at + 1] == '\n' ? "\r\n" : "\r";
}

TCharset TLines::Charset() const {
  TLineStore& lines = *store_;
  // UTF-16 and binary lists are reported as UTF-8, and 8-bit text without high bytes is ASCII, so
  // neither is scanned; otherwise one IsUtf8 scan is cached in `charset`.
  if (lines.kind != TTextKind::k8Bit || !lines.highBytes) return TCharset::kUtf8;
  if (!lines.charset) lines.charset = IsUtf8(lines.data.View()) ? TCharset::kUtf8 : TCharset::kWindows1252;
  return *lines.charset;
}

const TFileStamp& TLines::Stamp() const { return store_->stamp; }

size_t TLines::size() const { return store_->count; }

// Pending pairs are applied first, so index `i` counts lines as they are after every replacement
// given so far.
std::string_view TLines::operator[](size_t i) const {
  ApplyPending(*store_);
  return store_->Line(i);
}

void TLines::push_back(std::string_view line) {
  ApplyPending(*store_);
  store_->PushBack(line);
  store_->givesFile = false;
}

// A fresh list drops the stamp, kind, pending pairs and rewriter along with the lines.
void TLines::clear() { *this = TLines(); }

// Compares line texts only, through operator[], so pending pairs on either side are applied first.
bool TLines::operator==(const TLines& other) const {
  if (size() != other.size()) return false;
  for (size_t i = 0; i < size(); ++i) {
    if ((*this)[i] != other[i]) return false;
  }
  return true;
}

void TLines::ReplaceAll(std::string_view search, std::string_view replace) {
  // An empty search text is ignored, with nothing queued.
  if (search.empty()) return;
  if (store_->rewriter) ApplyPending(*store_);  // the rewriter given first goes first
  store_->pending.emplace_back(search, replace);
  store_->writtenKnown = false;
  store_->givesFile = false;
}

void TLines::Rewrite(std::shared_ptr<TLineRewriter> rewriter) {
  if (store_->rewriter) ApplyPending(*store_);
  store_->rewriter = std::move(rewriter);
  // Reset so that RewriteUnwritable speaks only of this rewriter.
  store_->rewriteUnwritable = false;
  store_->writtenKnown = false;
  store_->givesFile = false;
}

bool TLines::RewriteUnwritable() const {
  ApplyPending(*store_);
  return store_->rewriteUnwritable;
}

size_t TLines::TextSize(size_t first, size_t count) const {
  ApplyPending(*store_);
  return store_->TextSize(first, count);
}

bool TLines::WriteText(TContentSink& sink, size_t first, size_t count) const {
  // No ApplyPending here: WriteLineImage takes the pending pairs along and applies them while it
  // copies the lines out.
  return WriteLineImage(*store_, sink, first, count);
}

std::string TLines::Text() const {
  TStringSink sink;
  WriteText(sink);
  return std::move(sink.text);
}

// Qualified so that the free function over the store is called, not this member.
bool TLines::ChangesBytes() const { return ::ChangesBytes(*store_); }

size_t TLines::Replacements() const { return CountReplacements(*store_); }

size_t TLines::ForEachChange(const TChangeObserver& changed) const {
  return ForEachLineChange(*store_, changed);
}
