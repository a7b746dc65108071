// The listing of an archive as one JSON document, for scripts (list --json).
#pragma once

#include <string>

class ArchiveSettings;

// {"archive", "compressed", "encrypted", "entries": [{"path", "type", "size", "stored_size",
// "crc", "modified", "attributes"}]}: paths in UTF-8 with '/' separators, crc null where the
// archive stores none, modified in ISO 8601 (UTC) or null, attributes as Win32 attribute bits.
std::string ListingJson(const ArchiveSettings& settings, const std::string& archiveName);
