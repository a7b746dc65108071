// The built vnarc binary itself (Linux): exit statuses seen by a shell, and Ctrl+C or a
// termination request in the middle of a large archive leaving nothing behind. Signals and
// process control are POSIX here, so this file is for the native build only.
#ifndef _WIN32

#include "support/archiver_test_util.h"

#include "support/archive_reader.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace archivertest {
namespace {

// The tool lands at the top of the build folder, one level above the test binaries.
fs::path ToolPath() {
    return fs::read_symlink("/proc/self/exe").parent_path().parent_path() / "vnarc";
}

// Starts vnarc with standard input from /dev/null and both outputs into one file.
pid_t Start(const std::vector<std::string>& args, const fs::path& output) {
    const pid_t pid = fork();
    if (pid == 0) {
        const int in = open("/dev/null", O_RDONLY);
        const int out = open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        dup2(in, 0);
        dup2(out, 1);
        dup2(out, 2);
        std::vector<char*> argv;
        const std::string tool = ToolPath().string();
        argv.push_back(const_cast<char*>(tool.c_str()));
        for (const auto& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
        argv.push_back(nullptr);
        execv(tool.c_str(), argv.data());
        _exit(127);
    }
    return pid;
}

int Wait(pid_t pid) {
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

std::string Text(const fs::path& file) {
    const auto bytes = ReadBytes(file);
    return std::string(bytes.begin(), bytes.end());
}

TEST(Binary, ExitStatuses) {
    ASSERT_TRUE(fs::exists(ToolPath())) << ToolPath();
    TestFolder folder;
    fs::create_directories(folder / "in");
    WriteBytes(folder / "in" / "a.txt", Pattern(100, 1));
    const std::string archive = Arg(folder / "out.vna");
    const fs::path log = folder / "log.txt";
    EXPECT_EQ(Wait(Start({"create", archive, Arg(folder / "in"), "-p", "x"}, log)), 0) << Text(log);
    vntest::ArchiveReader reader;
    EXPECT_EQ(reader.Open(archive, Wide(u"x").c_str()), "");
    EXPECT_EQ(Wait(Start({"create", archive}, log)), 2);
    EXPECT_EQ(Wait(Start({"create", "-p", "x", archive, Arg(folder / "missing")}, log)), 1);
    EXPECT_EQ(Text(log), "vnarc: warning: '" + Arg(folder / "missing") +
                             "': no such file or folder\nvnarc: nothing to archive\n");
    // Only a pipe: skipped, and then nothing at all is written.
    ASSERT_EQ(mkfifo((folder / "pipe").c_str(), 0600), 0);
    const std::string pipeArchive = Arg(folder / "pipe.vna");
    EXPECT_EQ(Wait(Start({"create", "-p", "x", pipeArchive, Arg(folder / "pipe")}, log)), 1);
    EXPECT_EQ(Text(log), "vnarc: warning: '" + Arg(folder / "pipe") +
                             "': not a regular file or folder, skipped\nvnarc: nothing to archive\n");
    EXPECT_FALSE(fs::exists(pipeArchive));
    EXPECT_EQ(Wait(Start({"--help"}, log)), 0);
}

// The compression's memory does not grow with the number of threads: 64 threads on a large file
// of random bytes (read far faster than it is compressed, and kept whole by stored blocks) stay
// within the pipeline's 64 MiB and some for the rest.
TEST(Binary, CreationMemoryStaysBoundedWithManyThreads) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "the sanitizer's own memory would be measured";
#endif
    TestFolder folder;
    {
        std::mt19937_64 random(7);
        std::vector<std::uint64_t> words(MiB / 8);
        std::ofstream out(folder / "random.bin", std::ios::binary);
        for (int mib = 0; mib < 96; ++mib) {
            for (auto& word : words) word = random();
            out.write(reinterpret_cast<const char*>(words.data()), static_cast<std::streamsize>(MiB));
        }
        ASSERT_TRUE(out.good());
    }
    const fs::path log = folder / "log.txt";
    const pid_t pid = Start(
        {"create", "-q", "-p", "x", "--threads", "64", Arg(folder / "out.vna"), Arg(folder / "random.bin")},
        log);
    int status = 0;
    rusage usage{};
    ASSERT_EQ(wait4(pid, &status, 0, &usage), pid);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << Text(log);
    const long peakMiB = usage.ru_maxrss / 1024; // reported in KiB
    EXPECT_LT(peakMiB, 96) << "peak resident memory of vnarc create --threads 64";
}

// True once the process has a file below folder open (the archive being written).
bool IsWritingInto(pid_t pid, const fs::path& folder) {
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator("/proc/" + std::to_string(pid) + "/fd", ec)) {
        const fs::path target = fs::read_symlink(entry.path(), ec);
        if (!ec && target.string().rfind(folder.string() + "/", 0) == 0 && target.filename() != "big.bin")
            return true;
    }
    return false;
}

bool WaitUntilWriting(pid_t pid, const fs::path& folder) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!IsWritingInto(pid, folder) && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    return IsWritingInto(pid, folder);
}

// A sparse gigabyte, stored and encrypted: many seconds of work, next to no disk space.
void WriteBigSparseFile(const fs::path& path) {
    std::ofstream(path).put('x');
    fs::resize_file(path, 1024 * MiB);
}

TEST(Binary, APasswordGivenWithPIsGoneFromTheProcessListWhileItWorks) {
    TestFolder folder;
    WriteBigSparseFile(folder / "big.bin");
    const fs::path log = folder.path().parent_path() / (folder.path().filename().string() + ".log");
    const pid_t pid = Start(
        {"create", "--store", "-p", "Tajne-Heslo", Arg(folder / "out.vna"), Arg(folder / "big.bin")}, log);
    ASSERT_TRUE(WaitUntilWriting(pid, folder.path()));
    std::ifstream in("/proc/" + std::to_string(pid) + "/cmdline", std::ios::binary);
    const std::string commandLine((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    kill(pid, SIGINT);
    EXPECT_EQ(Wait(pid), 1);
    fs::remove(log);
    EXPECT_NE(commandLine.find("out.vna"), std::string::npos);
    EXPECT_EQ(commandLine.find("Tajne"), std::string::npos) << commandLine;
}

TEST(Binary, InterruptTerminationOrKillMidwayLeavesNothing) {
    // SIGKILL gives the tool no chance to clean up: only a file without a name leaves nothing.
    for (const int signal : {SIGINT, SIGTERM, SIGKILL}) {
        SCOPED_TRACE(signal);
        TestFolder folder;
        WriteBigSparseFile(folder / "big.bin");
        const auto before = Snapshot(folder.path());
        const fs::path log = folder.path().parent_path() / (folder.path().filename().string() + ".log");
        const pid_t pid =
            Start({"create", "--store", "-p", "x", Arg(folder / "out.vna"), Arg(folder / "big.bin")}, log);
        ASSERT_TRUE(WaitUntilWriting(pid, folder.path()));
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        kill(pid, signal);
        if (signal == SIGKILL) {
            EXPECT_EQ(Wait(pid), 128 + SIGKILL);
        } else {
            EXPECT_EQ(Wait(pid), 1);
            EXPECT_EQ(Text(log), "vnarc: cancelled\n");
        }
        fs::remove(log);
        EXPECT_EQ(Snapshot(folder.path()), before);
    }
}

} // namespace
} // namespace archivertest

#endif
