#include "substring_search.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

namespace {

using namespace std::string_literals;

// The searcher against std::string::find on random texts long enough for
// the 16-byte blocks, with needles of every short length and from/to bounds.
TEST(SubstringSearch, AgreesWithFindOnRandomText) {
  std::mt19937 random(99);
  const std::string alphabet = "abcab\r\n\0"s.substr(0, 8);
  auto text = [&](size_t length) {
    std::string s(length, ' ');
    for (char& c : s) c = alphabet[random() % alphabet.size()];
    return s;
  };
  for (int round = 0; round < 20000; ++round) {
    const std::string haystack = text(random() % 80);
    const std::string needle = text(1 + random() % 5);
    const size_t to = haystack.empty() ? 0 : random() % (haystack.size() + 1);
    const size_t from = to == 0 ? 0 : random() % (to + 1);
    size_t expected = haystack.substr(0, to).find(needle, from);
    TSubstringSearcher searcher(needle);
    ASSERT_EQ(searcher.Find(haystack.data(), from, to), expected)
        << testing::PrintToString(haystack) << " " << testing::PrintToString(needle) << " " << from << " "
        << to;
  }
}

}  // namespace
