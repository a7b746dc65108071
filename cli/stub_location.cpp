#include "cli/stub_location.h"

#include "win32_platform.h"

#ifndef _WIN32
#include <filesystem>
#include <system_error>
#endif

std::string RunningToolFolder() {
#ifdef _WIN32
    char path[MAX_PATH + 1] = {};
    const DWORD length = GetModuleFileNameA(nullptr, path, MAX_PATH);
    if (length == 0 || length >= MAX_PATH) return {};
    std::string folder(path, length);
    const std::size_t separator = folder.find_last_of("\\/");
    return separator == std::string::npos ? std::string() : folder.substr(0, separator + 1);
#else
    std::error_code ec;
    const std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec) return {};
    return program.parent_path().string() + "/";
#endif
}

bool FindDefaultStub(const std::string& toolFolder, std::string& stubPath, std::string& error) {
    stubPath = toolFolder + kStubFileName;
    const DWORD attributes =
        toolFolder.empty() ? INVALID_FILE_ATTRIBUTES : GetFileAttributesA(stubPath.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) return true;
    error = std::string("no extractor stub: ") + kStubFileName + " is not in '" +
            (toolFolder.empty() ? std::string("the tool's folder") : toolFolder) +
            "'; name one with --stub FILE";
    return false;
}
