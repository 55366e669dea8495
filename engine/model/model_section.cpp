// Section framing: model_section_read and the section descriptors.
#include "engine/model/model_section.h"

#include <stdio.h>
#include <string.h>

#include "base/errors.h"
#include "base/memory.h"
#include "engine/model/language_info.h"
#include "engine/model/model_stream.h"
#include "engine/model/vellith.h"

// Each id is the seven-letter name plus its zero byte read as a little-endian uint64.
static uint64_t vellith_id(void *) { return section_id_from_text("VELLITH"); }
static uint64_t langinf_id(void *) { return section_id_from_text("LANGINF"); }
static uint64_t vlwords_id(void *) { return section_id_from_text("VLWORDS"); }
static int32_t version_one(void *) { return 1; }

static qx_status_t vellith_parse_file(void *context, const section_header *header, FILE *file, void *out) {
    return vellith_section_read((device_context *)context, header, file, (vellith_model *)out);
}
static qx_status_t vlwords_parse_file(void *context, const section_header *header, FILE *file, void *out) {
    return words_section_read((device_context *)context, header, file, (word_confidence **)out);
}
static int32_t langinf_size_op(void *context, const void *record) {
    return langinf_size(context, (const language_info *)record);
}
static qx_status_t langinf_write_op(void *context, char *buffer, const void *record) {
    return langinf_write(context, buffer, (const language_info *)record);
}
static qx_status_t langinf_parse_op(void *context, const section_header *header, const char *payload, void *out) {
    return langinf_parse(context, header, payload, (language_info **)out);
}

// VELLITH and VLWORDS are read straight from the file by their own readers; LANGINF alone is read
// into a buffer and has size and write operations.
const section_descriptor VELLITH_SECTION = {
    vellith_id, version_one, nullptr, nullptr, nullptr, nullptr, vellith_parse_file, nullptr,
};
const section_descriptor LANGINF_SECTION = {
    langinf_id, version_one, langinf_size_op, langinf_write_op, langinf_parse_op, nullptr, nullptr, nullptr,
};
const section_descriptor VLWORDS_SECTION = {
    vlwords_id, version_one, nullptr, nullptr, nullptr, nullptr, vlwords_parse_file, nullptr,
};

// File readers (the network, the graph, the word values) bound every read by
// the section end and report a short section with their own records; a
// whole-payload buffer is only made once the declared size is known to lie
// within the file.
static bool bounds_itself(const section_descriptor *d) { return d->parse_file != nullptr; }

// Returns false when the file size is unknown or `end` lies within the file; end equal to the size
// is not a cut. With end 120 in a 100-byte file it pushes 202 with both numbers and returns true.
bool model_file_cut_at(FILE *file, const char *what, int64_t end) {
    const int64_t file_size = model_file_size(file);
    if (file_size < 0 || end <= file_size) return false;
    error_push(&ERR_FILE_CUT, what, (long long)end, (long long)file_size);
    return true;
}

// "the VELLITH section", from the descriptor's id.
static void section_name(const section_descriptor *d, void *context, char *text, size_t size) {
    const uint64_t id = d->id ? d->id(context) : 0;
    char letters[9] = {0};
    // Bytes are taken lowest first, so the id of "VELLITH" yields the text back; the ninth byte
    // stays zero as the terminator, and a null id or a zero first byte gives "the next section".
    for (int i = 0; i < 8; i++) letters[i] = (char)(id >> (8 * i));
    snprintf(text, size, "the %s section", letters[0] ? letters : "next");
}

qx_status_t model_section_read(const section_descriptor *descriptor, device_context *context, FILE *file,
                               void *out) {
    const long start = ftell(file);
    int32_t size, version;
    uint64_t id;
    char name[40];
    section_name(descriptor, context, name, sizeof name);
    // A short header is reported by name when the file is known to end before its 16 bytes,
    // otherwise with the generic header step; both return status 2.
    if (start < 0 || fread(&size, 4, 1, file) != 1 || fread(&id, 8, 1, file) != 1 ||
        fread(&version, 4, 1, file) != 1) {
        char header_name[56];
        snprintf(header_name, sizeof header_name, "the header of %s", name);
        if (start < 0 || !model_file_cut_at(file, header_name, (int64_t)start + MODEL_SECTION_HEADER_BYTES))
            error_push_step(STEP_READ_SECTION_HEADER);
        return QX_STATUS_IO_ERROR;
    }
    const uint64_t expected_id = descriptor->id ? descriptor->id(context) : 0;
    const int32_t expected_version = descriptor->version ? descriptor->version(context) : 0;
    if (id != expected_id || version != expected_version) {
        error_push(&ERR_INVARIANT);
        return QX_STATUS_INVALID_ARGUMENT;
    }
    // The size counts the header, so anything below 16 would give a negative payload length.
    if (size < MODEL_SECTION_HEADER_BYTES) {
        error_push(&ERR_MODEL_INVALID, "section size below its header");
        return QX_STATUS_INVALID_ARGUMENT;
    }
    // A section the file cuts short is refused here, by name, whatever its
    // reader would have reached first.
    if (model_file_cut_at(file, name, (int64_t)start + size)) return QX_STATUS_IO_ERROR;
    // Buffer-parsed sections need a known file size, since model_file_cut_at returns false when it
    // cannot take one and the allocation below would then trust an unchecked size.
    if (!bounds_itself(descriptor) && model_file_size(file) < 0) {
        error_push(&ERR_FILE_READ);
        return QX_STATUS_IO_ERROR;
    }
    section_header header;
    header.id = id;
    header.version = version;
    header.size = size;
    qx_status_t r;
    if (descriptor->parse_file) {
        r = descriptor->parse_file(context, &header, file, out);
        if (r != QX_STATUS_SUCCESS) return r;
    } else if (!descriptor->parse_buffer) {
        error_push(&ERR_NO_CONTEXT);
        return QX_STATUS_INVALID_ARGUMENT;
    } else {
        // size is at least 16 here, so length is never negative; for length 0 mem_alloc still
        // returns a non-null buffer and the read is skipped.
        const size_t length = (size_t)size - MODEL_SECTION_HEADER_BYTES;
        char *payload = (char *)mem_alloc(length);
        if (!payload) {
            error_push(&ERR_OUT_OF_MEMORY);
            return QX_STATUS_OUT_OF_MEMORY;
        }
        if (length > 0 && fread(payload, 1, length, file) != length) {
            mem_free(payload);
            error_push(&ERR_FILE_READ);
            return QX_STATUS_IO_ERROR;
        }
        r = descriptor->parse_buffer(context, &header, payload, out);
        // The payload is freed right after parsing, so a parser must copy whatever it keeps, as
        // langinf_parse copies each string.
        mem_free(payload);
        if (r != QX_STATUS_SUCCESS) return r;
    }
    const long end = ftell(file);
    // A reader must leave the file exactly at start + size; one that read more or less than the
    // declared size gives status 7.
    if (end < 0 || (int64_t)end - start != size) {
        error_push(&ERR_INVARIANT);
        return QX_STATUS_RUNTIME_ERROR;
    }
    return QX_STATUS_SUCCESS;
}
