// Bounded reading of one model section: every read and every size taken
// from the file is checked against the bytes left in the section (and in
// the file), so a damaged count can neither overrun nor make the loader
// allocate more than the file could fill.
#pragma once

#include <stdint.h>
#include <stdio.h>

typedef struct model_stream {
    FILE *file;
    int64_t end;  // file offset of the section's end (clamped to the file size)
} model_stream;

// Bytes left before the section end.
int64_t model_stream_left(const model_stream *s);

// Reads exactly `bytes` bytes; 0 on success, -1 when fewer are left in the
// section or the file.
int model_stream_read(model_stream *s, void *dst, int64_t bytes);

// Consumes `bytes` bytes without keeping them (names).
int model_stream_skip(model_stream *s, int64_t bytes);

// Size of the file in bytes, or -1; keeps the position.
int64_t model_file_size(FILE *file);
