// What list, test and extract share: the ARCHIVE operand and the password, the extraction job
// with its callbacks (progress bar, terminal questions, Ctrl+C), prepare with a one-line message
// when it fails, and finish.
#pragma once

#include "settings/archive_settings.h"
#include "cli/cli_job.h"
#include "cli/command_table.h"
#include "cli/host_kind.h"
#include "cli/job_questions.h"
#include "cli/progress_bar.h"

#include <memory>
#include <string>
#include <vector>

class ArchiveSession {
public:
    // progressBar: draw the bar on standard error (when it is a terminal and -q was not given).
    ArchiveSession(const CommandSpec& command, const ParsedOptions& parsed, CliContext& context,
                   bool progressBar = true);
    // Finishes the job (closing the archive) and releases its event.
    ~ArchiveSession();
    ArchiveSession(const ArchiveSession&) = delete;
    ArchiveSession& operator=(const ArchiveSession&) = delete;

    // Checks the operands (ARCHIVE, then entries to select) and the password options, converts the archive's
    // path and destination (folder, or "" for none), reads the password and runs prepare with
    // options. kExitSuccess when the catalogue is read; otherwise the message is written and
    // the exit status returned.
    int Open(std::uint64_t options, const std::string& destination);

    // The status of a command whose work is done: failure when an operand selected nothing
    // (each such operand is named on standard error), else status.
    int Finish(int status);

    // "vnarc: ARCHIVE: message" (with " (code N)" under --verbose); returns kExitFailure.
    int Fail(ResultCode code);
    int Fail(const std::string& message);

    CliJob& Job() { return *job; }
    ArchiveSettings& Settings() { return *settings; }
    ProgressReporter& Progress() { return reporter; }
    JobQuestions& Questions() { return questions; }
    const std::string& ArchiveName() const { return archiveName; }

private:
    // Marks the entries that the operands after ARCHIVE and the -x patterns leave out as
    // skipped, and gives the job the stored size of what is left as its progress total.
    void SelectEntries();
    // Fail for a failed prepare: a file that holds no readable archive is named for what it is.
    int FailToOpen(ResultCode code);
    // What a file that holds no readable archive is instead; code: what the job reported (0
    // before it ran).
    static std::string HostProblem(HostKind kind, const std::string& reason, ResultCode code);

    const CommandSpec& command;
    const ParsedOptions& parsed;
    CliContext& context;
    std::string archiveName;
    std::string hostPath;      // ANSI, as the job opens it
    std::string typedHostPath; // ANSI, as typed
    HANDLE cancelEvent = nullptr;
    std::unique_ptr<ArchiveSettings> settings;
    std::unique_ptr<CliJob> job; // after settings: it borrows them
    ProgressReporter reporter;
    JobQuestions questions;
    std::vector<std::string> unmatched; // operands that selected no entry
};
