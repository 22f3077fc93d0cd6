#pragma once

#include <string>
#include <string_view>

/// The separator put between a directory and a name when a path is joined.
inline constexpr char PathSeparator = '/';

/// `text` without leading and trailing characters with codes up to 32.
std::string TrimControls(std::string_view text);
