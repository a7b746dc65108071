#include "cli/create_command.h"

#include "archiver/archive_writer.h"
#include "archiver/wipe_string.h"
#include "cli/password_source.h"
#include "cli/progress_bar.h"
#include "cli/stub_location.h"
#include "cli/terminal_text.h"
#include "cli/text_encoding.h"
#include "pipeline/cancel_signal.h"

namespace {

const std::vector<OptionSpec>& CreateOptions() {
    static const std::vector<OptionSpec> options = {
        PasswordOption(),
        PasswordFileOption(),
        {"sfx", 0, nullptr, "write a self-extracting executable (name it .exe)"},
        {"stub", 0, "FILE",
         "the extractor stub for --sfx (default: vnsfx.exe beside vnarc, else in ../share/vnarc/)"},
        {"store", 0, nullptr, "store the files without compression"},
        {"level", 0, "N", "compression level 0-9 (default 9)"},
        {"no-encrypt", 0, nullptr, "do not encrypt (the password is still checked on extraction)"},
        {"threads", 0, "N", "compress on N threads, 1-64 (default: one per core)"},
    };
    return options;
}

constexpr const char* kDescription =
    "Writes ARCHIVE from the files and folders INPUT, folders with everything in them. Each input\n"
    "is stored under its own name, its contents below it. An INPUT that is a symbolic link is\n"
    "followed; links inside folders are skipped, as are pipes, sockets and devices. When nothing\n"
    "is left to archive, nothing is written and the exit status is 1. The archive is written to\n"
    "a temporary file beside it and appears only when complete; on Linux that file has no name\n"
    "at all until then (where the file system allows), so even a killed run leaves nothing\n"
    "behind.\n"
    "\n"
    "The password comes from -p, else --password-file (its first line), else the environment\n"
    "variable VNARC_PASSWORD, else a prompt (asked twice, not shown) when standard input is a\n"
    "terminal. Without any of them nothing is written: an empty password must be given as such\n"
    "(-p ''). At most 256 characters.\n"
    "\n"
    "Exit status: 0 success, 1 failure, 2 usage error.\n";

bool ParseLevel(const std::string& text, int& level) {
    if (text.size() != 1 || text[0] < '0' || text[0] > '9') return false;
    level = text[0] - '0';
    return true;
}

bool ParseThreads(const std::string& text, unsigned& threads) {
    if (text.empty() || text.size() > 2 || text.find_first_not_of("0123456789") != std::string::npos)
        return false;
    threads = static_cast<unsigned>(std::stoul(text));
    return threads >= 1 && threads <= 64;
}

std::string ByteCount(std::uint64_t bytes) {
    return std::to_string(bytes) + (bytes == 1 ? " byte" : " bytes");
}

int RunCreate(const ParsedOptions& parsed, CliContext& context) {
    const CommandSpec* self = FindCommand("create");
    if (parsed.operands.empty()) return CommandUsageError(context, *self, "missing ARCHIVE and INPUT");
    if (parsed.operands.size() < 2) return CommandUsageError(context, *self, "missing INPUT");
    if (parsed.Has("password") && parsed.Has("password-file"))
        return CommandUsageError(context, *self, "give either -p or --password-file, not both");
    if (parsed.Has("stub") && !parsed.Has("sfx"))
        return CommandUsageError(context, *self, "--stub needs --sfx");
    if (parsed.Has("level") && parsed.Has("store"))
        return CommandUsageError(context, *self, "--level and --store exclude each other");

    // The archiver takes paths in the ANSI code page and speaks it.
    std::string error;
    ArchiveRequest request;
    request.inputs.resize(parsed.operands.size() - 1);
    for (std::size_t i = 0; i < parsed.operands.size(); ++i) {
        if (!Utf8ToAnsiExactly(parsed.operands[i], i == 0 ? request.archivePath : request.inputs[i - 1],
                               error)) {
            context.err << "vnarc: " << EscapeControls(error) << "\n";
            return kExitFailure;
        }
    }
    request.compress = !parsed.Has("store");
    request.encrypt = !parsed.Has("no-encrypt");
    if (parsed.Has("level") && !ParseLevel(parsed.Value("level"), request.level))
        return CommandUsageError(context, *self, "--level needs a number from 0 to 9");
    if (parsed.Has("threads") && !ParseThreads(parsed.Value("threads"), request.threads))
        return CommandUsageError(context, *self, "--threads needs a number from 1 to 64");

    if (parsed.Has("sfx")) {
        std::string stubPath = parsed.Value("stub");
        if ((stubPath.empty() && !FindDefaultStub(context.toolFolder, stubPath, error)) ||
            !Utf8ToAnsiExactly(stubPath, request.stubPath, error)) {
            context.err << "vnarc: " << EscapeControls(error) << "\n";
            return kExitFailure;
        }
    }
    // Without a source the archive would quietly get the empty password.
    if (!HasPasswordSource(parsed, context))
        return CommandUsageError(
            context, *self,
            "no password: give --password-file FILE, VNARC_PASSWORD or -p (-p '' for an empty "
            "one), or run on a terminal to be asked");
    if (!AcquirePassword(parsed, context, true, request.password, error)) {
        context.err << "vnarc: " << EscapeControls(error) << "\n";
        return kExitFailure;
    }

    CancelSignal noCancel(nullptr);
    ProgressReporter reporter(context.err, context.stderrIsTerminal && !parsed.quiet);
    ArchiveSummary summary;
    error =
        WriteArchive(request, context.cancel != nullptr ? *context.cancel : noCancel, &reporter, &summary);
    WipeString(request.password);
    reporter.Done();
    if (!error.empty()) {
        context.err << "vnarc: " << EscapeControls(AnsiToUtf8(error)) << "\n";
        return kExitFailure;
    }
    if (!parsed.quiet)
        context.out << EscapeControls(parsed.operands[0]) << ": " << summary.files
                    << (summary.files == 1 ? " file, " : " files, ") << summary.folders
                    << (summary.folders == 1 ? " folder, " : " folders, ") << ByteCount(summary.totalFileSize)
                    << " stored in " << ByteCount(summary.archiveSize) << "\n";
    return kExitSuccess;
}

} // namespace

CommandSpec CreateCommandSpec() {
    return {"create",
            "write an archive or a self-extracting executable",
            "[OPTIONS] ARCHIVE INPUT...",
            kDescription,
            &CreateOptions(),
            RunCreate};
}
