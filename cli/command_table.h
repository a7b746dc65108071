// The tool's commands: each has its name, its help and its options, and runs with the words
// already parsed.
#pragma once

#include "cli/cli_context.h"
#include "cli/option_parser.h"

#include <string>
#include <vector>

struct CommandSpec {
    const char* name;
    const char* summary;     // one line for the tool's help
    const char* usage;       // operands and options after "vnarc NAME"
    const char* description; // the command's help between its usage and its options
    const std::vector<OptionSpec>* options;
    int (*run)(const ParsedOptions& parsed, CliContext& context);
};

const std::vector<CommandSpec>& Commands();
const CommandSpec* FindCommand(const std::string& name);
// The command's whole --help text.
std::string CommandHelp(const CommandSpec& command);

// Reports a usage error of the command (with the hint to its help) and returns kExitUsage.
int CommandUsageError(CliContext& context, const CommandSpec& command, const std::string& message);
// Reports a failure ("vnarc: MESSAGE") and returns kExitFailure.
int CommandFailure(CliContext& context, const Status& status);
