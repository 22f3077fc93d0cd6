#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

/// Search and replacement texts, in the order they apply.
using TPairs = std::vector<std::pair<std::string, std::string>>;

/// Reads the pairs of a pair file's text: one pair a line, search and
/// replacement separated by the first tab, "\t", "\n", "\r", "\#" and
/// "\\" as escapes, blank lines and lines starting with "#" ignored, UTF-8
/// (a byte-order mark first is skipped). A CR before the LF of a line
/// belongs to the line end. False, with `error` in German naming `source`
/// and the line, for a line without a tab, an empty search text or one
/// with a line break, an unknown escape or bytes that are not UTF-8.
bool ParsePairText(std::string_view text, const std::string& source, TPairs& pairs, std::string& error);

/// False, with the German reason in `error`, for a search text that can
/// never match: one holding a line break (each line is searched alone).
bool SearchTextFits(std::string_view search, std::string& error);

/// ParsePairText of the file at `path` ("-": standard input); also false
/// when it cannot be read.
bool ReadPairFile(const std::string& path, TPairs& pairs, std::string& error);
