#pragma once

#include <sys/mman.h>

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <memory>
#include <new>
#include <string_view>

namespace byte_buffer_detail {

/// Frees heap memory, or unmaps a mapping of `mapped` bytes.
struct TFree {
  size_t mapped = 0;
  void operator()(char* p) const {
    if (mapped > 0) {
      ::munmap(p, mapped);
    } else {
      delete[] p;
    }
  }
};

}  // namespace byte_buffer_detail

/// A growable byte array whose new bytes are not initialised: a buffer
/// that is about to be filled by read() or memcpy() is not cleared first.
/// Large buffers are mapped and populated in one call, which is much cheaper
/// than faulting in a whole file's worth of fresh memory page by page.
class TByteBuffer {
 public:
  TByteBuffer() = default;
  explicit TByteBuffer(size_t size) : bytes_(Allocate(size)), size_(size), capacity_(size) {}
  TByteBuffer(const TByteBuffer& other) : TByteBuffer(other.size_) {
    if (size_ > 0) std::memcpy(bytes_.get(), other.bytes_.get(), size_);
  }
  TByteBuffer& operator=(const TByteBuffer& other) {
    if (this != &other) *this = TByteBuffer(other);
    return *this;
  }
  TByteBuffer(TByteBuffer&& other) noexcept { Swap(other); }
  TByteBuffer& operator=(TByteBuffer&& other) noexcept {
    TByteBuffer moved(std::move(other));
    Swap(moved);
    return *this;
  }

  char* data() { return bytes_.get(); }
  const char* data() const { return bytes_.get(); }
  size_t size() const { return size_; }
  std::string_view View() const { return {bytes_.get(), size_}; }

  /// Changes the size; bytes beyond the old size are not initialised.
  void Resize(size_t size) {
    if (size > capacity_) Reserve(size);
    size_ = size;
  }
  void Reserve(size_t capacity) {
    if (capacity <= capacity_) return;
    const size_t mapped = bytes_.get_deleter().mapped;
    if (mapped > 0) {
      // A mapping grows where it lies, or moves without copying its pages.
      const size_t length = RoundUp(capacity);
      void* p = ::mremap(bytes_.get(), mapped, length, MREMAP_MAYMOVE);
      if (p == MAP_FAILED) throw std::bad_alloc();
      bytes_.release();
      bytes_ = TBytes(static_cast<char*>(p), byte_buffer_detail::TFree{length});
      capacity_ = capacity;
      return;
    }
    TBytes bigger = Allocate(capacity);
    if (size_ > 0) std::memcpy(bigger.get(), bytes_.get(), size_);
    bytes_ = std::move(bigger);
    capacity_ = capacity;
  }
  void Append(std::string_view bytes) {
    if (size_ + bytes.size() > capacity_) Reserve(std::max(size_ + bytes.size(), capacity_ * 2));
    if (!bytes.empty()) std::memcpy(bytes_.get() + size_, bytes.data(), bytes.size());
    size_ += bytes.size();
  }

 private:
  using TBytes = std::unique_ptr<char[], byte_buffer_detail::TFree>;

  static constexpr size_t kMapUnit = size_t{2} << 20;
  static size_t RoundUp(size_t size) { return (size + kMapUnit - 1) / kMapUnit * kMapUnit; }

  static TBytes Allocate(size_t size) {
    if (size == 0) return TBytes();
    if (size < 2 * kMapUnit) return TBytes(new char[size]);
    const size_t length = RoundUp(size);
    void* p =
        ::mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_POPULATE, -1, 0);
    if (p == MAP_FAILED) throw std::bad_alloc();
    return TBytes(static_cast<char*>(p), byte_buffer_detail::TFree{length});
  }
  void Swap(TByteBuffer& other) noexcept {
    std::swap(bytes_, other.bytes_);
    std::swap(size_, other.size_);
    std::swap(capacity_, other.capacity_);
  }

  TBytes bytes_;
  size_t size_ = 0;
  size_t capacity_ = 0;
};
