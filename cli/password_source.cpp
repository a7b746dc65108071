/*
 * Turns the chosen source into a UTF-16 password. AcquirePassword tries -p, --password-file,
 * VNARC_PASSWORD and then the terminal prompt, and uses only the first one present. With none of
 * them it succeeds and leaves the password empty. Intermediate copies (the option's text, the
 * variable's value, the repeated prompt entry) are wiped with WipeString once used. The output is
 * wiped on entry and again on any failure. HasPasswordSource tests the same sources without
 * converting anything.
 */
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

// "cannot read the password file": the system's reason for the last error.
Status PasswordFileError(const std::string& path) {
    // The code is read first, before building the message could make another call that changes the
    // last error.
    const DWORD code = GetLastError();
    return Status::Error(ErrRead, "cannot read the password file '" + path +
                                      "': " + AnsiToUtf8(SystemErrorText(code)));
}

// The UTF-8 path is converted to the ANSI code page for CreateFileA, and a failed conversion is
// reported with the same "cannot read" prefix.
Status ReadPasswordFile(const std::string& path, WideString& password) {
    std::string ansiPath;
    if (const Status converted = Utf8ToAnsiExactly(path, ansiPath); !converted.ok())
        return converted.Prefixed("cannot read the password file: ");
    const HANDLE file = CreateFileA(ansiPath.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return PasswordFileError(path);
    SecureBlock text(kPasswordFileReadLimit);
    DWORD length = 0;
    Status status = text.Valid() ? Status::Ok() : Status::OutOfMemory();
    // ReadFile may return fewer bytes than asked, so reading loops until end of file (got 0), an
    // error, or 4096 bytes in the buffer.
    while (status.ok() && length < kPasswordFileReadLimit) {
        DWORD got = 0;
        if (!ReadFile(file, text.Data() + length, kPasswordFileReadLimit - length, &got, nullptr))
            status = PasswordFileError(path);
        if (got == 0) break;
        length += got;
    }
    // The handle is closed on both success and error, before the status is looked at.
    CloseHandle(file);
    if (!status.ok()) return status;
    const char* line = reinterpret_cast<const char*>(text.Data());
    bool utf8Only = false;
    if (length >= 3 && text.Data()[0] == 0xEF && text.Data()[1] == 0xBB && text.Data()[2] == 0xBF) {
        line += 3; // a UTF-8 byte-order mark says how the file is encoded
        length -= 3;
        utf8Only = true;
    }
    std::size_t end = 0;
    while (end < length && line[end] != '\n') ++end;
    // A full buffer with no newline means the first line may go on past what was read, so it is
    // refused rather than cut short.
    if (end == length && length == kPasswordFileReadLimit)
        return Status::Failure("the password is longer than 256 characters");
    // A Windows line ending "\r\n" loses its '\r', so it does not become part of the password.
    if (end > 0 && line[end - 1] == '\r') --end;
    // Without the mark: UTF-8 when it is valid UTF-8 (text in a Windows code page with letters
    // beyond ASCII rarely is), else the ANSI code page.
    if (!AnsiToWide(line, end, password, CP_UTF8) && (utf8Only || !AnsiToWide(line, end, password, CP_ACP)))
        return Status::Failure("the password in '" + path + "' is not valid text");
    return Status::Ok();
}

Status Prompt(CliContext& context, bool confirm, WideString& password) {
    const auto notRead = [&] {
        const bool cancelled = context.cancel != nullptr && context.cancel->CheckCancel() != 0;
        return cancelled ? Status::Cancelled() : Status::Failure("no password was read");
    };
    // A missing reader and a failed read are treated alike; notRead tells a Ctrl+C (Cancelled)
    // apart from other failures by asking the cancel signal.
    if (!context.readSecret || !context.readSecret("Password: ", password)) return notRead();
    if (!confirm) return Status::Ok();
    WideString again;
    const bool read = context.readSecret("Repeat password: ", again);
    const bool same = read && again == password;
    // The second entry is wiped whether or not it matched; on failure the first stays in password
    // for AcquirePassword to wipe.
    WipeString(again);
    if (!read) return notRead();
    return same ? Status::Ok() : Status::Failure("the passwords do not match");
}

} // namespace

OptionSpec PasswordOption() {
    return {"password", 'p', "PASSWORD", "the password (other users can see it: see above)"};
}

OptionSpec PasswordFileOption() {
    return {"password-file", 0, "FILE", "read the password from the first line of FILE (UTF-8 or ANSI)"};
}

bool HasPasswordSource(const ParsedOptions& parsed, CliContext& context) {
    // A given option counts even with an empty value; the environment variable is fetched only to
    // test that it exists, and its copy is wiped at once.
    if (parsed.Has("password") || parsed.Has("password-file") || context.stdinIsTerminal) return true;
    auto variable = context.getEnvironment ? context.getEnvironment(kPasswordVariable) : std::nullopt;
    if (!variable) return false;
    WipeString(*variable);
    return true;
}

Status AcquirePassword(const ParsedOptions& parsed, CliContext& context, bool confirm, WideString& password) {
    // Whatever the caller's buffer held is wiped first, so an early return never leaves an older
    // password in it.
    WipeString(password);
    Status status;
    if (parsed.Has("password")) {
        std::string text = parsed.Value("password");
        if (!Utf8ToWide(text, password)) status = Status::Failure("the password is not valid text");
        WipeString(text);
    } else if (parsed.Has("password-file")) {
        status = ReadPasswordFile(parsed.Value("password-file"), password);
    } else if (auto variable =
                   context.getEnvironment ? context.getEnvironment(kPasswordVariable) : std::nullopt) {
        if (!Utf8ToWide(*variable, password))
            status =
                Status::Failure(std::string("the password in ") + kPasswordVariable + " is not valid text");
        WipeString(*variable);
    } else if (context.stdinIsTerminal) {
        status = Prompt(context, confirm, password);
    }
    // The length limit counts UTF-16 units and applies to every source, including the prompt.
    if (status.ok() && password.size() > kPasswordMaxUnits)
        status = Status::Failure("the password is longer than 256 characters");
    if (!status.ok()) WipeString(password);
    return status;
}
