#pragma once

#include "arguments.h"

/// The exit statuses of zaridev.
enum TExitStatus { kExitOk = 0, kExitFailed = 1, kExitUsage = 2, kExitInterrupted = 130 };

/// Runs the command the arguments ask for; its exit status. Messages go to
/// stdout, errors to stderr.
int RunCommand(const TArguments& arguments);
