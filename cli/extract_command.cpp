#include "cli/extract_command.h"

#include "archive/destination_paths.h"
#include "cli/archive_session.h"
#include "cli/password_source.h"
#include "cli/terminal_text.h"

namespace {

const std::vector<OptionSpec>& ExtractOptions() {
    static const std::vector<OptionSpec> options = {
        PasswordOption(),
        PasswordFileOption(),
        {"output", 'o', "DIR", "extract into DIR (default: the current folder); created if missing"},
        {"overwrite", 0, nullptr, "replace existing files without asking"},
        {"skip", 0, nullptr, "keep existing files without asking"},
    };
    return options;
}

constexpr const char* kDescription =
    "Extracts every file and folder of ARCHIVE (a standalone archive or a self-extracting .exe)\n"
    "into DIR, restoring their times and attributes. Missing folders are created.\n"
    "\n"
    "Existing files: --overwrite replaces them, --skip keeps them; otherwise each one is asked\n"
    "about when standard input is a terminal (yes, yes to all, no, no to all), and kept when it\n"
    "is not. An error on one file asks abort, retry or ignore on a terminal, and aborts when\n"
    "there is none. Questions show the product's own (Czech) texts; on Windows they are printed\n"
    "in the ANSI code page, names in UTF-8.\n"
    "\n"
    "The password comes from -p, else --password-file (its first line), else the environment\n"
    "variable VNARC_PASSWORD, else a prompt (not shown) when standard input is a terminal, else\n"
    "it is empty. Ctrl+C cancels; the file being written is removed.\n"
    "\n"
    "Exit status: 0 success, 1 failure (also when a file was ignored after an error), 2 usage error.\n";

int RunExtract(const ParsedOptions& parsed, CliContext& context) {
    const CommandSpec& self = *FindCommand("extract");
    if (parsed.Has("overwrite") && parsed.Has("skip"))
        return CommandUsageError(context, self, "give either --overwrite or --skip, not both");
    if (parsed.Has("output") && parsed.Value("output").empty())
        return CommandUsageError(context, self, "--output needs a folder");

    OverwriteMode mode = OverwriteMode::Ask;
    if (parsed.Has("overwrite"))
        mode = OverwriteMode::OverwriteAll;
    else if (parsed.Has("skip") || !context.stdinIsTerminal)
        mode = OverwriteMode::SkipExisting;
    const std::uint64_t options = kOptionCreateFolders | OptionBitsOf(mode);
    const std::string destination = parsed.Has("output") ? parsed.Value("output") : std::string(".");

    ArchiveSession session(self, parsed, context);
    session.Questions().interactive = context.stdinIsTerminal;
    int status = session.Open(options, destination);
    if (status != kExitSuccess) return status;

    // Created at any depth, as the main dialog does before the job; only now, so that a wrong
    // password leaves nothing behind.
    char folder[MAX_PATH + 1] = {};
    WideCharToMultiByte(CP_ACP, 0, session.Settings().destination, -1, folder, MAX_PATH, nullptr, nullptr);
    if (EnsureFolder(folder) != 0)
        return session.Fail("cannot create or write the folder '" + destination + "'");

    const int result = session.Job().extract();
    session.Progress().Done();
    const auto& failures = session.Questions().failures;
    if (result != 0) {
        // An error question that was not answered with Retry or Ignore ended the job: name it.
        if (!failures.empty() && !failures.back().ignored)
            return session.Fail(failures.back().path + ": " + FailureText(failures.back()));
        if (result == ErrFailed && session.Job().failedFolder[0] != 0)
            return session.Fail(FolderFailureText(session.Job().failedFolder, session.Questions().paths));
        return session.Fail(result);
    }
    if (!failures.empty()) {
        for (const auto& failure : failures)
            context.err << "vnarc: " << failure.path << ": " << FailureText(failure) << " (ignored)\n";
        return session.Fail(std::to_string(failures.size()) + (failures.size() == 1 ? " file" : " files") +
                            " not extracted");
    }
    if (!parsed.quiet) {
        std::uint64_t files = 0, folders = 0;
        for (const ArchiveEntry* entry : *session.Settings().sources)
            if (entry != nullptr && !entry->IsSkipped()) ++(entry->IsFolder() ? folders : files);
        context.out << session.ArchiveName() << ": " << files << (files == 1 ? " file, " : " files, ")
                    << folders << (folders == 1 ? " folder" : " folders") << " extracted into "
                    << EscapeAnsiControls(destination) << "\n";
    }
    return kExitSuccess;
}

} // namespace

CommandSpec ExtractCommandSpec() {
    return {"extract",
            "extract an archive or a self-extracting executable into a folder",
            "[OPTIONS] ARCHIVE [-o DIR]",
            kDescription,
            &ExtractOptions(),
            RunExtract};
}
