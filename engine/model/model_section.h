// Model-file framing: the section header and the per-kind section descriptor
// through which the reader checks and parses every section.
//
// A section on disk is {int32 size (header included), 8-byte id, int32
// version, payload}. The reader hands parsers the header in memory order
// {id, version, size}.
#pragma once

#include <stdint.h>
#include <stdio.h>

#include "base/include/qx_vellith.h"
#include "runtime/device.h"

enum { MODEL_SECTION_HEADER_BYTES = 16 };

typedef struct section_header {
    uint64_t id;
    int32_t version;
    int32_t size;
} section_header;

typedef uint64_t (*section_id_fn)(void *context);
typedef int32_t (*section_version_fn)(void *context);
typedef int32_t (*section_size_fn)(void *context, const void *record);
typedef qx_status_t (*section_write_fn)(void *context, char *buffer, const void *record);
typedef qx_status_t (*section_parse_buffer_fn)(void *context, const section_header *header,
                                               const char *payload, void *out);
typedef qx_status_t (*section_parse_file_fn)(void *context, const section_header *header, FILE *file,
                                             void *out);

// Eight operation slots per section kind; empty slots are null.
typedef struct section_descriptor {
    section_id_fn id;
    section_version_fn version;
    section_size_fn size;
    section_write_fn write;
    section_parse_buffer_fn parse_buffer;
    void *reserved5;
    section_parse_file_fn parse_file;
    void *reserved7;
} section_descriptor;

// The 8-byte id of a section ("VELLITH" and its zero byte) as a
// little-endian uint64.
static inline uint64_t section_id_from_text(const char text[8]) {
    uint64_t v = 0;
    for (int i = 7; i >= 0; i--) v = (v << 8) | (uint8_t)text[i];
    return v;
}

// Whether the file ends before byte `end`, where `what` ("the VELLITH
// section") would end; if so pushes 202 with both offsets. A file whose size
// cannot be taken is not known to be cut.
bool model_file_cut_at(FILE *file, const char *what, int64_t end);

// Reads one section at the file's current position and parses it into `out`
// through the descriptor. A header or a size field that runs past the end of
// the file is refused (202, naming the section) before anything is parsed.
qx_status_t model_section_read(const section_descriptor *descriptor, device_context *context, FILE *file,
                               void *out);

extern const section_descriptor VELLITH_SECTION;
extern const section_descriptor LANGINF_SECTION;
extern const section_descriptor VLWORDS_SECTION;
