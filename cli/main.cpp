// vnarc: the command-line archiver.
#include "cli/console_output.h"
#include "cli/interrupt_signal.h"
#include "cli/job_questions.h"
#include "cli/stub_location.h"
#include "cli/terminal.h"
#include "cli/text_encoding.h"
#include "cli/vnarc.h"
#include "common/secure_memory.h"

#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <iostream>
#include <optional>

#ifdef _WIN32
#include <shellapi.h>
#endif

namespace {

std::optional<std::string> EnvironmentValue(const char* name) {
#ifdef _WIN32
    // The wide environment: the ANSI one holds only what the ANSI code page can write.
    WideString wideName;
    if (!AnsiToWide(name, std::strlen(name), wideName, CP_UTF8)) return std::nullopt;
    const wchar_t* value = _wgetenv(reinterpret_cast<const wchar_t*>(wideName.c_str()));
    if (value == nullptr) return std::nullopt;
    return WideToUtf8(reinterpret_cast<const WCHAR*>(value), std::wcslen(value));
#else
    const char* value = std::getenv(name);
    if (value == nullptr) return std::nullopt;
    return std::string(value);
#endif
}

#ifdef _WIN32
// The C runtime's copy of a password given with -p (its argv, in the ANSI code page) is wiped
// too: where it is when the runtime split the line into as many words, else every word.
void WipeRuntimeWord(int argc, char** argv, bool sameSplit, std::size_t word, std::size_t offset) {
    for (int i = 1; i < argc; ++i) {
        if (sameSplit && static_cast<std::size_t>(i) != word) continue;
        const std::size_t length = std::strlen(argv[i]);
        const std::size_t from = sameSplit ? offset : 0;
        if (from < length) WipeBytes(argv[i] + from, length - from);
    }
}
#endif

int RunProcessCommandLine(int argc, char** argv, CliContext& context) {
#ifdef _WIN32
    // The UTF-16 command line: the C runtime's argv holds only what the ANSI code page can write.
    int count = 0;
    LPWSTR* words = CommandLineToArgvW(GetCommandLineW(), &count);
    if (words != nullptr) {
        const int status = RunVnarc(count, reinterpret_cast<WCHAR**>(words), context,
                                    [argc, argv, count](std::size_t word, std::size_t offset) {
                                        WipeRuntimeWord(argc, argv, argc == count, word, offset);
                                    });
        LocalFree(words);
        return status;
    }
#endif
    return RunVnarc(argc, argv, context);
}

} // namespace

int main(int argc, char** argv) {
#ifdef _WIN32
    // The tool's text is UTF-8: a console gets it as UTF-16, a pipe or file as it is.
    StandardHandleBuffer outBuffer(GetStdHandle(STD_OUTPUT_HANDLE));
    StandardHandleBuffer errBuffer(GetStdHandle(STD_ERROR_HANDLE));
    std::streambuf* const runtimeOut = std::cout.rdbuf(&outBuffer);
    std::streambuf* const runtimeErr = std::cerr.rdbuf(&errBuffer);
#endif
    InstallInterruptHandlers();
    InterruptSignal interrupt;
    CliContext context(std::cout, std::cerr);
    context.getEnvironment = EnvironmentValue;
    context.stdinIsTerminal = StdinIsTerminal();
    context.stderrIsTerminal = StderrIsTerminal();
    context.readSecret = [&interrupt](const char* prompt, WideString& line) {
        return ReadSecretLine(prompt, line, &interrupt);
    };
    context.readLine = ReadAnswerLine;
    context.cancel = &interrupt;
    context.toolFolder = RunningToolFolder();
    const int status = RunProcessCommandLine(argc, argv, context);
    std::cout.flush();
    std::cerr.flush();
#ifdef _WIN32
    std::cout.rdbuf(runtimeOut);
    std::cerr.rdbuf(runtimeErr);
#endif
    // A console handler waiting after the console was closed may now let the process end.
    SignalCleanupDone();
    return status;
}
