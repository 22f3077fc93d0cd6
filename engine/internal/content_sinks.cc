#include "content_sinks.h"

#include <cstring>

char* TChunkedSink::Chunk() {
  if (!chunk_) chunk_.reset(new char[kChunkSize]);
  return chunk_.get();
}

TUtf16Sink::TUtf16Sink(TContentSink& out, TTextKind kind) : out_(out), encoder_(kind) {
  encoded_.append(encoder_.Mark());
}

bool TUtf16Sink::Put(std::string_view piece) {
  encoder_.Encode(piece, encoded_);
  const bool ok = out_.Append(encoded_);
  encoded_.clear();
  return ok;
}

bool TUtf16Sink::Finish() {
  encoder_.Finish(encoded_);
  return out_.Append(encoded_) && out_.Flush();
}

bool TBufferSink::Put(std::string_view piece) {
  const size_t at = bytes.size();
  bytes.Resize(at + piece.size());
  if (!piece.empty()) std::memcpy(bytes.data() + at, piece.data(), piece.size());
  return true;
}

char* TBufferSink::Chunk() {
  filled_ = bytes.size();
  bytes.Resize(filled_ + kChunkSize);
  return bytes.data() + filled_;
}

bool TPieceSink::Put(std::string_view piece) {
  if (filled_ + piece.size() > kLimit) return false;
  if (!piece.empty()) std::memcpy(bytes_.data() + filled_, piece.data(), piece.size());
  filled_ += piece.size();
  return true;
}
