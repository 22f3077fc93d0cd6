#pragma once

/// The exit statuses of zaridev.
enum TExitStatus { kExitOk = 0, kExitFailed = 1, kExitUsage = 2, kExitInterrupted = 130 };
