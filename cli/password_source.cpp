#include "cli/password_source.h"

#include "settings/archive_settings.h"
#include "common/secure_block.h"
#include "archiver/system_error_text.h"
#include "archiver/wipe_string.h"
#include "cli/text_encoding.h"
#include "pipeline/cancel_signal.h"

namespace {

// A first line longer than this cannot be a password of at most 256 characters.
constexpr std::uint32_t kPasswordFileReadLimit = 4096;

bool ReadPasswordFile(const std::string& path, WideString& password, std::string& error) {
    std::string ansiPath;
    if (!Utf8ToAnsiExactly(path, ansiPath, error)) {
        error = "cannot read the password file: " + error;
        return false;
    }
    const HANDLE file = CreateFileA(ansiPath.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        error =
            "cannot read the password file '" + path + "': " + AnsiToUtf8(SystemErrorText(GetLastError()));
        return false;
    }
    SecureBlock text(kPasswordFileReadLimit);
    DWORD length = 0;
    bool ok = text.Valid();
    while (ok && length < kPasswordFileReadLimit) {
        DWORD got = 0;
        ok = ReadFile(file, text.Data() + length, kPasswordFileReadLimit - length, &got, nullptr) != 0;
        if (!ok)
            error = "cannot read the password file '" + path +
                    "': " + AnsiToUtf8(SystemErrorText(GetLastError()));
        if (got == 0) break;
        length += got;
    }
    CloseHandle(file);
    if (!ok) return false;
    const char* line = reinterpret_cast<const char*>(text.Data());
    bool utf8Only = false;
    if (length >= 3 && text.Data()[0] == 0xEF && text.Data()[1] == 0xBB && text.Data()[2] == 0xBF) {
        line += 3; // a UTF-8 byte-order mark says how the file is encoded
        length -= 3;
        utf8Only = true;
    }
    std::size_t end = 0;
    while (end < length && line[end] != '\n') ++end;
    if (end == length && length == kPasswordFileReadLimit) {
        error = "the password is longer than 256 characters";
        return false;
    }
    if (end > 0 && line[end - 1] == '\r') --end;
    // Without the mark: UTF-8 when it is valid UTF-8 (text in a Windows code page with letters
    // beyond ASCII rarely is), else the ANSI code page.
    if (!AnsiToWide(line, end, password, CP_UTF8) && (utf8Only || !AnsiToWide(line, end, password, CP_ACP))) {
        error = "the password in '" + path + "' is not valid text";
        return false;
    }
    return true;
}

bool Prompt(CliContext& context, bool confirm, WideString& password, std::string& error) {
    const auto cancelled = [&] { return context.cancel != nullptr && context.cancel->CheckCancel() != 0; };
    if (!context.readSecret || !context.readSecret("Password: ", password)) {
        error = cancelled() ? "cancelled" : "no password was read";
        return false;
    }
    if (!confirm) return true;
    WideString again;
    const bool read = context.readSecret("Repeat password: ", again);
    const bool same = read && again == password;
    WipeString(again);
    if (!read)
        error = cancelled() ? "cancelled" : "no password was read";
    else if (!same)
        error = "the passwords do not match";
    return same;
}

} // namespace

OptionSpec PasswordOption() {
    return {"password", 'p', "PASSWORD", "the password (other users can see it: see above)"};
}

OptionSpec PasswordFileOption() {
    return {"password-file", 0, "FILE", "read the password from the first line of FILE (UTF-8 or ANSI)"};
}

bool HasPasswordSource(const ParsedOptions& parsed, CliContext& context) {
    if (parsed.Has("password") || parsed.Has("password-file") || context.stdinIsTerminal) return true;
    auto variable = context.getEnvironment ? context.getEnvironment(kPasswordVariable) : std::nullopt;
    if (!variable) return false;
    WipeString(*variable);
    return true;
}

bool AcquirePassword(const ParsedOptions& parsed, CliContext& context, bool confirm, WideString& password,
                     std::string& error) {
    WipeString(password);
    bool ok = true;
    if (parsed.Has("password")) {
        std::string text = parsed.Value("password");
        ok = Utf8ToWide(text, password);
        WipeString(text);
        if (!ok) error = "the password is not valid text";
    } else if (parsed.Has("password-file")) {
        ok = ReadPasswordFile(parsed.Value("password-file"), password, error);
    } else if (auto variable =
                   context.getEnvironment ? context.getEnvironment(kPasswordVariable) : std::nullopt) {
        ok = Utf8ToWide(*variable, password);
        WipeString(*variable);
        if (!ok) error = std::string("the password in ") + kPasswordVariable + " is not valid text";
    } else if (context.stdinIsTerminal) {
        ok = Prompt(context, confirm, password, error);
    }
    if (ok && password.size() > kPasswordMaxUnits) {
        error = "the password is longer than 256 characters";
        ok = false;
    }
    if (!ok) WipeString(password);
    return ok;
}
