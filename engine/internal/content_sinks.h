#pragma once

// The sinks that file images are made into besides files: memory, nothing,
// UTF-16, and whole pieces held up to a limit.

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

#include "byte_buffer.h"
#include "content_sink.h"
#include "text_encoding.h"

/// A sink whose chunk is its own buffer, made on first use; Commit puts
/// the chunk's bytes.
class TChunkedSink : public TContentSink {
 public:
  char* Chunk() override;
  bool Commit(size_t used) override { return Put(std::string_view(chunk_.get(), used)); }

 private:
  std::unique_ptr<char[]> chunk_;
};

/// Compares the file image with `bytes` (or the bytes of the file open as
/// `fd`), from their start, and refuses the first piece that differs.
/// Same(), once the whole image was put: whether it is those bytes, no
/// more, no fewer.
class TCompareSink : public TChunkedSink {
 public:
  explicit TCompareSink(std::string_view bytes) : bytes_(bytes) {}
  explicit TCompareSink(int fd) : fd_(fd) {}
  bool Put(std::string_view piece) override;
  bool Same() const;

 private:
  std::string_view bytes_;
  int fd_ = -1;
  size_t offset_ = 0;
  std::unique_ptr<char[]> read_;
};

/// Turns the 8-bit file image into UTF-16 on its way to another sink, mark
/// first.
class TUtf16Sink : public TChunkedSink {
 public:
  TUtf16Sink(TContentSink& out, TTextKind kind);
  bool Put(std::string_view piece) override;
  /// Ends the encoding and flushes `out`.
  bool Finish();

 private:
  TChunkFiller out_;
  TUtf16Encoder encoder_;
  std::string encoded_;
};

/// Collects a file image in a string.
class TStringSink : public TChunkedSink {
 public:
  bool Put(std::string_view piece) override {
    text.append(piece);
    return true;
  }

  std::string text;
};

/// Takes a file image and forgets it: for counting without writing.
class TNullSink : public TChunkedSink {
 public:
  bool Put(std::string_view) override { return true; }
  bool Commit(size_t) override { return true; }
};

/// Collects a content in a byte buffer.
class TBufferSink : public TContentSink {
 public:
  explicit TBufferSink(size_t expected) { bytes.Reserve(expected); }
  bool Put(std::string_view piece) override;
  char* Chunk() override;
  bool Commit(size_t used) override {
    bytes.Resize(filled_ + used);
    return true;
  }

  TByteBuffer bytes;

 private:
  size_t filled_ = 0;
};

/// The bytes of files of lines, held whole up to a limit.
class TPieceSink : public TContentSink {
 public:
  static constexpr size_t kLimit = size_t{4} << 20;

  TPieceSink() : bytes_(kLimit + kChunkSize, false) {}
  /// Keeps the first `size` bytes.
  void Cut(size_t size) { filled_ = size; }
  size_t Size() const { return filled_; }
  std::string_view View(size_t from, size_t to) const { return {bytes_.data() + from, to - from}; }
  /// False, and the bytes no longer whole, past the limit.
  bool Put(std::string_view piece) override;
  char* Chunk() override { return bytes_.data() + filled_; }
  bool Commit(size_t used) override {
    filled_ += used;
    return filled_ <= kLimit;
  }

 private:
  TByteBuffer bytes_;
  size_t filled_ = 0;
};
