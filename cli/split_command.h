#pragma once

#include "arguments.h"

/// zaridev split: the pieces of the selected files of every folder (or,
/// with --dry-run, what they would be); its exit status.
int Split(const TArguments& arguments);
