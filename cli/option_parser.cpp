/*
 * Parses the words after a command name in one pass. Words not starting with '-', "-" alone and
 * every word after "--" are operands. Long options take their value after '=' or from the next
 * word; short options may be clustered. The shared -q, -v and -h are looked up only after the
 * command's own specs and set booleans instead of entries in given. Each recorded value also gets
 * its word index and byte offset in valueAt. DescribeOptions lists the command's options first and
 * the shared ones last.
 */
#include "cli/option_parser.h"

#include <algorithm>

namespace {

// Record recognises these three by address, so FindLong and FindShort must return pointers to
// these very objects.
const OptionSpec kQuiet{"quiet", 'q', nullptr, "no progress bar and no summary"};
const OptionSpec kVerbose{"verbose", 'v', nullptr, "name the result code in error messages"};
const OptionSpec kHelp{"help", 'h', nullptr, "show this help"};

// The command's own specs are searched first, so a spec reusing the name "quiet" would be recorded
// as an ordinary option instead of setting parsed.quiet.
const OptionSpec* FindLong(const std::vector<OptionSpec>& specs, const std::string& name) {
    for (const auto& option : specs)
        if (name == option.longName) return &option;
    if (name == kQuiet.longName) return &kQuiet;
    if (name == kVerbose.longName) return &kVerbose;
    if (name == kHelp.longName) return &kHelp;
    return nullptr;
}

const OptionSpec* FindShort(const std::vector<OptionSpec>& specs, char name) {
    // The shortName check keeps options without a short form (shortName 0) from matching.
    for (const auto& option : specs)
        if (option.shortName != 0 && option.shortName == name) return &option;
    if (name == kQuiet.shortName) return &kQuiet;
    if (name == kVerbose.shortName) return &kVerbose;
    if (name == kHelp.shortName) return &kHelp;
    return nullptr;
}

// word and offset: where the value starts in args.
void Record(ParsedOptions& parsed, const OptionSpec& option, const std::vector<std::string>& args,
            std::size_t word, std::size_t offset) {
    if (&option == &kQuiet) {
        parsed.quiet = true;
    } else if (&option == &kVerbose) {
        parsed.verbose = true;
    } else if (&option == &kHelp) {
        parsed.help = true;
    } else {
        // For a flag the offset is the word's length, so the value is "" and valueAt points at the
        // end of the word; for "--password=abc" the offset 11 gives "abc".
        parsed.given.emplace_back(option.longName, args[word].substr(offset));
        parsed.valueAt.emplace_back(word, offset);
    }
}

} // namespace

bool ParsedOptions::Has(const char* longName) const {
    return std::any_of(given.begin(), given.end(),
                       [&](const auto& option) { return option.first == longName; });
}

// Searches from the back so the last occurrence wins: "-p a -p b" yields "b".
std::string ParsedOptions::Value(const char* longName) const {
    for (auto it = given.rbegin(); it != given.rend(); ++it)
        if (it->first == longName) return it->second;
    return {};
}

Status ParseOptions(const std::vector<std::string>& args, const std::vector<OptionSpec>& specs,
                    ParsedOptions& parsed) {
    // Earlier contents are dropped; on failure, parsed keeps whatever was recorded before the bad
    // word.
    parsed = ParsedOptions{};
    bool optionsEnded = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        // A word shorter than two bytes can't be an option, so "-" alone (often meaning standard
        // input) stays an operand.
        if (optionsEnded || arg.size() < 2 || arg[0] != '-') {
            parsed.operands.push_back(arg); // "-" alone is an operand too
            continue;
        }
        if (arg == "--") {
            optionsEnded = true;
            continue;
        }
        if (arg[1] == '-') {
            const std::size_t equals = arg.find('=');
            // Everything between "--" and the first '=' is the name: "--password=x" has '=' at 10,
            // so the name is the 8 bytes "password".
            const std::string name =
                arg.substr(2, equals == std::string::npos ? std::string::npos : equals - 2);
            const OptionSpec* option = FindLong(specs, name);
            if (option == nullptr) return Status::Failure("unknown option '--" + name + "'");
            if (option->valueName == nullptr) {
                // A flag given with '=' is refused even when nothing follows the '='.
                if (equals != std::string::npos)
                    return Status::Failure("option '--" + name + "' takes no value");
                Record(parsed, *option, args, i, arg.size());
            } else if (equals != std::string::npos) {
                Record(parsed, *option, args, i, equals + 1);
            } else if (i + 1 < args.size()) {
                ++i;
                Record(parsed, *option, args, i, 0);
            } else {
                return Status::Failure("option '--" + name + "' needs a value (" + option->valueName + ")");
            }
            continue;
        }
        // A cluster of short options; one that takes a value ends it ("-qpSECRET", "-p SECRET").
        for (std::size_t k = 1; k < arg.size(); ++k) {
            const OptionSpec* option = FindShort(specs, arg[k]);
            if (option == nullptr) return Status::Failure(std::string("unknown option '-") + arg[k] + "'");
            if (option->valueName == nullptr) {
                Record(parsed, *option, args, i, arg.size());
                continue;
            }
            // The rest of the word is the value: in "-qpSECRET", 'p' sits at k = 2, so the value
            // starts at offset 3 and is "SECRET".
            if (k + 1 < arg.size()) {
                Record(parsed, *option, args, i, k + 1);
            } else if (i + 1 < args.size()) {
                ++i;
                Record(parsed, *option, args, i, 0);
            } else {
                return Status::Failure(std::string("option '-") + arg[k] + "' needs a value (" +
                                       option->valueName + ")");
            }
            // Either the rest of the word or the next word was the value, so no more letters of
            // this cluster are options.
            break;
        }
    }
    return Status::Ok();
}

std::string DescribeOptions(const std::vector<OptionSpec>& specs) {
    std::vector<const OptionSpec*> all;
    for (const auto& option : specs) all.push_back(&option);
    all.push_back(&kQuiet);
    all.push_back(&kVerbose);
    all.push_back(&kHelp);
    std::vector<std::string> left;
    std::size_t width = 0;
    for (const OptionSpec* option : all) {
        // Options without a short form are indented six spaces so that "--" lines up under the
        // lines that begin "  -x, ".
        std::string text = option->shortName != 0 ? std::string("  -") + option->shortName + ", " : "      ";
        text += "--" + std::string(option->longName);
        if (option->valueName != nullptr) {
            text += ' ';
            text += option->valueName;
        }
        width = std::max(width, text.size());
        left.push_back(text);
    }
    std::string result;
    for (std::size_t i = 0; i < all.size(); ++i)
        result += left[i] + std::string(width + 2 - left[i].size(), ' ') + all[i]->help + "\n";
    return result;
}
