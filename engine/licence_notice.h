#pragma once

// The short licence notice that both programs print with their version.

#include <string>

/// Copyright, licence (GPL version 3 or later), no warranty, and where the
/// full text is: lines in German, each ending in a line break.
std::string LicenceNotice();
