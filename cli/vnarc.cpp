/*
 * Runs one command line. It handles leading -q/-v words, then the global --version and help forms,
 * then the named command's option parsing and run function, all writing through the CliContext
 * streams. The three RunVnarc forms differ only in where the words come from and how a -p password
 * is erased from the process's own argument storage. RunCommandLine reports each password value
 * through a callback, giving its word index and byte offset. Every copy of the words held here is
 * wiped before returning.
 */
#include "cli/vnarc.h"

#include "archiver/wipe_string.h"
#include "cli/command_table.h"
#include "cli/terminal_text.h"
#include "cli/text_encoding.h"
#include "common/secure_memory.h"
#include "vn_version.h"

#include <cstring>
#include <functional>

namespace {

void ShowToolHelp(std::ostream& stream) {
    stream << "Usage: vnarc COMMAND [OPTIONS] OPERANDS...\n\nCommands:\n";
    for (const auto& command : Commands()) {
        std::string name = command.name;
        // The name is padded or cut to 10 columns so the summaries line up.
        name.resize(10, ' ');
        stream << "  " << name << command.summary << "\n";
    }
    stream << "\nEvery command accepts -q (quiet), -v (verbose) and --help; 'vnarc COMMAND --help'\n"
              "describes it.\n"
              "'vnarc --version' prints the version.\n"
              "Exit status: 0 success, 1 failure, 2 usage error.\n";
}

int UsageError(CliContext& context, const std::string& where, const std::string& message) {
    context.err << "vnarc" << where << ": " << EscapeControls(message) << "\n"
                << "Try 'vnarc" << where << " --help'.\n";
    return kExitUsage;
}

// Overwrites the process's own copies of args[word] from its byte offset on.
using WipeOriginal = std::function<void(std::size_t word, std::size_t offset)>;

int RunCommandLine(const std::vector<std::string>& args, CliContext& context,
                   const WipeOriginal& wipeOriginal) {
    std::size_t first = 0;
    std::vector<std::string> leading;
    // -q and -v may also come before the command's name.
    while (first < args.size() && (args[first] == "-q" || args[first] == "--quiet" || args[first] == "-v" ||
                                   args[first] == "--verbose"))
        leading.push_back(args[first++]);
    // Only -q/-v words, or no words at all, print the tool's help to the error stream as a usage
    // error.
    if (first == args.size()) {
        ShowToolHelp(context.err);
        return kExitUsage;
    }
    const std::string& name = args[first];
    if (name == "--version" || name == "-V") {
        context.out << "vnarc " << VN_VERSION_TEXT << "\n";
        return kExitSuccess;
    }
    if (name == "--help" || name == "-h" || name == "help") {
        // "help COMMAND" shows that command's help; bare "help", --help or -h shows the tool's.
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
        // A word starting with '-' is reported as an option rather than a command.
        if (!name.empty() && name[0] == '-') return UsageError(context, "", "unknown option '" + name + "'");
        return UsageError(context, "", "unknown command '" + name + "'");
    }
    // The leading words keep their places; the command's name is left out.
    std::vector<std::string> words = leading;
    // Example: args ["-q", "test", "a.vn"] gives first 1 and words ["-q", "a.vn"].
    words.insert(words.end(), args.begin() + static_cast<std::ptrdiff_t>(first) + 1, args.end());
    ParsedOptions parsed;
    const Status parsing = ParseOptions(words, *command->options, parsed);
    // A password typed with -p is readable by every user of the machine (ps, /proc) for as long
    // as the process's own copy holds it: overwrite that copy before the work starts.
    for (std::size_t i = 0; wipeOriginal && i < parsed.given.size(); ++i) {
        if (parsed.given[i].first != "password") continue;
        const auto [word, offset] = parsed.valueAt[i];
        // valueAt indexes words, which lack the command name: leading words sit at the same index
        // in args, later ones shift by one. With ["-q", "test", "-p", "x"], word 2 maps to args 3.
        wipeOriginal(word < first ? word : word + 1, offset);
    }
    int status = kExitSuccess;
    if (!parsing.ok()) {
        status = UsageError(context, std::string(" ") + command->name, parsing.message());
    } else if (parsed.help) {
        context.out << CommandHelp(*command);
    } else {
        status = command->run(parsed, context);
    }
    // Parsed values and words are wiped after the command has run, whatever its status.
    for (auto& option : parsed.given) WipeString(option.second);
    for (auto& word : words) WipeString(word);
    return status;
}

} // namespace

int RunVnarc(const std::vector<std::string>& args, CliContext& context) {
    // These words do not belong to the process's own storage, so there is nothing extra to
    // overwrite.
    return RunCommandLine(args, context, nullptr);
}

int RunVnarc(int argc, char** argv, CliContext& context) {
    std::vector<std::string> args;
    // argv[0], the program, is left out, so args index i is argv[i + 1].
    for (int i = 1; i < argc; ++i) args.emplace_back(argv[i]);
    const int status = RunCommandLine(args, context, [argv](std::size_t word, std::size_t offset) {
        char* text = argv[word + 1];
        const std::size_t length = std::strlen(text);
        // Only the bytes from offset on are overwritten: for "-pSECRET" the option letters stay
        // and the value goes.
        if (offset < length) WipeBytes(text + offset, length - offset);
    });
    // The copies may hold a password (-p) too.
    for (auto& arg : args) WipeString(arg);
    return status;
}

int RunVnarc(int argc, WCHAR** argv, CliContext& context, const WipeNarrowWord& wipeNarrow) {
    std::vector<std::string> args;
    for (int i = 1; i < argc; ++i)
        args.push_back(WideToUtf8(argv[i], static_cast<std::size_t>(lstrlenW(argv[i]))));
    const int status = RunCommandLine(args, context, [&](std::size_t word, std::size_t offset) {
        // offset counts UTF-8 bytes of the word: the same text in UTF-16 units.
        WideString before;
        // Converting the UTF-8 prefix gives its length in UTF-16 units, which differs from the
        // byte count when it holds non-ASCII characters.
        Utf8ToWide(std::string_view(args[word]).substr(0, offset), before);
        WCHAR* text = argv[word + 1];
        const std::size_t length = static_cast<std::size_t>(lstrlenW(text));
        // WipeBytes counts bytes, hence the scale by sizeof(WCHAR).
        if (before.size() < length) WipeBytes(text + before.size(), (length - before.size()) * sizeof(WCHAR));
        // The narrow copy is indexed like argv and takes the UTF-8 byte offset as it is.
        if (wipeNarrow) wipeNarrow(word + 1, offset);
    });
    for (auto& arg : args) WipeString(arg);
    return status;
}
