// Raw deflate data that ends its stream (its last block carries BFINAL), turned into a segment
// that leaves the stream open, as zlib's sync flush ends one: BFINAL cleared on the last block
// and an empty stored block after it, which ends on a byte boundary. A segment that follows is
// then simply appended. For compressors that always end the stream (libdeflate).
#pragma once

#include "common/secure_bytes.h"

#include <cstddef>

// The data from start to the end of output. False when it is not one whole deflate stream or
// memory is short; output is then as it was.
bool LeaveStreamOpen(SecureBytes& output, std::size_t start);
