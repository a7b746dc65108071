// Sizes and ratios as the progress dialog and the overwrite question show them.
#pragma once

#include <cstddef>
#include <cstdint>

// Clears the whole buffer, then writes the value with its digits grouped by three: "1 234 567".
void FormatGrouped(char* buffer, std::size_t size, std::uint64_t value);

// stored * 100 / total as "%.2f" below 1 (and above 0), else "%.0f"; 0 for a zero total.
double FormatRatio(char* buffer, std::size_t size, std::uint64_t stored, std::uint64_t total);
