// Helpers of the tests that run the archiver (archiver/, cli/, archive/): a native temporary
// folder, test files with known contents, times and attributes, and folder snapshots for
// "nothing left behind".
#pragma once

#include "archiver/entry_name.h"
#include "common/status.h"
#include "win32_platform.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <random>
#include <set>
#include <string>
#include <vector>

#ifndef _WIN32
#include <fcntl.h>
#include <sys/stat.h>
#endif

namespace archivertest {

namespace fs = std::filesystem;

constexpr std::uint64_t MiB = 1048576;

// Passes for a success; a failure shows its code and message.
inline ::testing::AssertionResult Succeeded(const Status& status) {
    if (status.ok()) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "code " << status.code() << ": " << status.message();
}

// A fresh folder below the system's temporary folder, removed with its contents at the end.
class TestFolder {
public:
    TestFolder() {
        std::random_device random;
        path_ =
            fs::temp_directory_path() / ("vnarc-test-" + std::to_string(random()) + std::to_string(random()));
        fs::create_directories(path_);
    }
    ~TestFolder() {
        std::error_code ec;
        // Read-only files must become writable again before Windows lets them go.
        for (auto it = fs::recursive_directory_iterator(path_, ec);
             !ec && it != fs::recursive_directory_iterator(); it.increment(ec))
            fs::permissions(it->path(), fs::perms::owner_write,
                            fs::perm_options::add | fs::perm_options::nofollow, ec);
        fs::remove_all(path_, ec);
    }
    TestFolder(const TestFolder&) = delete;
    TestFolder& operator=(const TestFolder&) = delete;

    const fs::path& path() const { return path_; }
    fs::path operator/(const fs::path& name) const { return path_ / name; }

private:
    fs::path path_;
};

// A path from UTF-8 text (the sources are UTF-8).
inline fs::path U8(const std::string& text) {
    return fs::path(std::u8string(text.begin(), text.end()));
}

// A path as the command line would give it (the test folders are ASCII).
inline std::string Arg(const fs::path& path) {
    return path.string();
}

// Half random, half repetitive, so compression has something to do and something to keep.
inline std::vector<std::uint8_t> Pattern(std::size_t size, std::uint32_t seed) {
    std::vector<std::uint8_t> data(size);
    std::uint32_t x = seed * 2654435761u + 1;
    for (std::size_t i = 0; i < size; ++i) {
        if ((i / 4096) % 2 == 0) {
            x = x * 1103515245u + 12345u;
            data[i] = static_cast<std::uint8_t>(x >> 16);
        } else {
            data[i] = static_cast<std::uint8_t>("vnarc test text "[i % 16]);
        }
    }
    return data;
}

// A stand-in for the extractor stub: pattern bytes behind the "MZ" that begins every Windows
// program (which is how vnarc tells a self-extractor from other files).
inline std::vector<std::uint8_t> FakeStub(std::size_t size, std::uint32_t seed) {
    std::vector<std::uint8_t> stub = Pattern(size, seed);
    stub[0] = 'M';
    stub[1] = 'Z';
    return stub;
}

inline void WriteBytes(const fs::path& path, const std::vector<std::uint8_t>& data) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
    ASSERT_TRUE(out.good()) << path;
}

inline std::vector<std::uint8_t> ReadBytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline WideString Wide(const std::u16string& text) {
    return WideString(text.begin(), text.end());
}

inline std::uint64_t Ticks(const FILETIME& time) {
    return (static_cast<std::uint64_t>(time.dwHighDateTime) << 32) | time.dwLowDateTime;
}

inline FILETIME FromTicks(std::uint64_t ticks) {
    return FILETIME{static_cast<DWORD>(ticks), static_cast<DWORD>(ticks >> 32)};
}

struct Times {
    std::uint64_t creation; // FILETIME ticks
    std::uint64_t access;
    std::uint64_t write;
};

// Sets the times of a file or folder (on Linux only access and last write exist).
inline void SetTimes(const fs::path& path, const Times& times) {
#ifdef _WIN32
    const HANDLE handle = CreateFileW(path.c_str(), FILE_WRITE_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                      nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    ASSERT_NE(handle, INVALID_HANDLE_VALUE) << path;
    const FILETIME c = FromTicks(times.creation), a = FromTicks(times.access), w = FromTicks(times.write);
    EXPECT_TRUE(SetFileTime(handle, &c, &a, &w));
    CloseHandle(handle);
#else
    const auto toSpec = [](std::uint64_t ticks) {
        const std::int64_t since1970 = static_cast<std::int64_t>(ticks) - 116444736000000000LL;
        return timespec{static_cast<time_t>(since1970 / 10000000),
                        static_cast<long>((since1970 % 10000000) * 100)};
    };
    const timespec specs[2] = {toSpec(times.access), toSpec(times.write)};
    ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), specs, AT_SYMLINK_NOFOLLOW), 0) << path;
#endif
}

// The creation time the system reports: Windows keeps one (a Linux file system under Wine may
// not, and Wine then reports another time); on Linux the archiver stores the last-write time.
inline std::uint64_t ReportedCreationTime(const fs::path& path, [[maybe_unused]] const Times& set) {
#ifdef _WIN32
    const HANDLE handle = CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                      nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    FILETIME creation{};
    const BOOL ok = handle != INVALID_HANDLE_VALUE && GetFileTime(handle, &creation, nullptr, nullptr);
    if (handle != INVALID_HANDLE_VALUE) CloseHandle(handle);
    EXPECT_TRUE(ok) << path;
    return Ticks(creation);
#else
    (void)path;
    return set.write;
#endif
}

inline void MakeReadOnly(const fs::path& path) {
#ifdef _WIN32
    ASSERT_TRUE(SetFileAttributesW(path.c_str(), GetFileAttributesW(path.c_str()) | FILE_ATTRIBUTE_READONLY));
#else
    fs::permissions(path, fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                    fs::perm_options::remove);
#endif
}

// Every name below folder with its size (folders: -1), to compare before and after a run.
inline std::set<std::pair<std::string, std::int64_t>> Snapshot(const fs::path& folder) {
    std::set<std::pair<std::string, std::int64_t>> entries;
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
        const bool isFile = entry.is_regular_file() && !entry.is_symlink();
        entries.emplace(entry.path().lexically_relative(folder).generic_string(),
                        isFile ? static_cast<std::int64_t>(entry.file_size()) : -1);
    }
    return entries;
}

// A symbolic link at link to target; false where none can be made.
inline bool MakeLink(const fs::path& target, const fs::path& link, bool folder) {
#ifdef _WIN32
    // The runtime's create_symlink is missing there, and the build targets a system older than
    // the call: looked up where it exists.
    using CreateLink = BOOLEAN(WINAPI*)(LPCWSTR, LPCWSTR, DWORD);
    const auto create = reinterpret_cast<CreateLink>(reinterpret_cast<void (*)()>(
        GetProcAddress(GetModuleHandleA("kernel32.dll"), "CreateSymbolicLinkW")));
    constexpr DWORD kFolder = 0x1, kAllowUnprivileged = 0x2;
    return create != nullptr && create(link.wstring().c_str(), target.wstring().c_str(),
                                       (folder ? kFolder : 0) | kAllowUnprivileged) != 0;
#else
    std::error_code error;
    if (folder)
        fs::create_directory_symlink(target, link, error);
    else
        fs::create_symlink(target, link, error);
    return !error;
#endif
}

// True when some name below folder looks like the writer's temporary file.
inline bool HasTemporaryFile(const fs::path& folder) {
    for (const auto& entry : fs::recursive_directory_iterator(folder))
        if (entry.path().filename().string().rfind(".vnarc-", 0) == 0) return true;
    return false;
}

} // namespace archivertest
