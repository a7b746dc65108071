// vnarc.exe as a user starts it: a UTF-16 command line and output to a pipe. Letters outside the
// ANSI code page (1250 under the test's Wine) in the password and Czech names must arrive exact,
// and what comes out of the pipe is UTF-8.
#ifdef _WIN32

#include "support/archiver_test_util.h"
#include "cli/vnarc.h"

#include <gtest/gtest.h>

#include <sstream>

namespace archivertest {
namespace {

struct ChildResult {
    DWORD status = 0xFFFFFFFF;
    std::string out, err;
};

// The built vnarc.exe (its path from the build, a Linux path: drive Z: under Wine).
std::wstring ToolPath() {
    std::wstring path = fs::path(VN_VNARC_PATH).wstring();
    if (!path.empty() && path[0] == L'/') path = L"Z:" + path;
    for (wchar_t& c : path)
        if (c == L'/') c = L'\\';
    return path;
}

std::string ReadAll(HANDLE pipe) {
    std::string text;
    char buffer[4096];
    DWORD got = 0;
    while (ReadFile(pipe, buffer, sizeof buffer, &got, nullptr) && got > 0) text.append(buffer, got);
    return text;
}

ChildResult RunTool(const std::vector<std::wstring>& args) {
    std::wstring line = L"\"" + ToolPath() + L"\"";
    for (const std::wstring& arg : args) line += L" \"" + arg + L"\""; // none holds a quote
    SECURITY_ATTRIBUTES inheritable{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    HANDLE outRead = nullptr, outWrite = nullptr, errRead = nullptr, errWrite = nullptr;
    ChildResult result;
    if (!CreatePipe(&outRead, &outWrite, &inheritable, 0) ||
        !CreatePipe(&errRead, &errWrite, &inheritable, 0))
        return result;
    SetHandleInformation(outRead, HANDLE_FLAG_INHERIT, 0);
    SetHandleInformation(errRead, HANDLE_FLAG_INHERIT, 0);
    const HANDLE input = CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &inheritable,
                                     OPEN_EXISTING, 0, nullptr);
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = input;
    startup.hStdOutput = outWrite;
    startup.hStdError = errWrite;
    PROCESS_INFORMATION process{};
    const bool started = CreateProcessW(nullptr, line.data(), nullptr, nullptr, TRUE, CREATE_NO_WINDOW,
                                        nullptr, nullptr, &startup, &process);
    CloseHandle(outWrite);
    CloseHandle(errWrite);
    if (input != INVALID_HANDLE_VALUE) CloseHandle(input);
    if (started) {
        result.out = ReadAll(outRead);
        result.err = ReadAll(errRead);
        WaitForSingleObject(process.hProcess, INFINITE);
        GetExitCodeProcess(process.hProcess, &result.status);
        CloseHandle(process.hThread);
        CloseHandle(process.hProcess);
    }
    CloseHandle(outRead);
    CloseHandle(errRead);
    return result;
}

class VnarcExe : public ::testing::Test {
protected:
    void SetUp() override {
        fs::create_directories(folder / "in/sub");
        content[100] = '\n'; // text mode would add a '\r' before it
        content[200] = '\r';
        content[201] = '\n';
        WriteBytes(folder / U8("in/sub/žluťoučký kůň.txt"), content);
        // Created in-process from UTF-8 words, as on Linux.
        std::ostringstream out, err;
        CliContext context(out, err);
        context.getEnvironment = [](const char*) { return std::optional<std::string>(); };
        ASSERT_EQ(
            RunVnarc({"create", "-q", "-p", "пароль", Arg(folder / "a.vna"), Arg(folder / "in")}, context), 0)
            << err.str();
    }

    std::wstring Path(const char* name) const { return (folder / U8(name)).wstring(); }

    TestFolder folder;
    std::vector<std::uint8_t> content = Pattern(5000, 7);
};

TEST_F(VnarcExe, ACyrillicPasswordAndCzechNamesArriveExactAndLeaveAsUtf8) {
    ASSERT_EQ(GetACP(), 1250u) << "run under scripts/wine-env.sh";
    const ChildResult listed = RunTool({L"list", L"-q", L"-p", L"пароль", Path("a.vna")});
    ASSERT_EQ(listed.status, 0u) << listed.err;
    EXPECT_NE(listed.out.find("in/sub/žluťoučký kůň.txt"), std::string::npos) << listed.out;

    // Contents pass through the pipe byte for byte (no line ends added before a '\n').
    const ChildResult contents = RunTool({L"extract", L"-c", L"-p", L"пароль", Path("a.vna")});
    ASSERT_EQ(contents.status, 0u) << contents.err;
    EXPECT_TRUE(contents.out == std::string(content.begin(), content.end()));

    // What the ANSI command line made of it ("??????") is another password.
    const ChildResult wrong = RunTool({L"list", L"-p", L"??????", Path("a.vna")});
    EXPECT_EQ(wrong.status, 1u);
    EXPECT_NE(wrong.err.find("wrong password"), std::string::npos) << wrong.err;

    // The password from the wide environment; into a folder with a Czech name.
    SetEnvironmentVariableW(L"VNARC_PASSWORD", L"пароль");
    const ChildResult extracted = RunTool({L"extract", Path("a.vna"), L"-o", Path("výstup")});
    SetEnvironmentVariableW(L"VNARC_PASSWORD", nullptr);
    ASSERT_EQ(extracted.status, 0u) << extracted.err;
    EXPECT_EQ(ReadBytes(folder / U8("výstup/in/sub/žluťoučký kůň.txt")), content);
    EXPECT_NE(extracted.out.find("1 extracted, 0 kept, 0 failed, into " + Arg(folder.path()) + "\\výstup\n"),
              std::string::npos)
        << extracted.out;
}

TEST_F(VnarcExe, ANameTheAnsiCodePageCannotWriteIsRefusedByName) {
    ASSERT_EQ(GetACP(), 1250u) << "run under scripts/wine-env.sh";
    const struct {
        const char* name;
        std::vector<std::wstring> args;
        std::string named;
    } cases[] = {
        {"destination",
         {L"extract", L"-p", L"пароль", Path("a.vna"), L"-o", Path("вывод")},
         Arg(folder.path()) + "\\вывод"},
        {"archive", {L"list", L"-p", L"пароль", Path("архив.vna")}, Arg(folder.path()) + "\\архив.vna"},
        {"password file",
         {L"list", L"--password-file", Path("пароль.txt"), Path("a.vna")},
         Arg(folder.path()) + "\\пароль.txt"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const ChildResult result = RunTool(c.args);
        EXPECT_EQ(result.status, 1u);
        EXPECT_NE(result.err.find("'" + c.named + "': the name cannot be written in the ANSI code page 1250"),
                  std::string::npos)
            << result.err;
    }
    EXPECT_FALSE(fs::exists(folder / U8("вывод")));
}

} // namespace
} // namespace archivertest

#endif
