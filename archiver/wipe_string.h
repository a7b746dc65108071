// Overwrites a string that held a secret before it is released or reused.
#pragma once

#include "common/secure_memory.h"

#include <string>

template <typename Char> void WipeString(std::basic_string<Char>& text) {
    WipeBytes(text.data(), text.capacity() * sizeof(Char));
    text.clear();
}
