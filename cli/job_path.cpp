#include "cli/job_path.h"

#include "win32_platform.h"

#ifndef _WIN32
#include <filesystem>
#include <system_error>
#endif

bool ToJobPath(const std::string& typed, bool folder, WideString& jobPath, std::string& error) {
    if (typed.empty()) {
        error = "an empty path";
        return false;
    }
    std::string full;
#ifdef _WIN32
    char buffer[MAX_PATH + 1] = {};
    const DWORD length = GetFullPathNameA(typed.c_str(), MAX_PATH, buffer, nullptr);
    if (length == 0 || length >= MAX_PATH) {
        error = "'" + typed + "': path too long or not valid";
        return false;
    }
    full.assign(buffer, length);
#else
    namespace fs = std::filesystem;
    fs::path path(typed);
    if (path.is_relative()) {
        std::error_code ec;
        const fs::path current = fs::current_path(ec);
        if (ec) {
            error = "the current folder is not known: " + ec.message();
            return false;
        }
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
    if (full.size() > MAX_PATH - 1) {
        error = "'" + typed + "': path too long";
        return false;
    }
    if (!AnsiToWide(full, jobPath)) {
        error = "'" + typed + "': not valid text";
        return false;
    }
    return true;
}
