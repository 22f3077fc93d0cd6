#pragma once

#include "arguments.h"
#include "exit_status.h"

/// Runs the command the arguments ask for; its exit status. Messages go to
/// stdout, errors to stderr.
int RunCommand(const TArguments& arguments);
