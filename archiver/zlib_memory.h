// Memory for zlib's compressor: zero-filled when zlib takes it and wiped whole when zlib gives it
// back, since its window and buffers hold the plain data being compressed.
#pragma once

#include <zlib.h>

voidpf ZeroedZlibAlloc(voidpf opaque, uInt items, uInt size);
void WipingZlibFree(voidpf opaque, voidpf address);
