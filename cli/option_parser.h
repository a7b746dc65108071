// The options parser that every command shares: options may come before or after the operands,
// "--" ends the options, and -q/--quiet and -h/--help are known to every command.
#pragma once

#include "common/status.h"

#include <string>
#include <vector>

struct OptionSpec {
    const char* longName;  // without the dashes
    char shortName;        // 0 when there is none
    const char* valueName; // null for a flag
    const char* help;
};

struct ParsedOptions {
    std::vector<std::string> operands;
    bool quiet = false;
    bool verbose = false; // result codes in messages
    bool help = false;

    bool Has(const char* longName) const;
    // The value given last for the option, or "" when it was not given.
    std::string Value(const char* longName) const;
    // Options in the order given, by long name, with their values ("" for flags).
    std::vector<std::pair<std::string, std::string>> given;
    // Where each value of given was read: the index of the word and the value's first byte in it
    // (so a password can be wiped where it came from); for flags the word's length.
    std::vector<std::pair<std::size_t, std::size_t>> valueAt;
};

// Parses args (the words after the command name) against specs. Fails (ErrFailed) with a one-line
// message for an unknown option, a missing value or a value given to a flag.
Status ParseOptions(const std::vector<std::string>& args, const std::vector<OptionSpec>& specs,
                    ParsedOptions& parsed);

// The option lines of a command's help, aligned.
std::string DescribeOptions(const std::vector<OptionSpec>& specs);
