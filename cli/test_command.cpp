/*
 * Implements the test command. It opens the archive through ArchiveSession and decodes each
 * selected file with the job. For each file it checks the decoded size, and the stored CRC when
 * the entry's flags say there is one, then prints an OK or FAILED line. A cancel stops the run at
 * once; otherwise every file is tried and the counts decide the closing line and exit status.
 * TestCommandSpec bundles the name, help text, options and RunTest for the command table.
 */
#include "cli/test_command.h"

#include "common/archive_entry.h"
#include "cli/archive_session.h"
#include "cli/entry_format.h"
#include "cli/entry_selection.h"
#include "cli/password_source.h"
#include "cli/result_text.h"
#include "cli/terminal_text.h"

namespace {

const std::vector<OptionSpec>& TestOptions() {
    // The list is built once on first use; the spec stores its address, so a function-local static
    // keeps that address valid for every call.
    static const std::vector<OptionSpec> options = {PasswordOption(), PasswordFileOption(),
                                                    ExcludeEntriesOption()};
    return options;
}

constexpr const char* kDescription =
    "Decodes (decrypts and decompresses) every file of ARCHIVE (a standalone archive or a\n"
    "self-extracting .exe) without writing anything, and compares its size and, where the archive\n"
    "holds one, its CRC-32. Prints \"OK\" or \"FAILED\" with the reason for each file; with -q only\n"
    "the failures.\n"
    "\n"
    "The password comes from -p, else --password-file (its first line), else the environment\n"
    "variable VNARC_PASSWORD, else a prompt (not shown) when standard input is a terminal, else\n"
    "it is empty.\n"
    "\n"
    "Exit status: 0 every file is intact, 1 failure (a damaged file, wrong password...), 2 usage\n"
    "error.\n";

// Success when the decoded stream matches the entry, else what is wrong: the job's code, or
// ErrData for a stream of another size.
Status CheckEntry(CliJob& job, const ArchiveEntry& entry, bool verbose) {
    const EntryHeader& header = entry.record.header;
    const EntryDecodeResult decoded = job.DecodeEntry(entry);
    // A decode failure keeps the job's own code, so RunTest can tell a cancel (ResultAborted) from
    // a damaged file.
    if (decoded.code != 0) return Status::Error(decoded.code, ResultMessage(decoded.code, verbose));
    const std::uint64_t expected = header.fileSize;
    // An overrun is checked first so it gets its own message rather than a plain size mismatch.
    if (decoded.exceededDeclaredSize)
        return Status::Error(ErrData, "archive is damaged (decodes to more than the " +
                                          std::to_string(expected) + " bytes stored)");
    if (decoded.size != expected)
        return Status::Error(ErrData, "archive is damaged (" + std::to_string(decoded.size) +
                                          " bytes decoded, " + std::to_string(expected) + " expected)");
    // The CRC is compared only when kEntryCrcValid is set; otherwise size alone decides.
    if ((header.entryFlags & kEntryCrcValid) != 0 && decoded.crc != header.crc)
        return Status::Error(ErrCrc, ResultMessage(ErrCrc, verbose));
    return Status::Ok();
}

int RunTest(const ParsedOptions& parsed, CliContext& context) {
    // The result lines are the progress: a bar between them would only break them up.
    ArchiveSession session(*FindCommand("test"), parsed, context, false);
    const int status = session.Open(0, "");
    if (status != kExitSuccess) return status;
    CliJob& job = session.Job();
    job.SetTotal(session.Settings().trailerCopy.totalStoredSize);

    std::uint64_t tested = 0, failed = 0;
    for (const ArchiveEntry* entry : *session.Settings().sources) {
        // Folders, null entries and skipped entries are neither tested nor counted.
        if (entry == nullptr || entry->IsFolder() || entry->IsSkipped()) continue;
        const Status checked = CheckEntry(job, *entry, parsed.verbose);
        // A cancel ends the command at once, with no line for this file and no summary.
        if (checked.code() == ResultAborted) return session.Fail(ResultAborted);
        ++tested;
        if (!checked.ok()) {
            ++failed;
            // FAILED lines print even with -q, so quiet output lists only the failures.
            context.out << "FAILED  " << DisplayName(entry->record.header) << ": " << checked.message()
                        << "\n";
        } else if (!parsed.quiet) {
            context.out << "OK      " << DisplayName(entry->record.header) << "\n";
        }
    }
    if (failed != 0)
        return session.Finish(session.Fail(std::to_string(failed) + " of " + std::to_string(tested) +
                                           (tested == 1 ? " file" : " files") + " failed the test"));
    if (!parsed.quiet)
        context.out << EscapeControls(session.ArchiveName()) << ": " << tested
                    << (tested == 1 ? " file" : " files") << " tested, all intact\n";
    return session.Finish(kExitSuccess);
}

} // namespace

// The fields are, in order: name, summary, usage operands, long description, option list and run
// function.
CommandSpec TestCommandSpec() {
    return {"test",
            "check every file of an archive without writing it",
            "[OPTIONS] ARCHIVE",
            kDescription,
            &TestOptions(),
            RunTest};
}
