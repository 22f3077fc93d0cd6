#pragma once

// What zaridev --help and zaridev COMMAND --help print.

#include <string>

/// The help text of the tool (`command` empty) or of one command, in lines
/// of at most 80 columns.
std::string HelpText(const std::string& command);
