#pragma once

#include <cstddef>
#include <cstring>
#include <string_view>

#if defined(__SSE2__)
#include <emmintrin.h>
#include <immintrin.h>
#endif

/// Whether this processor has AVX2: the scanning loops then take 32 bytes
/// at a time. Checked once.
inline bool HasAvx2() {
#if defined(__SSE2__) && defined(__GNUC__)
  static const bool has = __builtin_cpu_supports("avx2");
  return has;
#else
  return false;
#endif
}

/// Finds a fixed text in byte ranges, many times over, without the set-up
/// cost that memmem pays on every call: 16 positions at a time are tested
/// for the first and the last byte of the text, and only where both match
/// are the bytes between compared.
class TSubstringSearcher {
 public:
  explicit TSubstringSearcher(std::string_view needle) : needle_(needle) {}

  size_t Size() const { return needle_.size(); }

  /// Calls `found(at)` for each occurrence in `data`[from, to), left to
  /// right and never overlapping: what Find finds again and again, without
  /// starting over for each one.
  template <typename Found>
  void ForEachMatch(const char* data, size_t from, size_t to, Found found) const {
    const size_t k = needle_.size();
    if (k == 0 || from > to || to - from < k) return;
    size_t i = from;
    size_t next = from;  // the first place a match may start
#if defined(__SSE2__)
    if (k >= 2) {
      if (HasAvx2()) {
        i = MatchesAvx2(data, from, to, next, found);
      } else {
        const __m128i first = _mm_set1_epi8(needle_[0]);
        const __m128i last = _mm_set1_epi8(needle_[k - 1]);
        for (; i + 15 + k <= to; i += 16) {
          const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + i));
          const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + i + k - 1));
          unsigned mask = static_cast<unsigned>(
              _mm_movemask_epi8(_mm_and_si128(_mm_cmpeq_epi8(a, first), _mm_cmpeq_epi8(b, last))));
          while (mask != 0) {
            const size_t at = i + static_cast<size_t>(__builtin_ctz(mask));
            mask &= mask - 1;
            if (at >= next && Middle(data + at)) {
              found(at);
              next = at + k;
            }
          }
        }
      }
    }
#endif
    for (i = i > next ? i : next; i + k <= to;) {
      const size_t at = Find(data, i, to);
      if (at == std::string_view::npos) return;
      found(at);
      i = at + k;
    }
  }

  /// Bytes that FindPadded may read behind `to`.
  size_t Padding() const { return needle_.size() + 16; }

  /// Find for short ranges with Padding() readable bytes behind `to`: no
  /// byte-by-byte tail.
  size_t FindPadded(const char* data, size_t from, size_t to) const {
    constexpr size_t npos = std::string_view::npos;
    const size_t k = needle_.size();
    if (k == 0 || from > to || to - from < k) return npos;
#if defined(__SSE2__)
    if (k >= 2) {
      const __m128i first = _mm_set1_epi8(needle_[0]);
      const __m128i last = _mm_set1_epi8(needle_[k - 1]);
      for (size_t i = from; i + k <= to; i += 16) {
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + i));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + i + k - 1));
        unsigned mask = static_cast<unsigned>(
            _mm_movemask_epi8(_mm_and_si128(_mm_cmpeq_epi8(a, first), _mm_cmpeq_epi8(b, last))));
        while (mask != 0) {
          const size_t at = i + static_cast<size_t>(__builtin_ctz(mask));
          if (at + k > to) return npos;
          if (Middle(data + at)) return at;
          mask &= mask - 1;
        }
      }
      return npos;
    }
#endif
    return Find(data, from, to);
  }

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
    if (HasAvx2()) {
      size_t hit = 0;
      if (FindAvx2(data, from, to, hit)) return hit;
      i = hit;  // where the blocks stopped: the rest is for the loops below
    }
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
        if (Middle(data + at)) return at;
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
  // Whether the bytes between the first and the last of the text match
  // at `at`, whose first and last bytes are known to.
  bool Middle(const char* at) const {
    const size_t k = needle_.size();
    if (k > 16) return std::memcmp(at + 1, needle_.data() + 1, k - 2) == 0;
    for (size_t j = 1; j + 1 < k; ++j) {
      if (at[j] != needle_[j]) return false;
    }
    return true;
  }

#if defined(__SSE2__)
  // The 32-byte loop of Find: true with the match in `hit`, or false with
  // where the blocks stopped in `hit`.
  __attribute__((target("avx2"))) bool FindAvx2(const char* data, size_t from, size_t to, size_t& hit) const {
    const size_t k = needle_.size();
    const __m256i first = _mm256_set1_epi8(needle_[0]);
    const __m256i last = _mm256_set1_epi8(needle_[k - 1]);
    size_t i = from;
    for (; i + 31 + k <= to; i += 32) {
      const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(data + i));
      const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(data + i + k - 1));
      unsigned mask = static_cast<unsigned>(
          _mm256_movemask_epi8(_mm256_and_si256(_mm256_cmpeq_epi8(a, first), _mm256_cmpeq_epi8(b, last))));
      while (mask != 0) {
        const size_t at = i + static_cast<size_t>(__builtin_ctz(mask));
        if (Middle(data + at)) {
          hit = at;
          return true;
        }
        mask &= mask - 1;
      }
    }
    hit = i;
    return false;
  }
#endif

#if defined(__SSE2__)
  template <typename Found>
  __attribute__((target("avx2"))) size_t MatchesAvx2(const char* data, size_t from, size_t to, size_t& next,
                                                     Found& found) const {
    const size_t k = needle_.size();
    const __m256i first = _mm256_set1_epi8(needle_[0]);
    const __m256i last = _mm256_set1_epi8(needle_[k - 1]);
    size_t i = from;
    for (; i + 31 + k <= to; i += 32) {
      const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(data + i));
      const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(data + i + k - 1));
      unsigned mask = static_cast<unsigned>(
          _mm256_movemask_epi8(_mm256_and_si256(_mm256_cmpeq_epi8(a, first), _mm256_cmpeq_epi8(b, last))));
      while (mask != 0) {
        const size_t at = i + static_cast<size_t>(__builtin_ctz(mask));
        mask &= mask - 1;
        if (at >= next && Middle(data + at)) {
          found(at);
          next = at + k;
        }
      }
    }
    return i;
  }
#endif

  std::string_view needle_;
};
