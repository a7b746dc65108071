// Memory for the compressors (zlib's and libdeflate's): zero-filled when taken and wiped whole
// when given back, since their windows and buffers hold the plain data being compressed.
#pragma once

#include <cstddef>

#include <zlib.h>

// A block that remembers its size, so that a free without one still wipes it whole.
void* ZeroedSizedAlloc(std::size_t bytes);
void WipingSizedFree(void* address);

voidpf ZeroedZlibAlloc(voidpf opaque, uInt items, uInt size);
void WipingZlibFree(voidpf opaque, voidpf address);
