#include "common/number_format.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <string>

void FormatGrouped(char* buffer, std::size_t size, std::uint64_t value) {
    if (buffer == nullptr || size == 0) return;
    std::memset(buffer, 0, size);
    char digits[32];
    std::snprintf(digits, sizeof digits, "%" PRIu64, value);
    std::string reversed(digits);
    std::reverse(reversed.begin(), reversed.end());
    std::string grouped;
    for (std::size_t i = 0; i < reversed.size(); ++i) {
        if (i != 0 && i % 3 == 0) grouped += ' ';
        grouped += reversed[i];
    }
    std::reverse(grouped.begin(), grouped.end());
    std::snprintf(buffer, size, "%s", grouped.c_str());
}

double FormatRatio(char* buffer, std::size_t size, std::uint64_t stored, std::uint64_t total) {
    double ratio = 0.0;
    if (total != 0)
        ratio = static_cast<double>(static_cast<std::int64_t>(stored)) * 100.0 /
                static_cast<double>(static_cast<std::int64_t>(total));
    if (ratio < 0.0) ratio = 0.0;
    if (buffer != nullptr && size != 0)
        std::snprintf(buffer, size, (ratio > 0.0 && ratio < 1.0) ? "%.2f" : "%.0f", ratio);
    return ratio;
}
