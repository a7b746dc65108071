#include "cli/job_path.h"

#include "cli/text_encoding.h"
#include "win32_platform.h"

#include <algorithm>

#ifndef _WIN32
#include <filesystem>
#include <string_view>
#include <system_error>
#endif

Status ToJobPath(const std::string& typed, bool folder, WideString& jobPath) {
    if (typed.empty()) return Status::Failure("an empty path");
    std::string full;
#ifdef _WIN32
    // Completed in UTF-16: the current folder may hold letters that the ANSI code page lacks.
    WideString wide;
    if (!Utf8ToWide(typed, wide)) return Status::Failure("'" + typed + "': not valid text");
    wchar_t buffer[MAX_PATH + 1] = {};
    const DWORD length =
        GetFullPathNameW(reinterpret_cast<const wchar_t*>(wide.c_str()), MAX_PATH, buffer, nullptr);
    if (length == 0 || length >= MAX_PATH)
        return Status::Failure("'" + typed + "': path too long or not valid");
    // The job opens it with the ANSI calls: a name they cannot spell would open another file.
    if (!WideToAnsiExactly(WideString(reinterpret_cast<const WCHAR*>(buffer), length), full))
        return NotInAnsiCodePage(typed);
#else
    namespace fs = std::filesystem;
    fs::path path(typed);
    if (path.is_relative()) {
        std::error_code ec;
        const fs::path current = fs::current_path(ec);
        if (ec) return Status::Failure("the current folder is not known: " + ec.message());
        path = current / path;
    }
    // Without "." and ".." the job's comparison of paths (the archive never overwrites itself)
    // sees one spelling of each file.
    full = path.lexically_normal().string();
    for (char& c : full)
        if (c == '/') c = '\\';
    full = "Z:" + full;
#endif
    if (full.size() > 3 && full.back() == '\\') full.pop_back(); // "dir\" as "dir"; roots keep it
    if (folder && full.back() != '\\') full += '\\';
    if (full.size() > MAX_PATH - 1) return Status::Failure("'" + typed + "': path too long");
    if (!AnsiToWide(full, jobPath)) return Status::Failure("'" + typed + "': not valid text");
    return Status::Ok();
}

namespace {

#ifdef _WIN32
constexpr char kShownSeparator = '\\';
#else
constexpr char kShownSeparator = '/';
constexpr const char* kJobRoot = "Z:\\"; // how the job names the root of the file system
#endif

} // namespace

PathDisplay::PathDisplay(const std::string& destination, const std::string& typed)
    : jobDestination(AnsiToUtf8(destination)), jobDestinationBytes(destination.size()) {
    if (typed.empty() || typed == ".") return;
    shownDestination = typed;
    if (shownDestination.back() != '/' && shownDestination.back() != '\\')
        shownDestination += kShownSeparator;
}

std::string PathDisplay::Show(const std::string& jobText) const {
    const std::string text = AnsiToUtf8(jobText);
    std::string shown;
    std::size_t at = 0;
    while (at < text.size()) {
        std::size_t next = jobDestination.empty() ? std::string::npos : text.find(jobDestination, at);
        std::size_t skip = jobDestination.size();
        std::string_view replacement = shownDestination; // a view: no copy per piece
#ifndef _WIN32
        const std::size_t root = text.find(kJobRoot, at);
        if (root < next) {
            next = root;
            skip = 3;
            replacement = "/";
        }
#endif
        if (next == std::string::npos) {
            shown.append(text, at, std::string::npos);
            break;
        }
        shown.append(text, at, next - at);
        shown += replacement;
        at = next + skip;
        // The rest of the path, to the end of its line, with the user's separators.
        const std::size_t end = std::min(text.find('\n', at), text.size());
        for (; at < end; ++at) shown += text[at] == '\\' ? kShownSeparator : text[at];
    }
    return shown;
}
