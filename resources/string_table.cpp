// The string table compiled into POSIX builds; LoadStringA/W read it through FindStringResource.
#include "string_table.h"

namespace {
struct StringEntry {
    unsigned id;
    const char* text;
};

#define VN_STRING(id, name, text) {id, text},
constexpr StringEntry kStrings[] = {
#include "string_table.def"
};
#undef VN_STRING
} // namespace

const char* FindStringResource(unsigned id) {
    for (const auto& entry : kStrings)
        if (entry.id == id) return entry.text;
    return nullptr;
}
