#include "required_text.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

constexpr size_t npos = std::string_view::npos;

bool IsAsciiLetter(unsigned char c) { return (c | 0x20) >= 'a' && (c | 0x20) <= 'z'; }
bool IsAsciiAlnum(unsigned char c) { return IsAsciiLetter(c) || (c >= '0' && c <= '9'); }

// An ASCII character whose every case is the byte itself or its ASCII
// other case.
bool CaselessSafe(unsigned char c) {
  if (c >= 0x80) return false;
  const unsigned char lower = c | 0x20;
  return !IsAsciiLetter(c) || (lower != 'k' && lower != 's');
}

size_t Utf8Length(unsigned char lead) {
  if (lead < 0xC0) return 1;
  if (lead < 0xE0) return 2;
  return lead < 0xF0 ? 3 : 4;
}

// Behind the class that starts at `i` (a '['), or npos when it has no end.
size_t SkipClass(std::string_view p, size_t i) {
  size_t j = i + 1;
  if (j < p.size() && p[j] == '^') ++j;
  if (j < p.size() && p[j] == ']') ++j;  // a first ']' is a member
  while (j < p.size()) {
    if (p[j] == '\\') {
      j += 2;
    } else if (p[j] == '[' && j + 1 < p.size() && p[j + 1] == ':') {
      const size_t close = p.find(":]", j + 2);
      if (close == npos) return npos;
      j = close + 2;
    } else if (p[j] == ']') {
      return j + 1;
    } else {
      ++j;
    }
  }
  return npos;
}

// Behind the group that starts at `i` (a '('), or npos when it has no end.
size_t SkipGroup(std::string_view p, size_t i) {
  int depth = 0;
  for (size_t j = i; j < p.size();) {
    if (p[j] == '\\') {
      j += 2;
    } else if (p[j] == '[') {
      j = SkipClass(p, j);
      if (j == npos) return npos;
    } else {
      if (p[j] == '(') ++depth;
      if (p[j] == ')' && --depth == 0) return j + 1;
      ++j;
    }
  }
  return npos;
}

// A group opening that only groups or looks around; inline options,
// comments, verbs, recursion and conditions change what follows or are
// not followed here.
bool PlainGroup(std::string_view p, size_t i) {
  if (i + 1 >= p.size()) return false;
  if (p[i + 1] == '*') return false;
  if (p[i + 1] != '?') return true;
  if (i + 2 >= p.size()) return false;
  const char kind = p[i + 2];
  if (kind == ':' || kind == '=' || kind == '!' || kind == '>' || kind == '|' || kind == '<' || kind == '\'')
    return true;
  return kind == 'P' && i + 3 < p.size() && p[i + 3] == '<';
}

// The quantifier at `i`, if any: moves `i` behind it and tells whether it
// allows no repetition at all. False when there is none.
bool Quantifier(std::string_view p, size_t& i, bool& allowsNone, bool& valid) {
  valid = true;
  if (i >= p.size()) return false;
  const char q = p[i];
  if (q == '*' || q == '?' || q == '+') {
    allowsNone = q != '+';
    ++i;
  } else if (q == '{') {
    size_t j = i + 1;
    size_t min = 0;
    bool digits = false;
    for (; j < p.size() && p[j] >= '0' && p[j] <= '9'; ++j, digits = true) min = min * 10 + (p[j] - '0');
    if (j < p.size() && p[j] == ',') {
      ++j;
      for (; j < p.size() && p[j] >= '0' && p[j] <= '9'; ++j) digits = true;
    }
    // A brace that is no quantifier is a literal in some versions and an
    // error in others: not followed.
    if (!digits || j >= p.size() || p[j] != '}') {
      valid = false;
      return false;
    }
    allowsNone = min == 0;
    i = j + 1;
  } else {
    return false;
  }
  if (i < p.size() && (p[i] == '+' || p[i] == '?')) ++i;  // possessive or lazy
  return true;
}

}  // namespace

std::string RequiredText(std::string_view p, bool caseless) {
  std::string best;
  std::string run;
  auto endRun = [&] {
    if (run.size() > best.size()) best = run;
    run.clear();
  };
  for (size_t i = 0; i < p.size();) {
    const unsigned char c = static_cast<unsigned char>(p[i]);
    std::string_view literal;  // the element's character, where it is one
    if (c == '|' || c == '*' || c == '+' || c == '?' || c == '{' || c == ')') {
      return {};
    } else if (c == '(') {
      if (!PlainGroup(p, i)) return {};
      i = SkipGroup(p, i);
    } else if (c == '[') {
      i = SkipClass(p, i);
    } else if (c == '\\') {
      if (i + 1 >= p.size()) return {};
      const unsigned char e = static_cast<unsigned char>(p[i + 1]);
      if (e >= 0x80) return {};
      if (!IsAsciiAlnum(e)) {
        literal = p.substr(i + 1, 1);
      } else if (std::string_view("dDsSwWhHvVRXbBAzZGK").find(static_cast<char>(e)) == npos) {
        return {};  // escapes with values: \x \p \g \k \N \Q, digits, ...
      }
      i += 2;
    } else if (c == '.' || c == '^' || c == '$') {
      ++i;
    } else {
      const size_t length = Utf8Length(c);
      literal = p.substr(i, length);
      i += length;
    }
    if (i == npos || i > p.size()) return {};
    if (caseless && !literal.empty() && !CaselessSafe(static_cast<unsigned char>(literal[0]))) literal = {};
    bool allowsNone = false;
    bool valid = true;
    const bool quantified = Quantifier(p, i, allowsNone, valid);
    if (!valid) return {};
    if (literal.empty() || allowsNone) {
      endRun();
      continue;
    }
    run += literal;
    if (quantified) endRun();
  }
  endRun();
  return best;
}

std::string RequiredLiteral(std::string_view literal, bool caseless) {
  if (!caseless) return std::string(literal);
  std::string best;
  size_t start = 0;
  for (size_t i = 0; i <= literal.size(); ++i) {
    if (i < literal.size() && CaselessSafe(static_cast<unsigned char>(literal[i]))) continue;
    if (i - start > best.size()) best = std::string(literal.substr(start, i - start));
    start = i + 1;
  }
  return best;
}

TCaselessSearcher::TCaselessSearcher(std::string_view needle) : lower_(needle) {
  for (char& c : lower_) {
    if (IsAsciiLetter(static_cast<unsigned char>(c))) c = static_cast<char>(c | 0x20);
  }
  fold0_ = IsAsciiLetter(static_cast<unsigned char>(lower_.front())) ? 0x20 : 0;
  foldN_ = IsAsciiLetter(static_cast<unsigned char>(lower_.back())) ? 0x20 : 0;
}

bool TCaselessSearcher::Matches(const char* at) const {
  for (size_t j = 0; j < lower_.size(); ++j) {
    const unsigned char want = static_cast<unsigned char>(lower_[j]);
    unsigned char c = static_cast<unsigned char>(at[j]);
    if (IsAsciiLetter(want)) c |= 0x20;
    if (c != want) return false;
  }
  return true;
}

size_t TCaselessSearcher::Find(const char* data, size_t from, size_t to) const {
  const size_t k = lower_.size();
  if (from > to || to - from < k) return npos;
  const size_t last = to - k;  // the last place a match may start
  size_t i = from;
  const auto first = static_cast<unsigned char>(lower_.front());
  const auto end = static_cast<unsigned char>(lower_.back());
#if defined(__SSE2__)
  const __m128i wantFirst = _mm_set1_epi8(static_cast<char>(first));
  const __m128i wantEnd = _mm_set1_epi8(static_cast<char>(end));
  const __m128i fold0 = _mm_set1_epi8(static_cast<char>(fold0_));
  const __m128i foldN = _mm_set1_epi8(static_cast<char>(foldN_));
  for (; i + 16 <= last + 1; i += 16) {
    const __m128i a = _mm_or_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(data + i)), fold0);
    const __m128i b =
        _mm_or_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(data + i + k - 1)), foldN);
    unsigned mask = static_cast<unsigned>(
        _mm_movemask_epi8(_mm_and_si128(_mm_cmpeq_epi8(a, wantFirst), _mm_cmpeq_epi8(b, wantEnd))));
    while (mask != 0) {
      const size_t at = i + static_cast<size_t>(__builtin_ctz(mask));
      mask &= mask - 1;
      if (Matches(data + at)) return at;
    }
  }
#endif
  for (; i <= last; ++i) {
    if ((static_cast<unsigned char>(data[i]) | fold0_) == first && Matches(data + i)) return i;
  }
  return npos;
}
