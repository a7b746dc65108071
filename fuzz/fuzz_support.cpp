/*
 * Gives the fuzz targets their shared file-system and tool plumbing: one scratch folder per
 * process, created on first use and deleted at exit, byte writes that abort the target when they
 * fail, and in-process vnarc runs whose output goes to local string streams. TakeSnapshot turns a
 * tree into a map from relative path to one text line of type, size, mode, time, link target and
 * CRC, so two snapshots compare as plain maps. CompareSnapshots prints their differences, and
 * RemoveTree clears trees that an extraction may have left unwritable.
 */
#include "fuzz_support.h"

#include "archive/stream_prefetch.h"
#include "cli/vnarc.h"
#include "crypto/cbc_decrypt_helper.h"

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

namespace vnfuzz {

const fs::path& ScratchFolder() {
    // Built once, on the first call. The process id in the name keeps parallel fuzzing processes
    // apart, and a leftover folder of an earlier process with the same id is removed before reuse.
    static const fs::path folder = [] {
        const fs::path base = fs::is_directory("/dev/shm") ? fs::path("/dev/shm") : fs::temp_directory_path();
        fs::path path = base / ("vnfuzz-" + std::to_string(getpid()));
        RemoveTree(path);
        fs::create_directories(path);
        // The exit handler calls back into this function, which by then only returns the finished
        // path.
        std::atexit([] { RemoveTree(ScratchFolder()); });
        return path;
    }();
    return folder;
}

void WriteFile(const fs::path& path, const std::uint8_t* data, std::size_t size) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    if (!out) std::abort(); // the target itself is broken, not the code under test
}

void ReachTheThreads() {
    StreamPrefetch::SetLeastStreams(2);
    CbcDecryptHelper::SetSmallestSplitWindow(8192);
}

int RunTool(const std::vector<std::string>& args) {
    std::ostringstream out, err;
    CliContext context(out, err);
    // Every environment lookup answers empty, so no variable of the fuzzing host's environment
    // reaches the tool through this hook.
    context.getEnvironment = [](const char*) { return std::optional<std::string>(); };
    return RunVnarc(args, context);
}

Snapshot TakeSnapshot(const fs::path& root, const fs::path& skip, SnapshotDetail detail) {
    Snapshot snapshot;
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(root, ec);
         !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
        const fs::path& path = it->path();
        // The skipped folder is neither recorded nor entered, and the loop ends at the first
        // iterator error.
        if (path == skip) {
            it.disable_recursion_pending();
            continue;
        }
        struct stat info {};
        if (lstat(path.c_str(), &info) != 0) continue;
        // With NoTimesOrModes only the type bits stay: a 19-byte regular file gives "32768 19 crc
        // ..." whatever its permissions.
        const mode_t mode = detail == SnapshotDetail::NoTimesOrModes ? info.st_mode & S_IFMT : info.st_mode;
        // A folder's size is the file system's business, not the extraction's.
        const off_t size = detail != SnapshotDetail::Full && S_ISDIR(info.st_mode) ? 0 : info.st_size;
        std::string text = std::to_string(mode) + " " + std::to_string(size);
        if (detail == SnapshotDetail::Full)
            text += " " + std::to_string(info.st_mtim.tv_sec) + "." + std::to_string(info.st_mtim.tv_nsec);
        // Neither lstat nor the iterator follows links, so a link is recorded by its own target
        // text and never by what it points to.
        if (S_ISLNK(info.st_mode)) text += " -> " + fs::read_symlink(path, ec).string();
        if (S_ISREG(info.st_mode)) {
            std::ifstream in(path, std::ios::binary);
            const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
            text += " crc " + std::to_string(crc32(0, reinterpret_cast<const Bytef*>(bytes.data()),
                                                   static_cast<uInt>(bytes.size())));
        }
        snapshot[path.lexically_relative(root).string()] = text;
    }
    return snapshot;
}

std::string CompareSnapshots(const Snapshot& first, const Snapshot& second) {
    std::string text;
    for (const auto& [name, state] : first) {
        const auto it = second.find(name);
        if (it == second.end())
            text += "only in the first: " + name + " (" + state + ")\n";
        else if (it->second != state)
            text += "differs: " + name + " (" + state + " / " + it->second + ")\n";
    }
    for (const auto& [name, state] : second)
        if (first.find(name) == first.end()) text += "only in the second: " + name + " (" + state + ")\n";
    return text;
}

void RemoveTree(const fs::path& root) {
    std::error_code ec;
    // symlink_status lets a dangling link at root still count as present and be removed.
    if (!fs::exists(fs::symlink_status(root, ec))) return;
    for (auto it = fs::recursive_directory_iterator(root, ec);
         !ec && it != fs::recursive_directory_iterator(); it.increment(ec))
        if (it->is_directory(ec) && !it->is_symlink(ec)) chmod(it->path().c_str(), 0700);
    chmod(root.c_str(), 0700);
    fs::remove_all(root, ec);
}

} // namespace vnfuzz
