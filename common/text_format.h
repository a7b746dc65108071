// printf-style formatting into a fixed buffer, for the texts of the string table and the
// progress record, without the C library's printf (the extractor is linked statically and
// its printf is large). Conversions: %d %i %u %x %X %c %s %%, with the flags - 0 + and space,
// a width, a precision, and the length modifiers hh h l ll and z. A directive outside this
// set is copied as it stands.
#pragma once

#include <cstdarg>
#include <cstddef>

// Writes at most size - 1 characters and always the terminator (nothing when size is 0); a
// longer result is cut. Returns the number of characters written.
std::size_t FormatTextV(char* buffer, std::size_t size, const char* format, va_list arguments);
std::size_t FormatText(char* buffer, std::size_t size, const char* format, ...);
