/*
 * Finds the extractor stub used for self-extracting archives. It looks in the running executable's
 * folder first, then in a share/vnarc folder beside it. RunningToolFolder supplies that folder
 * with its trailing separator, and StubFolders derives the two search folders from it.
 * FindDefaultStub returns the first candidate that exists and is not a directory; otherwise it
 * fails with a message naming both folders.
 */
#include "cli/stub_location.h"

#include "cli/text_encoding.h"
#include "win32_platform.h"

#ifndef _WIN32
#include <filesystem>
#include <system_error>
#endif

namespace {

bool IsFile(const std::string& path) {
    // A path the ANSI code page cannot spell could not be opened by the archiver either.
    std::string ansi;
    if (!Utf8ToAnsiExactly(path, ansi).ok()) return false;
    const DWORD attributes = GetFileAttributesA(ansi.c_str());
    // INVALID_FILE_ATTRIBUTES covers a missing or unqueryable path; a directory that happens to
    // carry the stub's name is rejected too.
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

} // namespace

std::string RunningToolFolder() {
#ifdef _WIN32
    wchar_t path[MAX_PATH + 1] = {};
    const DWORD length = GetModuleFileNameW(nullptr, path, MAX_PATH);
    // Zero means failure, and a length of MAX_PATH or more means the path was truncated; either
    // case gives "", the unknown folder.
    if (length == 0 || length >= MAX_PATH) return {};
    const std::string folder = WideToUtf8(reinterpret_cast<const WCHAR*>(path), length);
    const std::size_t separator = folder.find_last_of("\\/");
    // The separator is kept so a file name can be appended directly; a path with no separator at
    // all gives "".
    return separator == std::string::npos ? std::string() : folder.substr(0, separator + 1);
#else
    std::error_code ec;
    // On Linux /proc/self/exe links to the running executable; any error, such as a missing /proc,
    // gives "".
    const std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec) return {};
    return program.parent_path().string() + "/";
#endif
}

namespace {

// The folders the stub is looked for in, in order: the tool's own, then ../share/vnarc/ from it.
std::vector<std::string> StubFolders(const std::string& toolFolder) {
    if (toolFolder.empty()) return {};
    const char separator = toolFolder.back();
    // The folder's own trailing separator is reused, so both candidates keep the same path style:
    // "C:\bin\" gives "C:\bin\..\share\vnarc\".
    return {toolFolder, toolFolder + ".." + separator + "share" + separator + "vnarc" + separator};
}

} // namespace

std::vector<std::string> StubCandidates(const std::string& toolFolder) {
    std::vector<std::string> candidates;
    for (const std::string& folder : StubFolders(toolFolder)) candidates.push_back(folder + kStubFileName);
    return candidates;
}

Status FindDefaultStub(const std::string& toolFolder, std::string& stubPath) {
    for (const std::string& candidate : StubCandidates(toolFolder)) {
        if (!IsFile(candidate)) continue;
        stubPath = candidate;
        return Status::Ok();
    }
    // stubPath is cleared so a caller never sees a stale path next to the failure.
    stubPath.clear();
    const std::vector<std::string> folders = StubFolders(toolFolder);
    // StubFolders returns either no folders or both, so folders[1] is read only when two exist.
    return Status::Failure(std::string("no extractor stub: ") + kStubFileName +
                           (folders.empty()
                                ? std::string(" (the tool's folder is unknown)")
                                : " is neither in '" + folders[0] + "' nor in '" + folders[1] + "'") +
                           "; name one with --stub FILE");
}
