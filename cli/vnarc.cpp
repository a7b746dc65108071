#include "cli/vnarc.h"

#include "archiver/wipe_string.h"
#include "cli/command_table.h"
#include "cli/terminal_text.h"

namespace {

void ShowToolHelp(std::ostream& stream) {
    stream << "Usage: vnarc COMMAND [OPTIONS] OPERANDS...\n\nCommands:\n";
    for (const auto& command : Commands()) {
        std::string name = command.name;
        name.resize(10, ' ');
        stream << "  " << name << command.summary << "\n";
    }
    stream << "\nEvery command accepts -q (quiet) and --help; 'vnarc COMMAND --help' describes it.\n"
              "Exit status: 0 success, 1 failure, 2 usage error.\n";
}

int UsageError(CliContext& context, const std::string& where, const std::string& message) {
    context.err << "vnarc" << where << ": " << EscapeAnsiControls(message) << "\n"
                << "Try 'vnarc" << where << " --help'.\n";
    return kExitUsage;
}

} // namespace

int RunVnarc(const std::vector<std::string>& args, CliContext& context) {
    // -q may also come before the command's name.
    std::size_t first = 0;
    std::vector<std::string> leading;
    while (first < args.size() && (args[first] == "-q" || args[first] == "--quiet"))
        leading.push_back(args[first++]);
    if (first == args.size()) {
        ShowToolHelp(context.err);
        return kExitUsage;
    }
    const std::string& name = args[first];
    if (name == "--help" || name == "-h" || name == "help") {
        if (name == "help" && first + 1 < args.size()) {
            const CommandSpec* command = FindCommand(args[first + 1]);
            if (command == nullptr)
                return UsageError(context, "", "unknown command '" + args[first + 1] + "'");
            context.out << CommandHelp(*command);
            return kExitSuccess;
        }
        ShowToolHelp(context.out);
        return kExitSuccess;
    }
    const CommandSpec* command = FindCommand(name);
    if (command == nullptr) {
        if (!name.empty() && name[0] == '-') return UsageError(context, "", "unknown option '" + name + "'");
        return UsageError(context, "", "unknown command '" + name + "'");
    }
    std::vector<std::string> words = leading;
    words.insert(words.end(), args.begin() + static_cast<std::ptrdiff_t>(first) + 1, args.end());
    ParsedOptions parsed;
    std::string error;
    if (!ParseOptions(words, *command->options, parsed, error))
        return UsageError(context, std::string(" ") + command->name, error);
    if (parsed.help) {
        context.out << CommandHelp(*command);
        return kExitSuccess;
    }
    const int status = command->run(parsed, context);
    // The words may hold a password (-p); what the process was started with is out of reach.
    for (auto& option : parsed.given) WipeString(option.second);
    for (auto& word : words) WipeString(word);
    return status;
}

int RunVnarc(int argc, char** argv, CliContext& context) {
    std::vector<std::string> args;
    for (int i = 1; i < argc; ++i) args.emplace_back(argv[i]);
    return RunVnarc(args, context);
}
