/*
 * Reports whether standard input and standard error are terminals. It also reads a password-like
 * line with echo off, in a Windows console version and a POSIX termios version. Both versions read
 * one unit at a time into a SecureBlock capped at kLineLimit and check the cancel signal after
 * each read. Each restores the terminal mode it changed, drops a trailing CR and returns the line
 * as a WideString.
 */
#include "cli/terminal.h"

#include "common/secure_block.h"
#include "archiver/wipe_string.h"
#include "pipeline/cancel_signal.h"

#include <cstdio>

#ifdef _WIN32
#include "win32_platform.h"
#else
#include <cerrno>
#include <termios.h>
#include <unistd.h>
#endif

namespace {

constexpr std::size_t kLineLimit = 1024; // units or bytes; more cannot be a valid password anyway

bool Cancelled(CancelSignal* cancel) {
    // A null cancel means the read cannot be cancelled.
    return cancel != nullptr && cancel->CheckCancel() != 0;
}

} // namespace

#ifdef _WIN32

namespace {
bool IsConsole(DWORD which) {
    DWORD mode = 0;
    // GetConsoleMode succeeds only on a console handle, so a redirected file or pipe counts as not
    // a terminal.
    return GetConsoleMode(GetStdHandle(which), &mode) != 0;
}
} // namespace

bool StdinIsTerminal() {
    return IsConsole(STD_INPUT_HANDLE);
}

bool StderrIsTerminal() {
    return IsConsole(STD_ERROR_HANDLE);
}

bool ReadSecretLine(const char* prompt, WideString& line, CancelSignal* cancel) {
    // The old contents are wiped first, so a failed read leaves no earlier secret in line.
    WipeString(line);
    std::fputs(prompt, stderr);
    std::fflush(stderr);
    const HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
    DWORD mode = 0;
    // Without a console (redirected input) this version reads nothing and fails.
    if (!GetConsoleMode(input, &mode)) return false;
    // Echo is turned off but line input is kept, so the console still edits the line and returns
    // it on Enter; processed input lets Ctrl+C reach the handler.
    SetConsoleMode(input, (mode & ~ENABLE_ECHO_INPUT) | ENABLE_LINE_INPUT | ENABLE_PROCESSED_INPUT);
    // Read wide: the console's own code page is not the ANSI one.
    SecureBlock buffer(kLineLimit * sizeof(wchar_t));
    auto* units = reinterpret_cast<wchar_t*>(buffer.Data());
    DWORD length = 0;
    bool ok = buffer.Valid();
    while (ok && length < kLineLimit) {
        DWORD got = 0;
        // One unit is read per call so each can be checked for newline and cancel; end of input
        // (got != 1) ends the read as a failure.
        ok = ReadConsoleW(input, units + length, 1, &got, nullptr) != 0 && got == 1 && !Cancelled(cancel);
        if (!ok || units[length] == L'\n') break;
        ++length;
    }
    SetConsoleMode(input, mode);
    // With echo off, Enter did not move the cursor, so this newline ends the prompt's line.
    std::fputs("\n", stderr);
    if (!ok) return false;
    // Line-mode console input ends with CR LF: the LF stopped the loop and the CR is dropped here.
    if (length > 0 && units[length - 1] == L'\r') --length;
    line.assign(units, length);
    return true;
}

#else

bool StdinIsTerminal() {
    return isatty(STDIN_FILENO) == 1;
}

bool StderrIsTerminal() {
    return isatty(STDERR_FILENO) == 1;
}

bool ReadSecretLine(const char* prompt, WideString& line, CancelSignal* cancel) {
    WipeString(line);
    std::fputs(prompt, stderr);
    std::fflush(stderr);
    termios saved{};
    // When stdin is not a terminal (piped input), the mode is left alone and the line is read as
    // it comes.
    const bool haveTerminal = tcgetattr(STDIN_FILENO, &saved) == 0;
    if (haveTerminal) {
        termios quiet = saved;
        quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
        // ECHONL still echoes the newline while echo is off, so the terminal moves past the prompt
        // by itself.
        quiet.c_lflag |= ECHONL;
        tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet);
    }
    SecureBlock buffer(kLineLimit);
    auto* bytes = reinterpret_cast<char*>(buffer.Data());
    std::size_t length = 0;
    bool ok = buffer.Valid();
    while (ok && length < kLineLimit) {
        char c = 0;
        const ssize_t got = read(STDIN_FILENO, &c, 1);
        // A signal interrupts the read (the handler is installed without SA_RESTART).
        if (got < 0 && errno == EINTR && !Cancelled(cancel)) continue;
        // End of input (0 bytes), or any error other than an uncancelled EINTR, ends the read as a
        // failure.
        ok = got == 1 && !Cancelled(cancel);
        if (!ok || c == '\n') break;
        bytes[length++] = c;
    }
    if (haveTerminal) tcsetattr(STDIN_FILENO, TCSAFLUSH, &saved);
    // A newline is added only where ECHONL did not print one: with no terminal, or when the line
    // never ended.
    if (!haveTerminal || !ok) std::fputs("\n", stderr);
    if (!ok) return false;
    if (length > 0 && bytes[length - 1] == '\r') --length;
    // The bytes are converted as ANSI-code-page text; text that is not valid fails here.
    return AnsiToWide(bytes, length, line);
}

#endif
