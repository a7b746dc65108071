/*
 * Holds the table of the tool's four commands and the text printed for them: lookup by name, the
 * assembled --help text, and the two error reports that also pick the exit status. CommandHelp
 * reads a command's own option list to decide which shared notes join its description.
 */
#include "cli/command_table.h"

#include "cli/create_command.h"
#include "cli/entry_selection.h"
#include "cli/extract_command.h"
#include "cli/list_command.h"
#include "cli/password_source.h"
#include "cli/terminal_text.h"
#include "cli/test_command.h"

#include <algorithm>
#include <string_view>

// Built once, on the first call; FindCommand hands out pointers into this vector, so they stay
// valid for the rest of the run.
const std::vector<CommandSpec>& Commands() {
    static const std::vector<CommandSpec> commands = {CreateCommandSpec(), ListCommandSpec(),
                                                      TestCommandSpec(), ExtractCommandSpec()};
    return commands;
}

// A null result means no command has exactly this name; the comparison is case-sensitive.
const CommandSpec* FindCommand(const std::string& name) {
    for (const auto& command : Commands())
        if (name == command.name) return &command;
    return nullptr;
}

std::string CommandHelp(const CommandSpec& command) {
    std::string description = command.description;
    // A command shows the password note only if it has an option whose long name is "password".
    const bool takesPassword =
        std::any_of(command.options->begin(), command.options->end(),
                    [](const auto& option) { return std::string_view(option.longName) == "password"; });
    // create's --exclude leaves out inputs, described in its own help.
    const bool selectsEntries =
        std::string_view(command.name) != "create" &&
        std::any_of(command.options->begin(), command.options->end(),
                    [](const auto& option) { return std::string_view(option.longName) == "exclude"; });
    // Before the exit statuses, in this order.
    std::string notes;
    if (selectsEntries) notes += std::string(kSelectionHelp) + "\n";
    if (takesPassword) notes += std::string(kPasswordVisibilityNote) + "\n";
    // The notes go in just before the first "Exit status" in the description, or at its end if it
    // has none; with no notes, an empty string is inserted and the text stays as it was.
    const std::size_t exitStatus = description.find("Exit status");
    description.insert(exitStatus == std::string::npos ? description.size() : exitStatus, notes);
    return std::string("Usage: vnarc ") + command.name + " " + command.usage + "\n\n" + description +
           "\nOptions (before or after the operands; -- ends the options):\n" +
           DescribeOptions(*command.options);
}

// The message is escaped, so a control character in a typed operand cannot reach the terminal raw.
int CommandUsageError(CliContext& context, const CommandSpec& command, const std::string& message) {
    context.err << "vnarc " << command.name << ": " << EscapeControls(message) << "\n"
                << "Try 'vnarc " << command.name << " --help'.\n";
    return kExitUsage;
}

int CommandFailure(CliContext& context, const Status& status) {
    context.err << "vnarc: " << EscapeControls(status.message()) << "\n";
    return kExitFailure;
}
