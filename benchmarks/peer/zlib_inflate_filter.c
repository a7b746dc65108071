/* The peer's second half in the extraction benchmark: inflates one zlib stream from standard
   input to standard output with zlib itself, as fast as zlib goes. Exit status 1 on bad data. */
#include <stdio.h>
#include <zlib.h>

enum { kChunk = 1 << 20 };

static unsigned char in[kChunk];
static unsigned char out[kChunk];

int main(void) {
    z_stream stream = {0};
    if (inflateInit(&stream) != Z_OK) return 1;
    int result = Z_OK;
    while (result != Z_STREAM_END) {
        stream.avail_in = (uInt)fread(in, 1, kChunk, stdin);
        if (stream.avail_in == 0) break;
        stream.next_in = in;
        do {
            stream.next_out = out;
            stream.avail_out = kChunk;
            result = inflate(&stream, Z_NO_FLUSH);
            if (result != Z_OK && result != Z_STREAM_END && result != Z_BUF_ERROR) return 1;
            fwrite(out, 1, kChunk - stream.avail_out, stdout);
        } while (stream.avail_out == 0);
    }
    inflateEnd(&stream);
    return result == Z_STREAM_END ? 0 : 1;
}
