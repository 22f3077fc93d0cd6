#pragma once

#include <cstddef>
#include <cstring>
#include <functional>
#include <string_view>

/// Takes a file's new content in order. The file layer writes it while the
/// next part is being made ("write behind").
class TContentSink {
 public:
  /// The size of every chunk.
  static constexpr size_t kChunkSize = size_t{1} << 20;

  virtual ~TContentSink() = default;
  /// Writes `piece`, whose bytes must stay as they are until the whole
  /// write is over. False when writing failed; the source then stops.
  virtual bool Put(std::string_view piece) = 0;
  /// A buffer of kChunkSize bytes to fill with what comes next.
  virtual char* Chunk() = 0;
  /// Writes the first `used` bytes of the buffer of the last Chunk().
  virtual bool Commit(size_t used) = 0;
};

/// Hands the whole content to the sink; false when the sink refused a piece.
using TContentSource = std::function<bool(TContentSink& sink)>;
/// The number of bytes a source produces, worked out only when needed.
using TContentSize = std::function<size_t()>;

/// Fills the chunks of a sink from small pieces.
class TChunkFiller {
 public:
  explicit TChunkFiller(TContentSink& sink) : sink_(sink) {}
  TChunkFiller(const TChunkFiller&) = delete;
  TChunkFiller& operator=(const TChunkFiller&) = delete;

  /// Appends bytes; false when the sink failed.
  bool Append(const char* bytes, size_t length) {
    while (length > 0) {
      if (!Room(1)) return false;
      const size_t take =
          length < TContentSink::kChunkSize - used_ ? length : TContentSink::kChunkSize - used_;
      std::memcpy(chunk_ + used_, bytes, take);
      used_ += take;
      bytes += take;
      length -= take;
    }
    return true;
  }
  bool Append(std::string_view bytes) { return Append(bytes.data(), bytes.size()); }
  /// Whether `length` bytes fit at Position(). Bytes that do not go in
  /// with Append, which fills every chunk to the last byte.
  bool Fits(size_t length) const { return chunk_ && used_ + length <= TContentSink::kChunkSize; }
  char* Position() { return chunk_ + used_; }
  void Advance(size_t length) { used_ += length; }
  /// Writes what the chunk holds; false when the sink failed.
  bool Flush() {
    if (!chunk_) return true;
    const bool ok = sink_.Commit(used_);  // even when empty: the chunk goes back
    chunk_ = nullptr;
    used_ = 0;
    return ok;
  }
  /// Writes a long-lived piece, in order after what came before.
  bool Put(std::string_view piece) { return Flush() && (piece.empty() || sink_.Put(piece)); }

 private:
  // Makes room for `length` (at most kChunkSize) bytes at Position().
  bool Room(size_t length) {
    if (chunk_ && used_ + length <= TContentSink::kChunkSize) return true;
    if (chunk_ && !Flush()) return false;
    chunk_ = sink_.Chunk();
    return true;
  }

  TContentSink& sink_;
  char* chunk_ = nullptr;
  size_t used_ = 0;
};
