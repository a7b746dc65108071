/*
 * Carries out what list, test and extract share. It checks the ARCHIVE operand and the password
 * options, converts the paths, builds the settings and the job, prepares the job, and then narrows
 * the entries. Open must succeed before Job or Settings are used. Finish adds the errors for
 * unmatched operands, and the destructor finishes the job before it releases the settings the job
 * borrows. Every failure goes through Fail, which ends the progress display and writes a single
 * line.
 */
#include "cli/archive_session.h"

#include "settings/service_registry.h"
#include "common/archive_entry.h"
#include "archiver/system_error_text.h"
#include "archiver/wipe_string.h"
#include "cli/entry_selection.h"
#include "cli/host_kind.h"
#include "cli/job_path.h"
#include "cli/password_source.h"
#include "cli/result_text.h"
#include "cli/terminal_text.h"
#include "cli/text_encoding.h"
#include "crypto/cipher_table.h"
#include "crypto/service_start.h"

#include <cstring>

// The bar is drawn only when the caller asks for it, standard error is a terminal, and -q was not
// given.
ArchiveSession::ArchiveSession(const CommandSpec& command, const ParsedOptions& parsed, CliContext& context,
                               bool progressBar)
    : command(command), parsed(parsed), context(context),
      reporter(context.err, progressBar && context.stderrIsTerminal && !parsed.quiet) {
    questions.context = &context;
    questions.progress = &reporter;
}

ArchiveSession::~ArchiveSession() {
    // job is non-null only if Open got as far as creating it, so a session that failed earlier has
    // nothing to finish.
    if (job != nullptr) {
        job->progressUser = nullptr; // the bar has ended; finish's last report is not drawn
        job->finish(0);
    }
    // The job is reset before the settings, because it still points at them.
    job.reset();
    settings.reset();
    if (cancelEvent != nullptr) CloseHandle(cancelEvent);
}

int ArchiveSession::Open(std::uint64_t options, const std::string& destination) {
    if (parsed.operands.empty()) return CommandUsageError(context, command, "missing ARCHIVE");
    if (parsed.Has("password") && parsed.Has("password-file"))
        return CommandUsageError(context, command, "give either -p or --password-file, not both");
    archiveName = parsed.operands[0];
    // The operand must convert to ANSI exactly. That typed form is what InspectHost examines, both
    // here and again after a failed prepare.
    if (const Status converted = Utf8ToAnsiExactly(archiveName, typedHostPath); !converted.ok())
        return CommandFailure(context, converted);
    // A folder or a pipe is named as such before the job would try (and a pipe block) on it.
    std::string reason;
    const HostKind kind = InspectHost(typedHostPath, reason);
    // A folder or a non-file is refused before any job exists. Unreadable, empty and other kinds
    // are left for prepare to report.
    if (kind == HostKind::Folder || kind == HostKind::NotAFile) return Fail(HostProblem(kind, reason, 0));

    WideString archivePath, destinationPath;
    Status converted = ToJobPath(archiveName, false, archivePath);
    if (converted.ok() && !destination.empty()) converted = ToJobPath(destination, true, destinationPath);
    if (!converted.ok()) return CommandFailure(context, converted);
    char ansi[MAX_PATH + 1] = {};
    // The buffer is zeroed and one character longer than the limit passed, so the result is always
    // terminated even when the path is cut at MAX_PATH.
    WideCharToMultiByte(CP_ACP, 0, archivePath.c_str(), -1, ansi, MAX_PATH, nullptr, nullptr);
    hostPath = ansi;
    if (!destination.empty()) {
        char ansiDestination[MAX_PATH + 1] = {};
        WideCharToMultiByte(CP_ACP, 0, destinationPath.c_str(), -1, ansiDestination, MAX_PATH, nullptr,
                            nullptr);
        questions.paths = PathDisplay(ansiDestination, destination);
    }

    settings = std::make_unique<ArchiveSettings>(true, false);
    WideString password;
    if (const Status acquired = AcquirePassword(parsed, context, false, password); !acquired.ok())
        return CommandFailure(context, acquired);
    settings->SetPassword(password.c_str());
    // The password is wiped as soon as the settings hold their copy, so it does not stay in this
    // function's string.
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
    if (result != 0) return FailToOpen(result);
    // Selection runs only after prepare, because the entries come from the catalogue that prepare
    // reads.
    SelectEntries();
    return kExitSuccess;
}

void ArchiveSession::SelectEntries() {
    std::vector<std::string> excludes;
    // Every --exclude given is kept, and each repeat adds another pattern.
    for (const auto& [name, value] : parsed.given)
        if (name == "exclude") excludes.push_back(value);
    EntrySelection chosen(std::vector<std::string>(parsed.operands.begin() + 1, parsed.operands.end()),
                          excludes);
    // When neither entry operands nor patterns narrow the set, no entry is skipped and the job
    // keeps its own progress total.
    if (!chosen.Narrows()) return;
    std::uint64_t storedTotal = 0;
    for (ArchiveEntry* entry : *settings->sources) {
        if (entry == nullptr) continue;
        const WCHAR* stored = entry->record.header.relativePath;
        std::u16string path;
        // The stored name is copied unit by unit and stops at the terminator or at
        // kRelativePathUnits, so a name that fills the field still ends.
        for (std::size_t i = 0; i < kRelativePathUnits && stored[i] != 0; ++i)
            path += static_cast<char16_t>(stored[i]);
        // Folders can be selected but add nothing to the total; only files add their stored size.
        if (!chosen.Selects(path))
            entry->MarkSkipped();
        else if (!entry->IsFolder())
            storedTotal += entry->record.header.storedSize;
    }
    // The progress counts what is extracted.
    job->storedTotal = storedTotal;
    unmatched = chosen.Unmatched();
}

int ArchiveSession::Finish(int status) {
    for (const std::string& operand : unmatched)
        context.err << "vnarc: " << EscapeControls(archiveName + ": '" + operand + "': no such entry")
                    << "\n";
    // Any unmatched operand turns the command's status into failure, even when the work itself
    // succeeded.
    return unmatched.empty() ? status : kExitFailure;
}

int ArchiveSession::Fail(ResultCode code) {
    return Fail(ResultMessage(code, parsed.verbose));
}

int ArchiveSession::FailToOpen(ResultCode code) {
    // These three codes mean no whole archive was found. The file is inspected again so the
    // message says what it is instead.
    if (code == ErrFailed || code == ErrNotArchive || code == ErrRead) {
        // The archive was not found in the file, or not whole: say what the file is instead.
        std::string reason;
        const std::string problem = HostProblem(InspectHost(typedHostPath, reason), reason, code);
        // When HostProblem returns no text, the message falls back to the one for the job's code.
        if (!problem.empty())
            return Fail(problem + (parsed.verbose ? " (code " + std::to_string(code) + ")" : ""));
    }
    return Fail(code);
}

int ArchiveSession::Fail(const std::string& message) {
    // The progress display is closed before the message line is written.
    reporter.Done();
    // Control characters in the archive name or the message are escaped before they reach standard
    // error.
    context.err << "vnarc: " << EscapeControls(archiveName + ": " + message) << "\n";
    return kExitFailure;
}

std::string ArchiveSession::HostProblem(HostKind kind, const std::string& reason, ResultCode code) {
    switch (kind) {
    case HostKind::Unreadable:
        return "cannot open: " + reason;
    case HostKind::Folder:
        return "is a folder, not an archive";
    case HostKind::NotAFile:
        return "is not a file (a pipe, socket or device): an archive is read from its end, so it must "
               "be a file";
    case HostKind::Empty:
        return "an empty file, not an archive";
    case HostKind::Standalone:
        return "archive is cut short or damaged (its end, which lists the entries, is missing)";
    case HostKind::Executable:
        // For a program file, ErrRead means an archive was found but its end is missing. Other
        // codes mean none was found.
        return code == ErrRead ? "archive is cut short (its end is missing)"
                               : "a program without an archive appended to it (or one cut short)";
    case HostKind::Other:
        return ResultText(ErrNotArchive);
    }
    return {};
}
