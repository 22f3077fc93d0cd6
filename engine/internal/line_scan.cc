/*
 * Counts CRs, LFs and CR LF pairs in a byte range, and notes NULs and bytes from 0x80 on.
 * CountLineEnds takes 32-byte AVX2 blocks where the CPU has them, then 16-byte SSE2 blocks, then
 * single bytes, each stage starting where the last stopped. CountLineEndsOfText splits a large
 * text across two threads and joins their counts.
 */
#include "line_scan.h"

#include <system_error>
#include <thread>

namespace {

#if defined(__SSE2__)
// The sum of the 32 bytes.
__attribute__((target("avx2"))) size_t ByteSum(__m256i bytes) {
  // _mm256_sad_epu8 against zero adds each 8 bytes into one of four 64-bit lanes; the four lanes
  // together give the total.
  const __m256i sums = _mm256_sad_epu8(bytes, _mm256_setzero_si256());
  return static_cast<size_t>(_mm256_extract_epi64(sums, 0)) +
         static_cast<size_t>(_mm256_extract_epi64(sums, 1)) +
         static_cast<size_t>(_mm256_extract_epi64(sums, 2)) +
         static_cast<size_t>(_mm256_extract_epi64(sums, 3));
}

// The 32-byte loop of CountLineEnds, from `pos` (at least 1) on; where it
// stopped.
__attribute__((target("avx2"))) size_t CountAvx2(const char* data, size_t pos, size_t size,
                                                 TLineCount& count) {
  const __m256i cr = _mm256_set1_epi8('\r');
  const __m256i lf = _mm256_set1_epi8('\n');
  const __m256i zero = _mm256_setzero_si256();
  // NULs and high bytes are only ORed, so they can build up across batches; the movemask of the
  // result tells whether any byte set a top bit.
  __m256i nuls = zero;
  __m256i highs = zero;  // a byte from 0x80 on leaves its top bit here
  while (pos + 32 <= size) {
    __m256i crs = zero, lfs = zero, pairs = zero;
    // At most 255 rounds per batch: each byte counter gains at most one a round, so it stays
    // within 255 until ByteSum empties it.
    for (int round = 0; round < 255 && pos + 32 <= size; ++round, pos += 32) {
      const __m256i block = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(data + pos));
      // The same bytes shifted back by one, so byte i of `before` precedes byte i of `block`; this
      // is why `pos` must be at least 1.
      const __m256i before = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(data + pos - 1));
      const __m256i isLf = _mm256_cmpeq_epi8(block, lf);
      crs = _mm256_sub_epi8(crs, _mm256_cmpeq_epi8(block, cr));
      lfs = _mm256_sub_epi8(lfs, isLf);
      // A pair is counted at its LF when the byte before it is a CR, so a CR LF split across two
      // blocks is still found.
      pairs = _mm256_sub_epi8(pairs, _mm256_and_si256(isLf, _mm256_cmpeq_epi8(before, cr)));
      nuls = _mm256_or_si256(nuls, _mm256_cmpeq_epi8(block, zero));
      highs = _mm256_or_si256(highs, block);
    }
    count.crs += ByteSum(crs);
    count.lfs += ByteSum(lfs);
    count.crLfs += ByteSum(pairs);
  }
  count.nul = count.nul || _mm256_movemask_epi8(nuls) != 0;
  count.high = count.high || _mm256_movemask_epi8(highs) != 0;
  return pos;
}
#endif

}  // namespace

TLineCount CountLineEnds(const char* data, size_t size) {
  TLineCount count;
  size_t pos = 0;
  bool afterCr = false;
#if defined(__SSE2__)
  // Each byte of the counters adds one per hit (a hit compares as -1);
  // before a byte can overflow, the bytes are summed into the totals.
  const __m128i cr = _mm_set1_epi8('\r');
  const __m128i lf = _mm_set1_epi8('\n');
  const __m128i zero = _mm_setzero_si128();
  __m128i nuls = zero;
  __m128i highs = zero;
  auto total = [&](__m128i counter) {
    const __m128i sums = _mm_sad_epu8(counter, zero);
    return static_cast<size_t>(_mm_cvtsi128_si64(sums)) +
           static_cast<size_t>(_mm_cvtsi128_si64(_mm_unpackhi_epi64(sums, sums)));
  };
  // With 17 bytes or more, at least one 16-byte block fits after the first byte; shorter texts go
  // wholly to the byte loop.
  if (size >= 17) {
    // The first byte has no byte before it to be a CR.
    count.crs += data[0] == '\r';
    count.lfs += data[0] == '\n';
    count.nul = data[0] == '\0';
    count.high = static_cast<unsigned char>(data[0]) >= 0x80;
    pos = 1;
    if (HasAvx2()) pos = CountAvx2(data, pos, size, count);
    while (pos + 16 <= size) {
      __m128i crs = zero, lfs = zero, pairs = zero;
      for (int round = 0; round < 255 && pos + 16 <= size; ++round, pos += 16) {
        const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + pos));
        const __m128i before = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + pos - 1));
        const __m128i isLf = _mm_cmpeq_epi8(block, lf);
        crs = _mm_sub_epi8(crs, _mm_cmpeq_epi8(block, cr));
        lfs = _mm_sub_epi8(lfs, isLf);
        pairs = _mm_sub_epi8(pairs, _mm_and_si128(isLf, _mm_cmpeq_epi8(before, cr)));
        nuls = _mm_or_si128(nuls, _mm_cmpeq_epi8(block, zero));
        highs = _mm_or_si128(highs, block);
      }
      count.crs += total(crs);
      count.lfs += total(lfs);
      count.crLfs += total(pairs);
    }
    count.nul = count.nul || _mm_movemask_epi8(nuls) != 0;
    count.high = count.high || _mm_movemask_epi8(highs) != 0;
    // The byte loop must know whether the last vector byte was a CR, so that a CR LF across that
    // boundary still counts.
    afterCr = data[pos - 1] == '\r';
  }
#endif
  for (; pos < size; ++pos) {
    const char c = data[pos];
    count.crs += c == '\r';
    count.lfs += c == '\n';
    count.crLfs += c == '\n' && afterCr;
    count.nul = count.nul || c == '\0';
    count.high = count.high || static_cast<unsigned char>(c) >= 0x80;
    afterCr = c == '\r';
  }
  return count;
}

TLineCount CountLineEndsOfText(const char* data, size_t size, size_t halveFrom) {
  // Below two bytes the first half would be empty and data[half - 1] would not exist.
  if (size < halveFrom || size < 2) return CountLineEnds(data, size);
  const size_t half = size / 2;
  TLineCount second;
  std::thread side;
  try {
    // The thread writes `second` by reference; it is joined before `second` is read.
    side = std::thread([&] { second = CountLineEnds(data + half, size - half); });
  } catch (const std::system_error&) {
    return CountLineEnds(data, size);
  }
  TLineCount count = CountLineEnds(data, half);
  side.join();
  count.crs += second.crs;
  count.lfs += second.lfs;
  // A CR ending the first half and an LF starting the second form a pair neither half saw:
  // "a\r\nb" splits at 2 into "a\r" and "\nb".
  count.crLfs += second.crLfs + (data[half - 1] == '\r' && data[half] == '\n' ? 1 : 0);
  count.nul = count.nul || second.nul;
  count.high = count.high || second.high;
  return count;
}
