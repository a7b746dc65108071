/*
 * Implements vnarc create. RunCreate checks the option combinations, converts the archive path and
 * inputs from UTF-8 to the ANSI code page, parses the numeric options, builds the exclusion filter
 * and the stub path, reads any --files-from lists, obtains the password and hands an
 * ArchiveRequest to WriteArchive. That result and the ArchiveSummary it fills decide the report
 * and the exit status: 2 for refused names, 1 for a failed write or unreadable inputs, else 0.
 * Once the password has been acquired, it is wiped on both paths that follow.
 */
#include "cli/create_command.h"

#include "archiver/archive_writer.h"
#include "archiver/code_page.h"
#include "archiver/wipe_string.h"
#include "cli/entry_selection.h"
#include "cli/input_list.h"
#include "cli/password_source.h"
#include "cli/progress_bar.h"
#include "cli/stub_location.h"
#include "cli/terminal_text.h"
#include "cli/text_encoding.h"
#include "pipeline/cancel_signal.h"

namespace {

// Built once; the CommandSpec keeps a pointer to this vector, and CommandHelp scans it for
// "password" and "exclude".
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
        {"files-from", 'T', "FILE",
         "also archive the inputs named in FILE, one per line ('-': standard input)"},
        {"null", 0, nullptr, "the names in --files-from end in NUL, not in a line end"},
        {"exclude", 'x', "PATTERN", "leave out the inputs PATTERN chooses (repeatable; see above)"},
        {"strict", 0, nullptr, "write nothing when an input cannot be read"},
        {"code-page", 0, "N", "the Windows code page that names must survive (default 1250; 65001: any)"},
    };
    return options;
}

// CommandHelp inserts the selection and password notes before "Exit status", so that paragraph
// must stay last.
constexpr const char* kDescription =
    "Writes ARCHIVE from the files and folders INPUT, folders with everything in them. Each input\n"
    "is stored under its own name, its contents below it. An INPUT that is a symbolic link is\n"
    "followed; links inside folders are skipped, as are pipes, sockets and devices. When nothing\n"
    "is left to archive, nothing is written and the exit status is 1. The archive is written to\n"
    "a temporary file beside it and appears only when complete; on Linux that file has no name\n"
    "at all until then (where the file system allows), so even a killed run leaves nothing\n"
    "behind.\n"
    "\n"
    "--files-from FILE adds the inputs named in FILE (one per line; with --null, each ending in\n"
    "a NUL byte) to the INPUT operands; '-' reads the list from standard input. Names are read as\n"
    "on the command line; a list that begins with a UTF-8 byte-order mark is UTF-8.\n"
    "\n"
    "--exclude PATTERN leaves out every file and folder (with all it holds) whose path in the\n"
    "archive, path below its INPUT or own name matches PATTERN: equal to it, below a folder it\n"
    "names, or as a wildcard ('*' any run of characters, '/' included; '?' one character). '/'\n"
    "and '\\' are the same; case does not matter, as on Windows.\n"
    "\n"
    "An input that cannot be read (no permission, a folder that cannot be listed, a file gone\n"
    "before it was read) is named in a warning and left out; the archive is still written and\n"
    "the exit status is 1. With --strict nothing is written then. A file whose reading fails\n"
    "part way writes nothing either.\n"
    "\n"
    "Names are checked before anything is written: the extractor writes them through the ANSI\n"
    "code page of the Windows machine it runs on, given by --code-page (default 1250, Central\n"
    "European; 1252 is Western; 65001 allows any name). When a name has a character that code\n"
    "page lacks, every such name is listed and nothing is written (exit status 2).\n"
    "\n"
    "The password comes from -p, else --password-file (its first line), else the environment\n"
    "variable VNARC_PASSWORD, else a prompt (asked twice, not shown) when standard input is a\n"
    "terminal. Without any of them nothing is written: an empty password must be given as such\n"
    "(-p ''). At most 256 characters. The dialog of a self-extractor (--sfx) reads the password\n"
    "in the code page of --code-page, so there a password with other characters is refused\n"
    "(exit status 2); a plain archive takes any password.\n"
    "\n"
    "Exit status: 0 success, 1 failure (also when an input was left out as unreadable), 2 usage\n"
    "error, names or an --sfx password that the code page lacks.\n";

bool ParseLevel(const std::string& text, int& level) {
    // Exactly one digit is accepted, so "09" and "10" are refused.
    if (text.size() != 1 || text[0] < '0' || text[0] > '9') return false;
    level = text[0] - '0';
    return true;
}

bool ParseThreads(const std::string& text, unsigned& threads) {
    // At most two digits are allowed, which keeps stoul from overflowing; "0" and anything above
    // 64 fail the range check.
    if (text.empty() || text.size() > 2 || text.find_first_not_of("0123456789") != std::string::npos)
        return false;
    threads = static_cast<unsigned>(std::stoul(text));
    return threads >= 1 && threads <= 64;
}

bool ParseCodePage(const std::string& text, UINT& codePage) {
    // Five digits bound the value before stoul, and the range check then keeps it within UINT code
    // page numbers 1 to 65535.
    if (text.empty() || text.size() > 5 || text.find_first_not_of("0123456789") != std::string::npos)
        return false;
    const unsigned long value = std::stoul(text);
    if (value == 0 || value > 65535) return false;
    codePage = static_cast<UINT>(value);
    // A well-formed number still fails when this system cannot convert that code page.
    return CodePageAvailable(codePage);
}

// The paths an input is matched by: its stored name, the part below its INPUT and its own name.
bool ExcludedByAny(EntrySelection& selection, const WideString& storedName) {
    // The exclusion selection has no operands, so Selects is false only when an exclude pattern
    // matches.
    const std::u16string name(storedName.begin(), storedName.end());
    if (!selection.Selects(name)) return true;
    const std::size_t first = name.find(u'\\');
    if (first == std::u16string::npos) return false;
    const std::size_t last = name.rfind(u'\\');
    // For "photos\2023\a.jpg" the patterns are also tried against "2023\a.jpg" and "a.jpg"; a name
    // without a backslash is tested only once.
    return !selection.Selects(name.substr(first + 1)) || !selection.Selects(name.substr(last + 1));
}

std::string ByteCount(std::uint64_t bytes) {
    // Gives "1 byte" but "0 bytes" and "2 bytes".
    return std::to_string(bytes) + (bytes == 1 ? " byte" : " bytes");
}

int RunCreate(const ParsedOptions& parsed, CliContext& context) {
    const CommandSpec* self = FindCommand("create");
    const bool listed = parsed.Has("files-from");
    // The combination checks come before any conversion or reading, so a usage error never starts
    // work.
    if (parsed.operands.empty()) return CommandUsageError(context, *self, "missing ARCHIVE and INPUT");
    if (parsed.operands.size() < 2 && !listed) return CommandUsageError(context, *self, "missing INPUT");
    if (parsed.Has("null") && !listed) return CommandUsageError(context, *self, "--null needs --files-from");
    if (parsed.Has("password") && parsed.Has("password-file"))
        return CommandUsageError(context, *self, "give either -p or --password-file, not both");
    if (parsed.Has("stub") && !parsed.Has("sfx"))
        return CommandUsageError(context, *self, "--stub needs --sfx");
    if (parsed.Has("level") && parsed.Has("store"))
        return CommandUsageError(context, *self, "--level and --store exclude each other");

    // The archiver takes paths in the ANSI code page and speaks it.
    ArchiveRequest request;
    // Operand 0 is the archive, so the inputs get one slot per remaining operand; with only
    // --files-from this is zero.
    request.inputs.resize(parsed.operands.size() - 1);
    for (std::size_t i = 0; i < parsed.operands.size(); ++i) {
        // A name that the ANSI code page cannot hold exactly ends the command as a failure, not a
        // usage error.
        const Status converted =
            Utf8ToAnsiExactly(parsed.operands[i], i == 0 ? request.archivePath : request.inputs[i - 1]);
        if (!converted.ok()) return CommandFailure(context, converted);
    }
    request.compress = !parsed.Has("store");
    request.encrypt = !parsed.Has("no-encrypt");
    if (parsed.Has("level") && !ParseLevel(parsed.Value("level"), request.level))
        return CommandUsageError(context, *self, "--level needs a number from 0 to 9");
    if (parsed.Has("threads") && !ParseThreads(parsed.Value("threads"), request.threads))
        return CommandUsageError(context, *self, "--threads needs a number from 1 to 64");
    // Without --code-page the product's default is used; ParseCodePage overwrites it only when it
    // succeeds.
    request.codePage = kProductCodePage;
    if (parsed.Has("code-page") && !ParseCodePage(parsed.Value("code-page"), request.codePage))
        return CommandUsageError(context, *self,
                                 "--code-page needs the number of a code page this system knows "
#ifndef _WIN32
                                 "(here 1250, 1252 or 65001)"
#else
                                 "(for example 1250, 1252 or 65001)"
#endif
        );
    request.strict = parsed.Has("strict");
    std::vector<std::string> excludes;
    // Every --exclude given counts, in the order typed.
    for (const auto& [name, value] : parsed.given)
        if (name == "exclude") excludes.push_back(value);
    EntrySelection exclusions({}, excludes);
    if (!excludes.empty())
        request.excluded = [&exclusions](const WideString& storedName) {
            return ExcludedByAny(exclusions, storedName);
        };

    if (parsed.Has("sfx")) {
        std::string stubPath = parsed.Value("stub");
        // An explicit --stub is taken as given; only without it is the default stub searched next
        // to the tool.
        Status found = stubPath.empty() ? FindDefaultStub(context.toolFolder, stubPath) : Status::Ok();
        if (found.ok()) found = Utf8ToAnsiExactly(stubPath, request.stubPath);
        if (!found.ok()) return CommandFailure(context, found);
    }
    // --files-from may be repeated, and each list adds to the inputs after the operands.
    for (const auto& [name, value] : parsed.given) {
        if (name != "files-from") continue;
        // The context can supply its own standard input reader; otherwise the process's standard
        // input is read.
        const auto& readInput = context.readStandardInput ? context.readStandardInput : ReadStandardInput;
        const Status listed = ReadInputList(value, parsed.Has("null"), readInput, request.inputs);
        if (!listed.ok()) return CommandFailure(context, listed);
    }
    // This catches a run whose only inputs came from lists that turned out empty.
    if (request.inputs.empty()) {
        context.err << "vnarc: nothing to archive: the list names no input\n";
        return kExitFailure;
    }
    // Without a source the archive would quietly get the empty password.
    if (!HasPasswordSource(parsed, context))
        return CommandUsageError(
            context, *self,
            "no password: give --password-file FILE, VNARC_PASSWORD or -p (-p '' for an empty "
            "one), or run on a terminal to be asked");
    // The password is acquired only after every other check has passed, so a prompt never comes
    // before a usage error.
    if (const Status acquired = AcquirePassword(parsed, context, true, request.password); !acquired.ok())
        return CommandFailure(context, acquired);

    // Its dialog converts what is typed through the code page: other characters cannot be typed.
    if (parsed.Has("sfx") && !RepresentableInCodePage(request.password, request.codePage)) {
        WipeString(request.password);
        context.err << "vnarc: the password has characters that Windows code page " << request.codePage
                    << " lacks, and the self-extractor's dialog reads the password in that code page:"
                       " no one could type it there; choose another password (or --code-page, or"
                       " make a plain archive)\n";
        return kExitUsage;
    }
    // Without a cancel signal in the context, a signal built on a null handle stands in for it.
    CancelSignal noCancel(nullptr);
    // Progress is drawn only on a terminal standard error, and never with the quiet flag.
    ProgressReporter reporter(context.err, context.stderrIsTerminal && !parsed.quiet);
    ArchiveSummary summary;
    const Status written =
        WriteArchive(request, context.cancel != nullptr ? *context.cancel : noCancel, &reporter, &summary);
    // The password is wiped right after writing, whether the write succeeded or not.
    WipeString(request.password);
    reporter.Done();
    if (!written.ok()) {
        // Only the list of refused names has lines of its own (its names are escaped already).
        context.err << "vnarc: " << EscapeControls(AnsiToUtf8(written.message()), summary.namesRefused)
                    << "\n";
        // Refused names count as a usage error (2), as the help states; any other failure gives 1.
        return summary.namesRefused ? kExitUsage : kExitFailure;
    }
    if (!parsed.quiet)
        context.out << EscapeControls(parsed.operands[0]) << ": " << summary.files
                    << (summary.files == 1 ? " file, " : " files, ") << summary.folders
                    << (summary.folders == 1 ? " folder, " : " folders, ") << ByteCount(summary.totalFileSize)
                    << " stored in " << ByteCount(summary.archiveSize) << "\n";
    // The archive was written, yet leaving inputs out still makes the exit status 1, after the
    // summary line.
    if (summary.unreadable != 0) {
        context.err << "vnarc: " << summary.unreadable << (summary.unreadable == 1 ? " input" : " inputs")
                    << " could not be read and left out\n";
        return kExitFailure;
    }
    return kExitSuccess;
}

} // namespace

CommandSpec CreateCommandSpec() {
    return {"create",
            "write an archive or a self-extracting executable",
            "[OPTIONS] ARCHIVE INPUT... (or ARCHIVE --files-from FILE)",
            kDescription,
            &CreateOptions(),
            RunCreate};
}
