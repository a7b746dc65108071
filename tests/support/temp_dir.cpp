/*
 * Gives each test its own folder under the system temporary path. The folder is created and named
 * through the Win32 ANSI calls and kept in Win32 form. The destructor maps that name back to a
 * native path, makes every entry writable, and removes the tree, ignoring errors.
 */
#include "support/temp_dir.h"

#include "win32_platform.h"

#include <filesystem>
#include <random>
#include <stdexcept>

namespace vntest {
namespace {

// The file-system path of a Win32-form path: the same text on Windows, "/..." for "Z:\..." here.
std::filesystem::path NativePath(const std::string& win32Path) {
#ifdef _WIN32
    return std::filesystem::path(win32Path);
#else
    // This drops the drive letter and colon and turns backslashes into slashes: "Z:\tmp\vnt1A2B"
    // becomes "/tmp/vnt1A2B".
    std::string posix = win32Path.substr(2);
    for (char& c : posix)
        if (c == '\\') c = '/';
    return std::filesystem::path(posix);
#endif
}

} // namespace

TempDir::TempDir() {
    char base[MAX_PATH + 1] = {};
    const DWORD length = GetTempPathA(sizeof base, base);
    // A length of zero means failure, and a length of at least the buffer size means it did not
    // fit. The returned path ends in a backslash, so a name can be appended directly.
    if (length == 0 || length >= sizeof base) throw std::runtime_error("GetTempPathA failed");
    std::random_device random;
    for (int attempt = 0; attempt < 100; ++attempt) {
        char name[32];
        snprintf(name, sizeof name, "vnt%08x", static_cast<unsigned>(random()));
        const std::string candidate = std::string(base) + name;
        if (CreateDirectoryA(candidate.c_str(), nullptr)) {
            path_ = candidate;
            return;
        }
        // A name clash is tried again with a new random name, up to 100 times. Any other error
        // ends the attempts.
        if (GetLastError() != ERROR_ALREADY_EXISTS) break;
    }
    throw std::runtime_error("cannot create a temporary folder");
}

TempDir::~TempDir() {
    // Read-only files would stop the removal on Windows: make everything writable first.
    const auto root = NativePath(path_);
    std::error_code error;
    for (auto it = std::filesystem::recursive_directory_iterator(root, error);
         !error && it != std::filesystem::recursive_directory_iterator(); it.increment(error))
        std::filesystem::permissions(it->path(), std::filesystem::perms::owner_write,
                                     std::filesystem::perm_options::add, error);
    std::filesystem::remove_all(root, error);
}

} // namespace vntest
