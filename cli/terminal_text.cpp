/*
 * Makes text harmless to print. It replaces C0 controls, DEL and UTF-8-encoded C1 controls with
 * visible escapes and copies every other byte unchanged.
 */
#include "cli/terminal_text.h"

#include <cstdio>

std::string EscapeControls(std::string_view text, bool keepNewlines) {
    std::string shown;
    shown.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto byte = static_cast<unsigned char>(text[i]);
        char escaped[8];
        if ((byte < 0x20 && !(keepNewlines && byte == '\n')) || byte == 0x7F) {
            // Example: ESC (0x1B) becomes the four characters \x1B; with keepNewlines, '\n' passes
            // through unchanged.
            std::snprintf(escaped, sizeof escaped, "\\x%02X", byte);
            shown += escaped;
        } else if (byte == 0xC2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) >= 0x80 &&
                   static_cast<unsigned char>(text[i + 1]) <= 0x9F) {
            // A C1 control (CSI, U+009B, starts an escape sequence on many terminals).
            std::snprintf(escaped, sizeof escaped, "\\u%04X", static_cast<unsigned char>(text[++i]));
            shown += escaped;
        } else {
            shown += static_cast<char>(byte);
        }
    }
    return shown;
}
