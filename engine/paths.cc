/*
 * Strips bytes up to 32 from both ends; the unsigned cast keeps bytes above 127, which as signed
 * char would compare below 32.
 */
#include "paths.h"

std::string TrimControls(std::string_view text) {
  auto blank = [](char c) { return static_cast<unsigned char>(c) <= 32; };
  size_t begin = 0;
  size_t end = text.size();
  while (begin < end && blank(text[begin])) ++begin;
  while (end > begin && blank(text[end - 1])) --end;
  return std::string(text.substr(begin, end - begin));
}
