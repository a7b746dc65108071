// The command-line tool as a function: runs one command line and returns the exit status
// (0 success, 1 failure with a one-line message, 2 usage error).
#pragma once

#include "cli/cli_context.h"

#include "win32_platform.h"

#include <functional>
#include <string>
#include <vector>

int RunVnarc(const std::vector<std::string>& args, CliContext& context);
// The process's own words (argv[0] the program), UTF-8 on Linux; a password given with -p is
// overwritten in argv before the work starts.
int RunVnarc(int argc, char** argv, CliContext& context);
// The same for the UTF-16 words of CommandLineToArgvW (the tool's text is their UTF-8).
// wipeNarrow, when set, overwrites another copy of the words (the C runtime's argv) the same way:
// word index as in argv, offset in UTF-8 bytes (the option's letters before the value).
using WipeNarrowWord = std::function<void(std::size_t word, std::size_t offset)>;
int RunVnarc(int argc, WCHAR** argv, CliContext& context, const WipeNarrowWord& wipeNarrow);
