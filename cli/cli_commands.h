#pragma once
#include "cli/cli_options.h"

// Runs one parsed command; returns the exit status (0 success, 1 failure).
int runCliCommand(const CliOptions& options);
