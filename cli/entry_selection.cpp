/*
 * Decides which paths a set of typed patterns chooses. Each pattern is folded once: case is
 * folded, '/' becomes '\\', and any leading "./" and outer separators are dropped. Selects folds
 * the stored path the same way, passes it when any operand pattern matches (or when there are
 * none), then drops it when any exclude pattern matches, recording which operands ever matched for
 * Unmatched.
 */
#include "cli/entry_selection.h"

#include "archiver/entry_name.h"
#include "cli/text_encoding.h"

namespace {

// One case for the letters of the scripts whose case Windows folds and names commonly use:
// Latin (ASCII, Latin-1, Latin Extended-A), Greek and Cyrillic.
char16_t FoldCase(char16_t c) {
    if (c >= u'A' && c <= u'Z') return static_cast<char16_t>(c + 0x20);
    if (c < 0xC0) return c;
    // In Latin-1 the multiplication sign 0xD7 has no case, and 0xDF is above the range, so it
    // stays.
    if ((c >= 0xC0 && c <= 0xDE && c != 0xD7)) return static_cast<char16_t>(c + 0x20);
    if (c >= 0x100 && c <= 0x17F) {
        // Pairs of upper and lower case, upper first, except in the two odd-aligned runs.
        const bool oddRun = (c >= 0x139 && c <= 0x148) || (c >= 0x179 && c <= 0x17E);
        if (c == 0x130 || c == 0x131 || c == 0x138 || c == 0x149 || c == 0x17F) return c;
        if (c == 0x178) return 0xFF;
        // In the even-aligned runs the upper case is even, e.g. 0x100 | 1 = 0x101. In the odd runs
        // the upper case is odd, e.g. 0x139 becomes 0x13A, while a lower-case 0x13A stays.
        return oddRun ? static_cast<char16_t>((c % 2 == 1) ? c + 1 : c) : static_cast<char16_t>(c | 1);
    }
    // 0x3A2 is skipped because it has no capital letter.
    if (c >= 0x391 && c <= 0x3AB && c != 0x3A2) return static_cast<char16_t>(c + 0x20); // Greek
    if (c >= 0x410 && c <= 0x42F) return static_cast<char16_t>(c + 0x20);               // Cyrillic
    // The Cyrillic capitals 0x400 to 0x40F map to their lower-case forms 0x450 to 0x45F.
    if (c >= 0x400 && c <= 0x40F) return static_cast<char16_t>(c + 0x50);
    return c;
}

// '*' and '?' over folded text, '*' reaching across separators. Iterative, with one saved
// position for the last '*': linear in practice, never exponential.
bool WildcardMatches(const std::u16string& pattern, const std::u16string& text) {
    std::size_t p = 0, t = 0, star = std::u16string::npos, resume = 0;
    while (t < text.size()) {
        if (p < pattern.size() && (pattern[p] == u'?' || pattern[p] == text[t])) {
            ++p;
            ++t;
        } else if (p < pattern.size() && pattern[p] == u'*') {
            star = p++;
            resume = t;
        } else if (star != std::u16string::npos) {
            p = star + 1;
            t = ++resume;
        } else {
            return false;
        }
    }
    while (p < pattern.size() && pattern[p] == u'*') ++p;
    return p == pattern.size();
}

} // namespace

OptionSpec ExcludeEntriesOption() {
    return {"exclude", 'x', "PATTERN", "leave out the entries PATTERN chooses (repeatable)"};
}

std::u16string FoldedPath(std::u16string path) {
    for (char16_t& c : path) c = c == u'/' ? u'\\' : FoldCase(c);
    return path;
}

EntrySelection::EntrySelection(const std::vector<std::string>& given, const std::vector<std::string>& left) {
    for (const std::string& typed : given) operands.push_back(Make(typed));
    for (const std::string& typed : left) excludes.push_back(Make(typed));
}

EntrySelection::Pattern EntrySelection::Make(const std::string& typed) {
    Pattern pattern;
    pattern.typed = typed;
    WideString wide;
    Utf8ToWide(typed, wide);
    std::u16string folded = FoldedPath(std::u16string(wide.begin(), wide.end()));
    // "./docs/" names what "docs" names.
    while (folded.size() >= 2 && folded[0] == u'.' && folded[1] == u'\\') folded.erase(0, 2);
    while (!folded.empty() && folded.front() == u'\\') folded.erase(0, 1);
    while (!folded.empty() && folded.back() == u'\\') folded.pop_back();
    pattern.folded = folded;
    pattern.wildcard = folded.find_first_of(u"*?") != std::u16string::npos;
    return pattern;
}

bool EntrySelection::Matches(const Pattern& pattern, const std::u16string& path) {
    // A pattern that folds to nothing, such as "./" or "/", matches no path.
    if (pattern.folded.empty()) return false;
    if (path == pattern.folded) return true;
    // The prefix must end at a separator, so "doc" does not choose "docs\a.txt".
    if (path.size() > pattern.folded.size() && path.compare(0, pattern.folded.size(), pattern.folded) == 0 &&
        path[pattern.folded.size()] == u'\\')
        return true; // below the folder it names
    return pattern.wildcard && WildcardMatches(pattern.folded, path);
}

bool EntrySelection::Selects(const std::u16string& storedPath) {
    std::u16string path = FoldedPath(storedPath);
    while (!path.empty() && path.back() == u'\\') path.pop_back(); // a folder entry's own backslash
    // With no operands every path is selected unless an exclude drops it.
    bool selected = operands.empty();
    // Every operand is tried rather than stopping at the first match, so Unmatched reports only
    // patterns that chose nothing.
    for (Pattern& operand : operands) {
        if (!Matches(operand, path)) continue;
        operand.matched = true;
        selected = true;
    }
    if (!selected) return false;
    for (const Pattern& exclude : excludes)
        if (Matches(exclude, path)) return false;
    return true;
}

std::vector<std::string> EntrySelection::Unmatched() const {
    std::vector<std::string> unmatched;
    for (const Pattern& operand : operands)
        if (!operand.matched) unmatched.push_back(operand.typed);
    return unmatched;
}
