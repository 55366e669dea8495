// Bounded section reads.
#include "engine/model/model_stream.h"

// A failed ftell counts as nothing left, so every later read in the section fails instead of
// running on past its end.
int64_t model_stream_left(const model_stream *s) {
    long pos = ftell(s->file);
    if (pos < 0) return 0;
    int64_t left = s->end - (int64_t)pos;
    return left > 0 ? left : 0;
}

int model_stream_read(model_stream *s, void *dst, int64_t bytes) {
    // A negative count, or one larger than what is left, fails before fread runs, so nothing is
    // read for it.
    if (bytes < 0 || bytes > model_stream_left(s)) return -1;
    if (bytes == 0) return 0;
    return fread(dst, 1, (size_t)bytes, s->file) == (size_t)bytes ? 0 : -1;
}

int model_stream_skip(model_stream *s, int64_t bytes) {
    char area[256];
    while (bytes > 0) {
        // Reads at most 256 bytes at a time through the stack area; for example, 600 bytes go as
        // 256, 256 and 88.
        int64_t chunk = bytes < (int64_t)sizeof area ? bytes : (int64_t)sizeof area;
        if (model_stream_read(s, area, chunk) != 0) return -1;
        bytes -= chunk;
    }
    return bytes == 0 ? 0 : -1;
}

int64_t model_file_size(FILE *file) {
    long pos = ftell(file);
    if (pos < 0) return -1;
    if (fseek(file, 0, SEEK_END) != 0) return -1;
    long size = ftell(file);
    if (fseek(file, pos, SEEK_SET) != 0) return -1;
    return size;
}
