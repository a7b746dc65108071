// Which entries of an archive a command works on: the operands after ARCHIVE and the -x
// patterns, matched as Windows matches names (either separator, any case).
#pragma once

#include "cli/option_parser.h"

#include <string>
#include <vector>

// -x/--exclude PATTERN of list, test and extract.
OptionSpec ExcludeEntriesOption();

// What the help of list, test and extract says about ENTRY operands and -x.
inline constexpr const char* kSelectionHelp =
    "ENTRY operands choose entries: one whose path equals ENTRY, everything below a folder\n"
    "ENTRY names, or every entry whose path matches ENTRY as a wildcard pattern ('*' any run of\n"
    "characters, '/' included; '?' one character). '/' and '\\' are the same; case does not\n"
    "matter, as on Windows. -x PATTERN leaves out what PATTERN chooses in the same way. An ENTRY\n"
    "that chooses nothing is named in an error (exit status 1).\n";

class EntrySelection {
public:
    // operands and excludes as typed (UTF-8). No operands: every entry is selected.
    EntrySelection(const std::vector<std::string>& operands, const std::vector<std::string>& excludes);

    // Whether the entry (its stored path, UTF-16, '\' between folders) is selected: an operand
    // equals its path, names a folder above it, or matches it as a wildcard pattern ('*' any run
    // of characters, separators included; '?' one character), and no exclusion does the same.
    bool Selects(const std::u16string& storedPath);

    // Whether anything narrows the choice.
    bool Narrows() const { return !operands.empty() || !excludes.empty(); }

    // The operands that selected no entry so far, as typed.
    std::vector<std::string> Unmatched() const;

private:
    struct Pattern {
        std::string typed;
        std::u16string folded; // separators as '\', case folded, no leading or trailing separator
        bool wildcard = false;
        bool matched = false;
    };
    static Pattern Make(const std::string& typed);
    static bool Matches(const Pattern& pattern, const std::u16string& foldedPath);

    std::vector<Pattern> operands;
    std::vector<Pattern> excludes;
};

// path with '/' as '\' and each letter folded to one case, as Windows compares names.
std::u16string FoldedPath(std::u16string path);
