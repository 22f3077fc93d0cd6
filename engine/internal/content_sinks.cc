/*
 * Gives the sinks their Put and chunk bodies: compare with bytes or an open file, encode to UTF-16
 * into another sink, or collect into a growing or capped byte buffer. Chunked sinks lend their own
 * buffer, which Commit hands to Put.
 */
#include "content_sinks.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

char* TChunkedSink::Chunk() {
  if (!chunk_) chunk_.reset(new char[kChunkSize]);
  return chunk_.get();
}

bool TCompareSink::Put(std::string_view piece) {
  if (fd_ < 0) {
    // substr stops at the end of bytes_, so a piece running past it compares shorter and is
    // refused.
    if (bytes_.substr(offset_, piece.size()) != piece) return false;
    offset_ += piece.size();
    return true;
  }
  if (!read_) read_.reset(new char[kChunkSize]);
  while (!piece.empty()) {
    const size_t want = std::min(piece.size(), kChunkSize);
    // pread at offset_ leaves the descriptor's position alone; a short read compares only what
    // came and loops for the rest, and end of file (0) refuses.
    const ssize_t got = ::pread(fd_, read_.get(), want, static_cast<off_t>(offset_));
    if (got <= 0 || std::memcmp(read_.get(), piece.data(), static_cast<size_t>(got)) != 0) return false;
    offset_ += static_cast<size_t>(got);
    piece.remove_prefix(static_cast<size_t>(got));
  }
  return true;
}

bool TCompareSink::Same() const {
  if (fd_ < 0) return offset_ == bytes_.size();
  struct stat st {};
  return ::fstat(fd_, &st) == 0 && static_cast<size_t>(st.st_size) == offset_;
}

TUtf16Sink::TUtf16Sink(TContentSink& out, TTextKind kind) : out_(out), encoder_(kind) {
  encoded_.append(encoder_.Mark());
}

bool TUtf16Sink::Put(std::string_view piece) {
  encoder_.Encode(piece, encoded_);
  const bool ok = out_.Append(encoded_);
  // Cleared after each piece, so the mark from the constructor goes out with the first Put.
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
  // Commit cuts the size back: size 100, Chunk grows it to 100 + kChunkSize, Commit(10) leaves
  // 110.
  bytes.Resize(filled_ + kChunkSize);
  return bytes.data() + filled_;
}

bool TPieceSink::Put(std::string_view piece) {
  if (filled_ + piece.size() > kLimit) return false;
  if (!piece.empty()) std::memcpy(bytes_.data() + filled_, piece.data(), piece.size());
  filled_ += piece.size();
  return true;
}
