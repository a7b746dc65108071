// Text bound for the terminal. Stored names (and paths built from them) may hold control
// characters such as ESC, BEL or CR, which would drive the terminal instead of being shown: they
// are written as \xNN (C1 controls, U+0080 to U+009F, as \u0080 to \u009F).
#pragma once

#include <string>
#include <string_view>

// For UTF-8 text (all the tool's text). keepNewlines: leave '\n' alone (for lines the tool
// formats itself).
std::string EscapeControls(std::string_view text, bool keepNewlines = false);
