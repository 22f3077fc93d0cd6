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
/// cost that memmem pays on every call: 16 or 32 positions at a time are
/// tested for the first and the last byte of the text, and only where both
/// match are the bytes between compared.
class TSubstringSearcher {
 public:
  static constexpr size_t npos = std::string_view::npos;

  explicit TSubstringSearcher(std::string_view needle) : needle_(needle) {}

  size_t Size() const { return needle_.size(); }

  /// The offset of the first occurrence in `data`[from, to), or npos.
  size_t Find(const char* data, size_t from, size_t to) const {
    size_t hit = npos;
    Scan<false>(data, from, to, [&](size_t at) {
      hit = at;
      return false;
    });
    return hit;
  }

  /// Bytes that FindPadded may read behind `to`.
  size_t Padding() const { return needle_.size() + 32; }

  /// Find for short ranges with Padding() readable bytes behind `to`: the
  /// blocks run past the end, so there is no byte-by-byte tail.
  size_t FindPadded(const char* data, size_t from, size_t to) const {
    size_t hit = npos;
    Scan<true>(data, from, to, [&](size_t at) {
      hit = at;
      return false;
    });
    return hit;
  }

  /// Calls `found(at)` for each occurrence in `data`[from, to), left to
  /// right and never overlapping: what Find finds again and again, without
  /// starting over for each one.
  template <typename Found>
  void ForEachMatch(const char* data, size_t from, size_t to, Found found) const {
    size_t next = from;  // the first place a match may start
    Scan<false>(data, from, to, [&](size_t at) {
      if (at >= next) {
        found(at);
        next = at + needle_.size();
      }
      return true;
    });
  }

 private:
  // Calls `take(at)` for every place in `data`[from, to) where the text
  // starts, overlapping ones included, in order, until it returns false.
  // With `padded`, blocks may read past `to` and the places they find past
  // it are dropped.
  template <bool padded, typename Take>
  void Scan(const char* data, size_t from, size_t to, Take take) const {
    const size_t k = needle_.size();
    if (k == 0 || from > to || to - from < k) return;
    size_t i = from;
    if (k == 1) {
      while (i < to) {
        const void* hit = std::memchr(data + i, needle_[0], to - i);
        if (!hit) return;
        const size_t at = static_cast<size_t>(static_cast<const char*>(hit) - data);
        if (!take(at)) return;
        i = at + 1;
      }
      return;
    }
    // In a block covering starts i.., the last bytes read lie k - 1 further.
    const size_t last = to - k;  // the last place a match may start
#if defined(__SSE2__)
    const size_t reach = padded ? last + 1 : to - k + 1;
    if (HasAvx2()) {
      if (!BlocksAvx2<padded>(data, i, reach, last, take)) return;
    }
    const __m128i first = _mm_set1_epi8(needle_[0]);
    const __m128i end = _mm_set1_epi8(needle_[k - 1]);
    for (; padded ? i <= last : i + 16 <= reach; i += 16) {
      const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + i));
      const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + i + k - 1));
      unsigned mask = static_cast<unsigned>(
          _mm_movemask_epi8(_mm_and_si128(_mm_cmpeq_epi8(a, first), _mm_cmpeq_epi8(b, end))));
      while (mask != 0) {
        const size_t at = i + static_cast<size_t>(__builtin_ctz(mask));
        mask &= mask - 1;
        if (padded && at > last) return;  // a block past the end (padded only)
        if (Middle(data + at) && !take(at)) return;
      }
    }
    if constexpr (padded) return;
#endif
    for (; i <= last; ++i) {
      if (data[i] == needle_[0] && data[i + k - 1] == needle_[k - 1] && Middle(data + i) && !take(i)) return;
    }
  }

#if defined(__SSE2__)
  // The 32-byte blocks of Scan from `i` while they stay below `reach` (or,
  // padded, start no later than `last`); false when `take` said stop.
  template <bool padded, typename Take>
  __attribute__((target("avx2"))) bool BlocksAvx2(const char* data, size_t& i, size_t reach, size_t last,
                                                  Take& take) const {
    const size_t k = needle_.size();
    const __m256i first = _mm256_set1_epi8(needle_[0]);
    const __m256i end = _mm256_set1_epi8(needle_[k - 1]);
    for (; padded ? i <= last : i + 32 <= reach; i += 32) {
      const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(data + i));
      const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(data + i + k - 1));
      unsigned mask = static_cast<unsigned>(
          _mm256_movemask_epi8(_mm256_and_si256(_mm256_cmpeq_epi8(a, first), _mm256_cmpeq_epi8(b, end))));
      while (mask != 0) {
        const size_t at = i + static_cast<size_t>(__builtin_ctz(mask));
        mask &= mask - 1;
        if (padded && at > last) return false;
        if (Middle(data + at) && !take(at)) return false;
      }
    }
    return true;
  }
#endif

  // Whether the bytes between the first and the last of the text match at
  // `at`, whose first and last bytes are known to.
  bool Middle(const char* at) const {
    const size_t k = needle_.size();
    if (k > 16) return std::memcmp(at + 1, needle_.data() + 1, k - 2) == 0;
    for (size_t j = 1; j + 1 < k; ++j) {
      if (at[j] != needle_[j]) return false;
    }
    return true;
  }

  std::string_view needle_;
};
