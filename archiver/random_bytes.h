// Unpredictable bytes from the operating system's random source (chaining vectors, temp names).
#pragma once

#include <cstddef>
#include <cstdint>

// False when the system source fails; the buffer is then unspecified.
bool RandomBytes(std::uint8_t* buffer, std::size_t length);
