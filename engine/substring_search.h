#pragma once

#include <cstddef>
#include <cstring>
#include <string_view>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

/// Finds a fixed text in byte ranges, many times over, without the set-up
/// cost that memmem pays on every call: 16 positions at a time are tested
/// for the first and the last byte of the text, and only where both match
/// are the bytes between compared.
class TSubstringSearcher {
 public:
  explicit TSubstringSearcher(std::string_view needle) : needle_(needle) {}

  /// The offset of the first occurrence in `data`[from, to), or npos.
  size_t Find(const char* data, size_t from, size_t to) const {
    constexpr size_t npos = std::string_view::npos;
    const size_t k = needle_.size();
    if (k == 0 || from > to || to - from < k) return npos;
    if (k == 1) {
      const void* hit = std::memchr(data + from, needle_[0], to - from);
      return hit ? static_cast<size_t>(static_cast<const char*>(hit) - data) : npos;
    }
    size_t i = from;
#if defined(__SSE2__)
    const __m128i first = _mm_set1_epi8(needle_[0]);
    const __m128i last = _mm_set1_epi8(needle_[k - 1]);
    // A block covers starts i..i+15; its last bytes reach i+15+k-1 < to.
    for (; i + 15 + k <= to; i += 16) {
      const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + i));
      const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + i + k - 1));
      unsigned mask = static_cast<unsigned>(
          _mm_movemask_epi8(_mm_and_si128(_mm_cmpeq_epi8(a, first), _mm_cmpeq_epi8(b, last))));
      while (mask != 0) {
        const size_t at = i + static_cast<size_t>(__builtin_ctz(mask));
        if (std::memcmp(data + at + 1, needle_.data() + 1, k - 2) == 0) return at;
        mask &= mask - 1;
      }
    }
#endif
    for (; i + k <= to; ++i) {
      if (data[i] == needle_[0] && std::memcmp(data + i + 1, needle_.data() + 1, k - 1) == 0) return i;
    }
    return npos;
  }

 private:
  std::string_view needle_;
};
