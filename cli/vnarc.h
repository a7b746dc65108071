// The command-line tool as a function: runs one command line and returns the exit status
// (0 success, 1 failure with a one-line message, 2 usage error).
#pragma once

#include "cli/cli_context.h"

#include <string>
#include <vector>

int RunVnarc(const std::vector<std::string>& args, CliContext& context);
int RunVnarc(int argc, char** argv, CliContext& context);
