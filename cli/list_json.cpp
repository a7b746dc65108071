#include "cli/list_json.h"

#include "cli/entry_format.h"
#include "common/archive_entry.h"
#include "settings/archive_settings.h"

#include <nlohmann/json.hpp>

std::string ListingJson(const ArchiveSettings& settings, const std::string& archiveName) {
    // Keys in the order written, so a person reading it finds the path first.
    using json = nlohmann::ordered_json;
    const std::uint32_t flags = settings.trailerCopy.archiveFlags;
    json entries = json::array();
    for (const ArchiveEntry* entry : *settings.sources) {
        if (entry == nullptr || entry->IsSkipped()) continue;
        const EntryHeader& header = entry->record.header;
        const FILETIME lastWrite = header.lastWriteTime;
        const std::string modified = IsoTime(lastWrite);
        entries.push_back({
            {"path", EntryPath(header)},
            {"type", entry->IsFolder() ? "folder" : "file"},
            {"size", std::uint64_t{header.fileSize}},
            {"stored_size", std::uint64_t{header.storedSize}},
            {"crc",
             (header.entryFlags & kEntryCrcValid) != 0 ? json(std::uint32_t{header.crc}) : json(nullptr)},
            {"modified", modified.empty() ? json(nullptr) : json(modified)},
            {"attributes", std::uint32_t{header.attributes}},
        });
    }
    const json document = {
        {"archive", archiveName},
        {"compressed", (flags & kArchiveCompressed) != 0},
        {"encrypted", (flags & kArchiveEncrypted) != 0},
        {"entries", std::move(entries)},
    };
    // A stored name that is no valid UTF-16 (a lone surrogate) shows with replacement characters
    // rather than failing the whole listing.
    return document.dump(2, ' ', false, json::error_handler_t::replace) + "\n";
}
