/*
 * Implements the list command. RunList opens the archive through ArchiveSession, which may fail
 * with its own exit status. It then either writes the one JSON document from ListingJson, or
 * writes a header, one line per entry and a total line. Each path ends through session.Finish.
 * ListCommandSpec joins the name, usage, help text, options and RunList into one CommandSpec.
 */
#include "cli/list_command.h"

#include "cli/archive_session.h"
#include "cli/entry_format.h"
#include "cli/entry_selection.h"
#include "cli/list_json.h"
#include "cli/password_source.h"
#include "cli/terminal_text.h"

#include <cstdio>

namespace {

// The vector is a function-local static, so the pointer that ListCommandSpec hands to CommandSpec
// stays valid for the whole run; -q, -v and -h are added by the option parser for every command.
const std::vector<OptionSpec>& ListOptions() {
    static const std::vector<OptionSpec> options = {
        PasswordOption(),
        PasswordFileOption(),
        ExcludeEntriesOption(),
        {"json", 0, nullptr, "print the listing as one JSON document"}};
    return options;
}

constexpr const char* kDescription =
    "Lists the entries of ARCHIVE (a standalone archive or a self-extracting .exe) after checking\n"
    "the password: type (d folder, - file), size, stored size, last-write time (UTC), attributes\n"
    "(Read-only, Hidden, System, Archive) and name, then a total line. With -q only the names.\n"
    "\n"
    "With --json, one JSON document and nothing else on standard output: \"archive\",\n"
    "\"compressed\", \"encrypted\" and \"entries\", each with \"path\" (UTF-8, '/' between\n"
    "folders), \"type\" (\"file\" or \"folder\"), \"size\", \"stored_size\", \"crc\" (null where\n"
    "the archive stores none), \"modified\" (ISO 8601, UTC) and \"attributes\" (Windows\n"
    "attribute bits: 1 read-only, 2 hidden, 4 system, 16 folder, 32 archive).\n"
    "\n"
    "The password comes from -p, else --password-file (its first line), else the environment\n"
    "variable VNARC_PASSWORD, else a prompt (not shown) when standard input is a terminal, else\n"
    "it is empty.\n"
    "\n"
    "Exit status: 0 success, 1 failure (wrong password, damaged archive...), 2 usage error.\n";

// Each archive flag bit picks one of two fixed phrases; for example, only the encrypted bit set
// gives "not compressed, encrypted".
std::string Flags(std::uint32_t archiveFlags) {
    std::string text;
    text += (archiveFlags & kArchiveCompressed) ? "compressed" : "not compressed";
    text += (archiveFlags & kArchiveEncrypted) ? ", encrypted" : ", not encrypted";
    return text;
}

int RunList(const ParsedOptions& parsed, CliContext& context) {
    ArchiveSession session(*FindCommand("list"), parsed, context);
    const int status = session.Open(0, "");
    // Any status other than success from opening becomes the exit status unchanged, and nothing is
    // written to standard output.
    if (status != kExitSuccess) return status;
    const ArchiveSettings& settings = session.Settings();
    // With --json nothing else goes to standard output, whatever -q says: no header, no entry
    // lines, no totals.
    if (parsed.Has("json")) {
        context.out << ListingJson(settings, session.ArchiveName());
        return session.Finish(kExitSuccess);
    }
    if (!parsed.quiet) {
        context.out << EscapeControls(session.ArchiveName()) << ": "
                    << Flags(settings.trailerCopy.archiveFlags) << "\n";
        char columns[96];
        // The header uses the same widths as each entry line: one type character, then two
        // right-aligned 12-wide numbers; snprintf cuts at 96 bytes rather than overflowing.
        std::snprintf(columns, sizeof columns, "T%12s %12s  %-19s  %-4s  %s\n", "Size", "Stored",
                      "Modified (UTC)", "Attr", "Name");
        context.out << columns;
    }
    std::uint64_t files = 0, folders = 0, size = 0, stored = 0;
    for (const ArchiveEntry* entry : *settings.sources) {
        // Null and skipped entries are neither shown nor counted, the same entries ListingJson
        // leaves out.
        if (entry == nullptr || entry->IsSkipped()) continue;
        const EntryHeader& header = entry->record.header;
        const std::string name = DisplayName(header);
        const std::uint64_t fileSize = header.fileSize;
        const std::uint64_t storedSize = header.storedSize;
        // Folders add their sizes to the byte totals like files do.
        if (entry->IsFolder())
            ++folders;
        else
            ++files;
        size += fileSize;
        stored += storedSize;
        if (parsed.quiet) {
            context.out << name << "\n";
            continue;
        }
        char sizes[64];
        // A number wider than 12 digits widens its column rather than being cut; 64 bytes holds
        // two 20-digit values and the space.
        std::snprintf(sizes, sizeof sizes, "%12llu %12llu", static_cast<unsigned long long>(fileSize),
                      static_cast<unsigned long long>(storedSize));
        const FILETIME lastWrite = header.lastWriteTime;
        context.out << (entry->IsFolder() ? 'd' : '-') << sizes << "  " << DisplayTime(lastWrite) << "  "
                    << DisplayAttributes(header.attributes) << "  " << name << "\n";
    }
    // Singular or plural per count: one file and no folders gives "1 file, 0 folders, ".
    if (!parsed.quiet)
        context.out << files << (files == 1 ? " file, " : " files, ") << folders
                    << (folders == 1 ? " folder, " : " folders, ") << size << " bytes, stored in " << stored
                    << " bytes\n";
    return session.Finish(kExitSuccess);
}

} // namespace

CommandSpec ListCommandSpec() {
    return {"list",
            "list the entries of an archive",
            "[OPTIONS] ARCHIVE [ENTRY...]",
            kDescription,
            &ListOptions(),
            RunList};
}
