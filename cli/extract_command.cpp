/*
 * Runs the extract command. It rejects contradictory options, derives an overwrite mode and the
 * job's unattended answers, then opens the archive through ArchiveSession. With -c it decodes each
 * chosen file to standard output and checks each one's size and CRC itself. Otherwise it creates
 * the destination folder, runs the job's extract, prints the failures that were ignored and a
 * summary, and turns any failure into exit status 1. The JobQuestions fields are set before the
 * session is opened, because the job's callbacks read them for each existing file and each error.
 */
#include "cli/extract_command.h"

#include "archive/destination_paths.h"
#include "cli/archive_session.h"
#include "cli/entry_format.h"
#include "cli/entry_selection.h"
#include "cli/result_text.h"
#include "cli/password_source.h"
#include "cli/terminal_text.h"

namespace {

// A function-local static built on the first call, so the pointer that ExtractCommandSpec stores
// stays valid for the whole program.
const std::vector<OptionSpec>& ExtractOptions() {
    static const std::vector<OptionSpec> options = {
        PasswordOption(),
        PasswordFileOption(),
        {"output", 'o', "DIR", "extract into DIR (default: the current folder); created if missing"},
        {"overwrite", 0, nullptr, "replace existing files without asking"},
        {"skip", 0, nullptr, "keep existing files without asking"},
        {"keep-going", 0, nullptr,
         "after a file that fails, go on with the next (default without a terminal)"},
        {"stop-on-error", 0, nullptr, "stop at the first file that fails"},
        {"stdout", 'c', nullptr, "write the files' contents to standard output, nothing else there"},
        ExcludeEntriesOption(),
    };
    return options;
}

constexpr const char* kDescription =
    "Extracts every file and folder of ARCHIVE (a standalone archive or a self-extracting .exe)\n"
    "into DIR, restoring their times and attributes. Missing folders are created.\n"
    "\n"
    "Existing files: --overwrite replaces them, --skip keeps them; otherwise each one is asked\n"
    "about when standard input is a terminal (yes, yes to all, no, no to all), and kept when it\n"
    "is not. A file that fails (damaged, or not writable) is reported with its reason and\n"
    "removed, and extraction goes on with the next one when there is no terminal or with\n"
    "--keep-going; on a terminal it asks abort, retry or ignore; --stop-on-error stops at the\n"
    "first. The summary counts the files extracted, kept and failed; -q prints only failures.\n"
    "Questions show the product's own (Czech) texts. Everything is printed in UTF-8; on Windows a\n"
    "console is written in UTF-16, so names and texts show exactly whatever its code page.\n"
    "\n"
    "With -c (--stdout) the contents of the chosen files go to standard output, in archive\n"
    "order, and nothing is written to disk; messages go to standard error. Sizes and CRCs are\n"
    "checked as usual: a damaged file gives exit status 1.\n"
    "\n"
    "The password comes from -p, else --password-file (its first line), else the environment\n"
    "variable VNARC_PASSWORD, else a prompt (not shown) when standard input is a terminal, else\n"
    "it is empty. Ctrl+C cancels; the file being written is removed.\n"
    "\n"
    "Exit status: 0 success, 1 failure (also when a file failed and extraction went on), 2 usage\n"
    "error.\n";

// extract --stdout: the chosen files' contents, in archive order, to standard output.
int ExtractToStandardOutput(ArchiveSession& session, const ParsedOptions& parsed, CliContext& context) {
    CliJob& job = session.Job();
    std::uint64_t failed = 0;
    // Goes through the sources in archive order. Null entries, folders and entries marked skipped
    // give no output.
    for (const ArchiveEntry* entry : *session.Settings().sources) {
        if (entry == nullptr || entry->IsFolder() || entry->IsSkipped()) continue;
        const EntryHeader& header = entry->record.header;
        // Passes context.out as the destination of the decoded bytes. The result carries the
        // result code, the decoded size and the CRC used by the checks below.
        const EntryDecodeResult decoded = job.DecodeEntry(*entry, &context.out);
        // A cancel ends the command at once. Any other failure is only counted, and the loop goes
        // on with the next file.
        if (decoded.code == ResultAborted) return session.Fail(ResultAborted);
        std::string problem;
        // Each file gets one reason, in this order: a decode error, then a size mismatch, then a
        // CRC mismatch. The CRC is compared only when the header's kEntryCrcValid flag is set.
        // Example: fileSize 1000 but 900 bytes decoded gives "archive is damaged (not the 1000
        // bytes stored)".
        if (decoded.code != 0)
            problem = ResultMessage(decoded.code, parsed.verbose);
        else if (decoded.exceededDeclaredSize || decoded.size != header.fileSize)
            problem = "archive is damaged (not the " + std::to_string(std::uint64_t{header.fileSize}) +
                      " bytes stored)";
        else if ((header.entryFlags & kEntryCrcValid) != 0 && decoded.crc != header.crc)
            problem = ResultMessage(ErrCrc, parsed.verbose);
        if (problem.empty()) continue;
        ++failed;
        // Goes to the error stream, so standard output holds nothing but file contents.
        context.err << "vnarc: " << DisplayName(header) << ": " << problem << "\n";
    }
    // Flushes all contents before the status is returned.
    context.out.flush();
    // Example: two damaged files give the failure text "2 files damaged", which then passes
    // through Finish.
    if (failed != 0)
        return session.Finish(
            session.Fail(std::to_string(failed) + (failed == 1 ? " file" : " files") + " damaged"));
    return session.Finish(kExitSuccess);
}

int RunExtract(const ParsedOptions& parsed, CliContext& context) {
    const CommandSpec& self = *FindCommand("extract");
    // Each conflicting pair is rejected as a usage error before anything is opened.
    if (parsed.Has("overwrite") && parsed.Has("skip"))
        return CommandUsageError(context, self, "give either --overwrite or --skip, not both");
    if (parsed.Has("keep-going") && parsed.Has("stop-on-error"))
        return CommandUsageError(context, self, "give either --keep-going or --stop-on-error, not both");
    if (parsed.Has("output") && parsed.Value("output").empty())
        return CommandUsageError(context, self, "--output needs a folder");
    if (parsed.Has("stdout") && parsed.Has("output"))
        return CommandUsageError(context, self, "give either --stdout or --output, not both");

    // --overwrite wins. --skip, or a standard input that is not a terminal, keeps existing files.
    // Only a terminal with neither option asks about each file.
    OverwriteMode mode = OverwriteMode::Ask;
    if (parsed.Has("overwrite"))
        mode = OverwriteMode::OverwriteAll;
    else if (parsed.Has("skip") || !context.stdinIsTerminal)
        mode = OverwriteMode::SkipExisting;
    const std::uint64_t options = kOptionCreateFolders | OptionBitsOf(mode);
    const std::string destination = parsed.Has("output") ? parsed.Value("output") : std::string(".");

    ArchiveSession session(self, parsed, context, !parsed.Has("stdout"));
    JobQuestions& questions = session.Questions();
    questions.interactive = context.stdinIsTerminal;
    // Example: piped input with no flags sets keepGoing true. A terminal with no flags sets it
    // false, and askOnError is then true, so the user is asked about each error.
    questions.keepGoing =
        parsed.Has("keep-going") || (!context.stdinIsTerminal && !parsed.Has("stop-on-error"));
    // With --keep-going the user is never asked about errors; AnswerJobQuestion answers Ignore
    // instead.
    questions.askOnError = !parsed.Has("keep-going");
    if (parsed.Has("stdout")) {
        // -c opens with no options and no destination, so no folder is created.
        const int status = session.Open(0, "");
        return status != kExitSuccess ? status : ExtractToStandardOutput(session, parsed, context);
    }
    int status = session.Open(options, destination);
    if (status != kExitSuccess) return status;

    // Created at any depth, as the main dialog does before the job; only now, so that a wrong
    // password leaves nothing behind.
    char folder[MAX_PATH + 1] = {};
    // Converts the destination as the session resolved it back to the ANSI code page, at most
    // MAX_PATH bytes.
    WideCharToMultiByte(CP_ACP, 0, session.Settings().destination, -1, folder, MAX_PATH, nullptr, nullptr);
    if (EnsureFolder(folder) != 0)
        return session.Fail("cannot create or write the folder '" + destination + "'");

    // During the job, each error question not answered with Retry adds an entry to
    // questions.failures.
    const int result = session.Job().extract();
    session.Progress().Done();
    const auto& failures = questions.failures;
    // Only ignored failures are printed here. A failure that ended the job is named in the Fail
    // message below.
    for (const auto& failure : failures)
        if (failure.ignored) context.err << "vnarc: " << failure.path << ": " << FailureText(failure) << "\n";
    if (result != 0) {
        // An error question that was not answered with Retry or Ignore ended the job: name it.
        if (!failures.empty() && !failures.back().ignored)
            return session.Fail(failures.back().path + ": " + FailureText(failures.back()));
        // ErrFailed with failedFolder set means a folder on the way could not be made.
        // FolderFailureText tells whether a file stands in its place.
        if (result == ErrFailed && session.Job().failedFolder[0] != 0)
            return session.Fail(FolderFailureText(session.Job().failedFolder, questions.paths));
        return session.Fail(result);
    }
    // files counts entries that are neither folders nor skipped. kept is the job's count of
    // existing files it left alone.
    std::uint64_t files = 0;
    for (const ArchiveEntry* entry : *session.Settings().sources)
        if (entry != nullptr && !entry->IsSkipped() && !entry->IsFolder()) ++files;
    const std::uint64_t kept = session.Job().keptFiles;
    // Clamped at zero. Example: 10 files with 3 kept gives 7 extracted.
    const std::uint64_t extracted = files - std::min(files, kept);
    if (!parsed.quiet)
        context.out << session.ArchiveName() << ": " << extracted << " extracted, " << kept << " kept, "
                    << failures.size() << " failed, into " << EscapeControls(destination) << "\n";
    // Any failure, even an ignored one, gives exit status 1 after the summary. Example: one
    // failure gives "1 file not extracted".
    if (!failures.empty())
        return session.Finish(session.Fail(std::to_string(failures.size()) +
                                           (failures.size() == 1 ? " file" : " files") + " not extracted"));
    return session.Finish(kExitSuccess);
}

} // namespace

CommandSpec ExtractCommandSpec() {
    return {"extract",
            "extract an archive or a self-extracting executable into a folder",
            "[OPTIONS] ARCHIVE [ENTRY...] [-o DIR | -c]",
            kDescription,
            &ExtractOptions(),
            RunExtract};
}
