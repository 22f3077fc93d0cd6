#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

/// Search and replacement texts, in the order they apply.
using TPairs = std::vector<std::pair<std::string, std::string>>;

/// Reads the pairs of a pair file's text: one pair a line, search and
/// replacement separated by the first tab, "\t", "\n", "\r" and "\\" as
/// escapes, blank lines and lines starting with "#" ignored, UTF-8. A CR
/// before the LF of a line belongs to the line end. False, with `error` in
/// German naming `source` and the line, for a line without a tab, an empty
/// search text, an unknown escape or bytes that are not UTF-8.
bool ParsePairText(std::string_view text, const std::string& source, TPairs& pairs, std::string& error);

/// ParsePairText of the file at `path`; also false when it cannot be read.
bool ReadPairFile(const std::string& path, TPairs& pairs, std::string& error);
