#include "cli/archive_session.h"

#include "settings/service_registry.h"
#include "common/archive_entry.h"
#include "archiver/system_error_text.h"
#include "archiver/wipe_string.h"
#include "cli/job_path.h"
#include "cli/password_source.h"
#include "cli/result_text.h"
#include "cli/terminal_text.h"
#include "crypto/cipher_table.h"
#include "crypto/service_start.h"

#include <cstring>

ArchiveSession::ArchiveSession(const CommandSpec& command, const ParsedOptions& parsed, CliContext& context,
                               bool progressBar)
    : command(command), parsed(parsed), context(context),
      reporter(context.err, progressBar && context.stderrIsTerminal && !parsed.quiet) {
    questions.context = &context;
    questions.progress = &reporter;
}

ArchiveSession::~ArchiveSession() {
    if (job != nullptr) {
        job->progressUser = nullptr; // the bar has ended; finish's last report is not drawn
        job->finish(0);
    }
    job.reset();
    settings.reset();
    if (cancelEvent != nullptr) CloseHandle(cancelEvent);
}

int ArchiveSession::Open(std::uint64_t options, const std::string& destination) {
    if (parsed.operands.empty()) return CommandUsageError(context, command, "missing ARCHIVE");
    if (parsed.operands.size() > 1)
        return CommandUsageError(context, command, "unexpected operand '" + parsed.operands[1] + "'");
    if (parsed.Has("password") && parsed.Has("password-file"))
        return CommandUsageError(context, command, "give either -p or --password-file, not both");
    archiveName = parsed.operands[0];

    std::string error;
    WideString archivePath, destinationPath;
    if (!ToJobPath(archiveName, false, archivePath, error) ||
        (!destination.empty() && !ToJobPath(destination, true, destinationPath, error))) {
        context.err << "vnarc: " << EscapeAnsiControls(error) << "\n";
        return kExitFailure;
    }
    char ansi[MAX_PATH + 1] = {};
    WideCharToMultiByte(CP_ACP, 0, archivePath.c_str(), -1, ansi, MAX_PATH, nullptr, nullptr);
    hostPath = ansi;

    settings = std::make_unique<ArchiveSettings>(true, false);
    WideString password;
    if (!AcquirePassword(parsed, context, false, password, error)) {
        context.err << "vnarc: " << EscapeAnsiControls(error) << "\n";
        return kExitFailure;
    }
    settings->SetPassword(password.c_str());
    WipeString(password);
    settings->options = options;
    std::memcpy(settings->destination, destinationPath.c_str(), destinationPath.size() * sizeof(WCHAR));
    settings->sources->Append(new ArchiveEntry(archivePath.c_str()));

    // The job's cancel flag is a manual-reset event; CliJob raises it when Ctrl+C raised the
    // tool's flag, which is all a signal handler may touch.
    cancelEvent = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    if (cancelEvent == nullptr) return Fail(ErrFailed);
    // The program's start-up fills the two service tables; the tool does the same once: the
    // decrypt stage finds its cipher there, and the overwrite question its texts.
    const int tableResult =
        g_serviceRegistry.textTable.loadText != nullptr ? EnsureCipherTable() : initializeServices();
    if (tableResult != 0) return Fail(tableResult);
    job = std::make_unique<CliJob>(cancelEvent, settings.get(), context.cancel);
    job->SetCallbacks(ReportJobProgress, &reporter, AnswerJobQuestion, &questions);
    questions.job = job.get();
    const int result = job->prepare();
    return result == 0 ? kExitSuccess : Fail(result);
}

int ArchiveSession::Fail(ResultCode code) {
    if (code == ErrFailed && !hostPath.empty()) {
        const std::string diagnosis = DiagnoseFailed();
        if (!diagnosis.empty()) return Fail(diagnosis + " (code " + std::to_string(code) + ")");
    }
    return Fail(ResultTextWithCode(code));
}

int ArchiveSession::Fail(const std::string& message) {
    reporter.Done();
    context.err << "vnarc: " << EscapeAnsiControls(archiveName + ": " + message) << "\n";
    return kExitFailure;
}

std::string ArchiveSession::DiagnoseFailed() const {
    // The job says only that it failed; the usual reasons are a missing file and a file that
    // is no archive at all.
    const HANDLE file = CreateFileA(hostPath.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                    nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return "cannot open: " + SystemErrorText(GetLastError());
    ArchiveMagic magic = {};
    DWORD read = 0;
    const bool haveMagic = ReadFile(file, &magic, sizeof magic, &read, nullptr) && read == sizeof magic &&
                           std::memcmp(magic.words, kArchiveMagicWords, sizeof magic.words) == 0;
    CloseHandle(file);
    const std::size_t dot = hostPath.find_last_of(".\\");
    const bool isExe =
        dot != std::string::npos && hostPath[dot] == '.' && lstrcmpiA(hostPath.c_str() + dot, ".exe") == 0;
    return !isExe && !haveMagic ? ResultText(ErrNotArchive) : std::string();
}
