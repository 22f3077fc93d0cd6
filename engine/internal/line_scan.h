#pragma once

// Finding line ends in bytes: one at a time, or all of them counted.

#include <cstddef>
#include <string>
#include <string_view>

#include "substring_search.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#include <immintrin.h>
#endif

/// Whether `text` holds a CR or an LF.
inline bool HasLineEnd(std::string_view text) { return text.find_first_of("\r\n") != std::string_view::npos; }

/// `text` with each line break (CR LF, LF or CR) as `lineEnd`.
inline std::string LineBreaksAs(std::string_view text, std::string_view lineEnd) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r' || text[i] == '\n') {
      if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
      out += lineEnd;
    } else {
      out += text[i];
    }
  }
  return out;
}

/// The length of the line end at `pos` of `data` (`size` bytes), where a
/// CR or an LF stands: 2 for CR LF, else 1.
inline size_t LineEndLength(const char* data, size_t pos, size_t size) {
  return (data[pos] == '\r' && pos + 1 < size && data[pos + 1] == '\n') ? 2 : 1;
}

#if defined(__SSE2__)
// The 32-byte loop of ForEachLineEndByte: where it stopped, with `stopped`
// set when `found` asked to stop.
template <typename Found>
__attribute__((target("avx2"))) size_t LineEndsAvx2(const char* data, size_t pos, size_t size, Found& found,
                                                    bool& stopped) {
  const __m256i cr = _mm256_set1_epi8('\r');
  const __m256i lf = _mm256_set1_epi8('\n');
  for (; pos + 32 <= size; pos += 32) {
    const __m256i block = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(data + pos));
    unsigned mask = static_cast<unsigned>(
        _mm256_movemask_epi8(_mm256_or_si256(_mm256_cmpeq_epi8(block, cr), _mm256_cmpeq_epi8(block, lf))));
    while (mask != 0) {
      if (!found(pos + static_cast<size_t>(__builtin_ctz(mask)))) {
        stopped = true;
        return pos;
      }
      mask &= mask - 1;
    }
  }
  return pos;
}
#endif

/// Calls `found(pos)` for every CR and LF in `data`[from, size), in order,
/// until it returns false.
template <typename Found>
void ForEachLineEndByte(const char* data, size_t from, size_t size, Found found) {
  size_t pos = from;
#if defined(__SSE2__)
  if (HasAvx2()) {
    bool stopped = false;
    pos = LineEndsAvx2(data, pos, size, found, stopped);
    if (stopped) return;
  }
  const __m128i cr = _mm_set1_epi8('\r');
  const __m128i lf = _mm_set1_epi8('\n');
  for (; pos + 16 <= size; pos += 16) {
    const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + pos));
    unsigned mask = static_cast<unsigned>(
        _mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi8(block, cr), _mm_cmpeq_epi8(block, lf))));
    while (mask != 0) {
      if (!found(pos + static_cast<size_t>(__builtin_ctz(mask)))) return;
      mask &= mask - 1;
    }
  }
#endif
  for (; pos < size; ++pos) {
    if ((data[pos] == '\r' || data[pos] == '\n') && !found(pos)) return;
  }
}

/// The first CR or LF of `data` from `pos` on, or `size` where there is
/// none. For short lines: it starts afresh at `pos` and calls nothing.
inline size_t NextLineEnd(const char* data, size_t pos, size_t size) {
#if defined(__SSE2__)
  const __m128i cr = _mm_set1_epi8('\r');
  const __m128i lf = _mm_set1_epi8('\n');
  for (; pos + 16 <= size; pos += 16) {
    const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + pos));
    const unsigned mask = static_cast<unsigned>(
        _mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi8(block, cr), _mm_cmpeq_epi8(block, lf))));
    if (mask != 0) return pos + static_cast<size_t>(__builtin_ctz(mask));
  }
#endif
  for (; pos < size; ++pos) {
    if (data[pos] == '\r' || data[pos] == '\n') return pos;
  }
  return size;
}

/// What one pass over file bytes finds: its line ends, NUL bytes and bytes
/// beyond ASCII.
struct TLineCount {
  size_t crs = 0;
  size_t lfs = 0;
  size_t crLfs = 0;  // CRs directly followed by an LF
  bool nul = false;
  bool high = false;  // a byte from 0x80 on: not ASCII
};

/// Counts the line ends and looks for a NUL in `data`[0, size).
TLineCount CountLineEnds(const char* data, size_t size);

/// The same, a text of `halveFrom` bytes or more in two halves at once: the
/// second on a thread of its own, started and joined within the call (where
/// no thread can be started, the whole text here). Throws nothing.
TLineCount CountLineEndsOfText(const char* data, size_t size, size_t halveFrom);
