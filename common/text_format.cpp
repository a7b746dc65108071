/*
 * Formats printf-style text into a caller's buffer in one left-to-right pass. Each '%' is handed
 * to ParseDirective, which moves the cursor past flags, width, precision and length, and the
 * conversion character that follows then picks how the next argument is read and written. Every
 * character goes through one Output, which drops what no longer fits and counts what it kept, so
 * the result is the number of characters actually stored, not the length the whole text would have
 * had.
 */
#include "common/text_format.h"

#include <cstdint>

namespace {

// Appends to a fixed buffer, keeping room for the terminator; what does not fit is dropped.
class Output {
public:
    // A null buffer is treated as size 0, so every Put drops its character and Finish writes
    // nothing.
    Output(char* buffer, std::size_t size) : buffer(buffer), size(buffer == nullptr ? 0 : size) {}

    void Put(char c) {
        // Keeping length + 1 below size reserves the last slot for the terminator: with size 4, at
        // most three characters are stored.
        if (length + 1 < size) buffer[length++] = c;
    }
    void Put(const char* text, std::size_t count) {
        for (std::size_t i = 0; i < count; ++i) Put(text[i]);
    }
    void Repeat(char c, std::size_t count) {
        for (std::size_t i = 0; i < count; ++i) Put(c);
    }
    std::size_t Finish() {
        // length never passes size - 1, so the terminator always lands inside the buffer.
        if (size != 0) buffer[length] = '\0';
        return length;
    }

private:
    char* buffer;
    std::size_t size;
    std::size_t length = 0;
};

struct Directive {
    bool leftAlign = false;
    bool zeroPad = false;
    char sign = 0; // '+', ' ' or 0
    std::size_t width = 0;
    int precision = -1; // -1: none given
    enum class Length { Int, Char, Short, Long, LongLong, Size } length = Length::Int;
};

// Once value reaches 100000 further digits are still consumed but no longer added, so a huge width
// cannot overflow and a precision stays positive when cast to int.
std::size_t ParseNumber(const char*& cursor) {
    std::size_t value = 0;
    while (*cursor >= '0' && *cursor <= '9') {
        if (value < 100000) value = value * 10 + static_cast<std::size_t>(*cursor - '0');
        ++cursor;
    }
    return value;
}

// Flags, width, precision and length of the directive at cursor (just after its '%').
Directive ParseDirective(const char*& cursor) {
    Directive directive;
    for (;; ++cursor) {
        if (*cursor == '-')
            directive.leftAlign = true;
        else if (*cursor == '0')
            directive.zeroPad = true;
        else if (*cursor == '+')
            directive.sign = '+';
        else if (*cursor == ' ') {
            // A '+' wins over a space in either order, since '+' overwrites the sign and a space
            // only fills an empty one.
            if (directive.sign == 0) directive.sign = ' ';
        } else
            break;
    }
    directive.width = ParseNumber(cursor);
    if (*cursor == '.') {
        ++cursor;
        // A '.' with no digits gives precision 0, so "%.s" prints none of its string and "%.d" of
        // zero prints no digits.
        directive.precision = static_cast<int>(ParseNumber(cursor));
    }
    using Length = Directive::Length;
    if (cursor[0] == 'h') {
        directive.length = cursor[1] == 'h' ? Length::Char : Length::Short;
        // The cursor is left on the conversion character, which FormatTextV reads next.
        cursor += cursor[1] == 'h' ? 2 : 1;
    } else if (cursor[0] == 'l') {
        directive.length = cursor[1] == 'l' ? Length::LongLong : Length::Long;
        cursor += cursor[1] == 'l' ? 2 : 1;
    } else if (cursor[0] == 'z') {
        directive.length = Length::Size;
        ++cursor;
    }
    return directive;
}

void PutPadded(Output& out, const Directive& directive, const char* text, std::size_t length) {
    // Text already as wide as the width gets no padding and is written whole, never cut to the
    // width.
    const std::size_t padding = directive.width > length ? directive.width - length : 0;
    if (!directive.leftAlign) out.Repeat(' ', padding);
    out.Put(text, length);
    if (directive.leftAlign) out.Repeat(' ', padding);
}

// An integer of magnitude value after its sign character (none when 0), in the given base.
void PutInteger(Output& out, const Directive& directive, std::uint64_t value, char sign, unsigned base,
                bool upper) {
    char digits[24];
    std::size_t count = 0;
    const char* const symbols = upper ? "0123456789ABCDEF" : "0123456789abcdef";
    while (value != 0) {
        digits[count++] = symbols[value % base];
        value /= base;
    }
    // A zero with precision 0 has no digits at all.
    const std::size_t minimumDigits =
        directive.precision < 0 ? 1 : static_cast<std::size_t>(directive.precision);
    // For "%05d" with -42: count 2, zeros 0, length 3 with the sign, padding 2, and zero padding
    // after the sign gives -0042.
    const std::size_t zeros = minimumDigits > count ? minimumDigits - count : 0;
    const std::size_t length = (sign != 0 ? 1 : 0) + zeros + count;
    const std::size_t padding = directive.width > length ? directive.width - length : 0;
    // The 0 flag pads with zeros after the sign, unless a precision is given or - is set.
    const bool padWithZeros = directive.zeroPad && !directive.leftAlign && directive.precision < 0;

    if (!directive.leftAlign && !padWithZeros) out.Repeat(' ', padding);
    if (sign != 0) out.Put(sign);
    if (padWithZeros) out.Repeat('0', padding);
    out.Repeat('0', zeros);
    while (count != 0) out.Put(digits[--count]);
    if (directive.leftAlign) out.Repeat(' ', padding);
}

// Variadic char and short arrive promoted to int, so they are read as int and then narrowed to
// their own range.
std::int64_t SignedArgument(const Directive& directive, va_list& arguments) {
    using Length = Directive::Length;
    switch (directive.length) {
    case Length::Char:
        return static_cast<signed char>(va_arg(arguments, int));
    case Length::Short:
        return static_cast<short>(va_arg(arguments, int));
    case Length::Long:
        return va_arg(arguments, long);
    case Length::LongLong:
        return va_arg(arguments, long long);
    case Length::Size:
        return static_cast<std::int64_t>(va_arg(arguments, std::size_t));
    case Length::Int:
        break;
    }
    return va_arg(arguments, int);
}

std::uint64_t UnsignedArgument(const Directive& directive, va_list& arguments) {
    using Length = Directive::Length;
    switch (directive.length) {
    case Length::Char:
        return static_cast<unsigned char>(va_arg(arguments, unsigned));
    case Length::Short:
        return static_cast<unsigned short>(va_arg(arguments, unsigned));
    case Length::Long:
        return va_arg(arguments, unsigned long);
    case Length::LongLong:
        return va_arg(arguments, unsigned long long);
    case Length::Size:
        return va_arg(arguments, std::size_t);
    case Length::Int:
        break;
    }
    return va_arg(arguments, unsigned);
}

} // namespace

std::size_t FormatTextV(char* buffer, std::size_t size, const char* format, va_list arguments) {
    Output out(buffer, size);
    if (format == nullptr) return out.Finish();
    va_list list;
    // The copy is walked so that the caller's va_list is not advanced by this call.
    va_copy(list, arguments);
    for (const char* cursor = format; *cursor != '\0';) {
        if (*cursor != '%') {
            out.Put(*cursor++);
            continue;
        }
        const char* const start = cursor++;
        const Directive directive = ParseDirective(cursor);
        switch (*cursor) {
        case '%':
            out.Put('%');
            break;
        case 'd':
        case 'i': {
            const std::int64_t value = SignedArgument(directive, list);
            const std::uint64_t magnitude =
                value < 0 ? ~static_cast<std::uint64_t>(value) + 1 : static_cast<std::uint64_t>(value);
            PutInteger(out, directive, magnitude, value < 0 ? '-' : directive.sign, 10, false);
            break;
        }
        case 'u':
            PutInteger(out, directive, UnsignedArgument(directive, list), 0, 10, false);
            break;
        case 'x':
        case 'X':
            PutInteger(out, directive, UnsignedArgument(directive, list), 0, 16, *cursor == 'X');
            break;
        case 'c': {
            const char c = static_cast<char>(va_arg(list, int));
            PutPadded(out, directive, &c, 1);
            break;
        }
        case 's': {
            const char* text = va_arg(list, const char*);
            // A null string argument is printed as (null) instead of being read.
            if (text == nullptr) text = "(null)";
            std::size_t length = 0;
            // With a precision the scan stops after that many characters, so the string need not
            // be terminated within them.
            while (text[length] != '\0' &&
                   (directive.precision < 0 || length < static_cast<std::size_t>(directive.precision)))
                ++length;
            PutPadded(out, directive, text, length);
            break;
        }
        default: // not a directive of ours: keep its text
            // Everything from the '%' up to the unknown character is copied, and continue skips
            // the ++cursor, so that character is printed by the next pass as plain text or, if it
            // is the terminator, ends the loop.
            out.Put(start, static_cast<std::size_t>(cursor - start));
            continue;
        }
        ++cursor;
    }
    va_end(list);
    return out.Finish();
}

// Gathers the variadic arguments into a va_list and hands them to FormatTextV.
std::size_t FormatText(char* buffer, std::size_t size, const char* format, ...) {
    va_list arguments;
    va_start(arguments, format);
    const std::size_t length = FormatTextV(buffer, size, format, arguments);
    va_end(arguments);
    return length;
}
