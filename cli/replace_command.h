#pragma once

#include "arguments.h"

/// zaridev replace: the replace run (or its dry run) over the selected
/// files of every folder; its exit status.
int Replace(const TArguments& arguments);
