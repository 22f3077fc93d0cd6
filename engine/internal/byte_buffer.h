#pragma once

#include <sys/mman.h>

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <memory>
#include <new>
#include <string_view>

#include "file_mapping.h"

namespace byte_buffer_detail {

enum class TKind { kHeap, kAnonymous, kFile };

/// Frees heap memory, or unmaps a mapping of `mapped` bytes.
struct TFree {
  size_t mapped = 0;
  TKind kind = TKind::kHeap;
  void operator()(char* p) const {
    if (kind == TKind::kFile) {
      UnmapFile(p, mapped);
    } else if (kind == TKind::kAnonymous) {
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
///
/// A buffer may also be a private view of a file (MapFile): nothing is
/// copied until the bytes are changed through data(), and then only the
/// pages changed.
class TByteBuffer {
 public:
  TByteBuffer() = default;
  explicit TByteBuffer(size_t size) : bytes_(Allocate(size)), size_(size), capacity_(size) {}
  /// A buffer whose pages are only made when first written: for one that
  /// fills while another is given back (Release).
  TByteBuffer(size_t size, bool populate) : bytes_(Allocate(size, populate)), size_(size), capacity_(size) {}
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

  /// The `size` bytes of the open file `fd`, mapped; false (and the buffer
  /// untouched) when the file cannot be mapped.
  bool MapFile(int fd, size_t size) {
    char* p = MapFileForReading(fd, size);
    if (!p) return false;
    bytes_ = TBytes(p, byte_buffer_detail::TFree{size, byte_buffer_detail::TKind::kFile});
    size_ = capacity_ = size;
    writable_ = false;
    return true;
  }
  /// For a file view: whether the file shrank under it, so that some of
  /// the bytes read are zeros in place of the file's.
  bool Faulted() const { return IsFile() && MappingFaulted(bytes_.get()); }

  /// The bytes, for changing them.
  char* data() {
    if (IsFile() && !writable_) {
      if (::mprotect(bytes_.get(), capacity_, PROT_READ | PROT_WRITE) != 0) throw std::bad_alloc();
      writable_ = true;
    }
    return bytes_.get();
  }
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
    const byte_buffer_detail::TFree& free = bytes_.get_deleter();
    if (free.kind == byte_buffer_detail::TKind::kAnonymous) {
      // A mapping grows where it lies, or moves without copying its pages.
      const size_t length = RoundUp(capacity);
      void* p = ::mremap(bytes_.get(), free.mapped, length, MREMAP_MAYMOVE);
      if (p == MAP_FAILED) throw std::bad_alloc();
      bytes_.release();
      bytes_ = TBytes(static_cast<char*>(p),
                      byte_buffer_detail::TFree{length, byte_buffer_detail::TKind::kAnonymous});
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
    if (!bytes.empty()) std::memcpy(data() + size_, bytes.data(), bytes.size());
    size_ += bytes.size();
  }
  /// Gives the memory of the bytes in [begin, end) back to the system: they
  /// are never read again. Only whole pages of a mapping go.
  void Release(size_t begin, size_t end) {
    if (bytes_.get_deleter().kind == byte_buffer_detail::TKind::kHeap) return;
    constexpr size_t kPage = 4096;
    begin = (begin + kPage - 1) / kPage * kPage;
    end = end / kPage * kPage;
    if (end > begin) ::madvise(bytes_.get() + begin, end - begin, MADV_DONTNEED);
  }
  /// Whether the bytes are a view of a file not changed yet: changing them
  /// in place would copy them page by page.
  bool IsFileView() const { return IsFile() && !writable_; }
  /// Makes the pages of [begin, end) ready for writing in one go rather than
  /// one fault at a time; only whole pages of a mapping.
  void Prepare(size_t begin, size_t end) {
    if (bytes_.get_deleter().kind != byte_buffer_detail::TKind::kAnonymous) return;
    constexpr size_t kPage = 4096;
    begin = begin / kPage * kPage;
    end = std::min((end + kPage - 1) / kPage * kPage, bytes_.get_deleter().mapped);
#ifdef MADV_POPULATE_WRITE
    if (end > begin) ::madvise(bytes_.get() + begin, end - begin, MADV_POPULATE_WRITE);
#endif
  }

 private:
  using TBytes = std::unique_ptr<char[], byte_buffer_detail::TFree>;

  static constexpr size_t kMapUnit = size_t{2} << 20;
  static size_t RoundUp(size_t size) { return (size + kMapUnit - 1) / kMapUnit * kMapUnit; }

  static TBytes Allocate(size_t size, bool populate = true) {
    if (size == 0) return TBytes();
    if (size < 2 * kMapUnit) return TBytes(new char[size]);
    const size_t length = RoundUp(size);
    void* p = ::mmap(nullptr, length, PROT_READ | PROT_WRITE,
                     MAP_PRIVATE | MAP_ANONYMOUS | (populate ? MAP_POPULATE : 0), -1, 0);
    if (p == MAP_FAILED) throw std::bad_alloc();
    return TBytes(static_cast<char*>(p),
                  byte_buffer_detail::TFree{length, byte_buffer_detail::TKind::kAnonymous});
  }
  bool IsFile() const { return bytes_ && bytes_.get_deleter().kind == byte_buffer_detail::TKind::kFile; }
  void Swap(TByteBuffer& other) noexcept {
    std::swap(bytes_, other.bytes_);
    std::swap(size_, other.size_);
    std::swap(capacity_, other.capacity_);
    std::swap(writable_, other.writable_);
  }

  TBytes bytes_;
  size_t size_ = 0;
  size_t capacity_ = 0;
  bool writable_ = true;
};
