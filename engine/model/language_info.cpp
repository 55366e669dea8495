// LANGINF: parse, size, write and free of the language record.
//
// The parser is bounded by the payload length: a count or string that runs
// past the end of the section fails with status 3 instead of reading on.
#include "engine/model/language_info.h"

#include <string.h>

#include "base/errors.h"
#include "base/memory.h"

// Frees the first `count` entries and then the array, so a partly filled array is released by
// passing the number of strings already copied.
static void string_list_free(char **list, int32_t count) {
    if (!list) return;
    for (int32_t i = 0; i < count; i++) mem_free(list[i]);
    mem_free(list);
}

// Every malformed-payload path reports through here: one ERR_MODEL_INVALID record with the reason,
// and status 3.
static qx_status_t payload_invalid(const char *what) {
    error_push(&ERR_MODEL_INVALID, what);
    return QX_STATUS_INVALID_ARGUMENT;
}

// Length of the zero-terminated string at src, or -1 when no zero byte lies
// within the `available` bytes.
static int64_t bounded_strlen(const char *src, int64_t available) {
    if (available <= 0) return -1;
    const void *nul = memchr(src, 0, (size_t)available);
    return nul ? (const char *)nul - src : -1;
}

// The count is copied in host byte order. On success *out_consumed is 4 plus each string's length
// and zero byte: count 2 with "ab" and "c" consumes 4 + 3 + 2 = 9. On failure the outputs stay
// null and 0 and nothing is kept, so a caller's free sees an empty list.
qx_status_t string_array_parse(char ***out_array, int32_t *out_count, const char *src, int64_t available,
                               int32_t *out_consumed) {
    *out_array = nullptr;
    *out_count = 0;
    *out_consumed = 0;
    if (available < 4) return payload_invalid("string array count beyond the language record");
    int32_t count;
    memcpy(&count, src, 4);
    // Every string takes at least its zero byte, so the count is bounded by
    // the bytes left; this also keeps the pointer array small.
    if (count < 0 || (int64_t)count > available - 4)
        return payload_invalid("string array count out of range");
    // A count of 0 still gets a one-pointer array, so success always returns a non-null array.
    char **array = (char **)mem_alloc((size_t)(count > 0 ? count : 1) * sizeof(char *));
    if (!array) {
        error_push(&ERR_OUT_OF_MEMORY);
        return QX_STATUS_OUT_OF_MEMORY;
    }
    int64_t pos = 4;
    for (int32_t i = 0; i < count; i++) {
        // The bytes left shrink as pos advances, so each string must end inside the payload.
        int64_t length = bounded_strlen(src + pos, available - pos);
        if (length < 0) {
            string_list_free(array, i);
            return payload_invalid("unterminated string in the language record");
        }
        char *s = (char *)mem_alloc((size_t)length + 1);
        if (!s) {
            string_list_free(array, i);
            return QX_STATUS_OUT_OF_MEMORY;
        }
        memcpy(s, src + pos, (size_t)length + 1);
        array[i] = s;
        pos += length + 1;
    }
    *out_array = array;
    *out_count = count;
    *out_consumed = (int32_t)pos;
    return QX_STATUS_SUCCESS;
}

// Layout: 3 code bytes, the zero-terminated name, a symbols presence byte and an extra presence
// byte, then the symbols array, then list_a, the 4-byte value_x, sentence_end, punctuation and two
// flag bytes. The record is zero-filled, so langinf_free on the fail path releases only what was
// set.
qx_status_t langinf_parse_payload(const char *payload, int64_t length, language_info **out) {
    *out = nullptr;
    if (!payload || length < 0) return payload_invalid("language record missing");
    language_info *record = (language_info *)mem_calloc(1, sizeof(language_info));
    if (!record) return QX_STATUS_OUT_OF_MEMORY;
    qx_status_t status = QX_STATUS_SUCCESS;
    int64_t pos;
    int64_t name_length;
    if (length < 3) {
        status = payload_invalid("language record shorter than its code");
        goto fail;
    }
    memcpy(record->code, payload, 3);
    name_length = bounded_strlen(payload + 3, length - 3);
    // Code, name with its zero and the two presence bytes need 3 + n + 1 + 2 bytes: name
    // "Japanese" (n = 8) needs 14, the presence bytes sitting at offsets 12 and 13.
    if (name_length < 0 || 3 + name_length + 3 > length) {
        status = payload_invalid("language record name or presence bytes beyond the section");
        goto fail;
    }
    record->name = (char *)mem_alloc((size_t)name_length + 1);
    if (!record->name) {
        status = QX_STATUS_OUT_OF_MEMORY;
        goto fail;
    }
    memcpy(record->name, payload + 3, (size_t)name_length + 1);
    // First byte after the two presence bytes, which sit at name_length + 4 (symbols) and
    // name_length + 5 (extra).
    pos = name_length + 6;

    if (payload[name_length + 4] != 0) {
        record->symbols = (language_symbols *)mem_calloc(1, sizeof(language_symbols));
        if (!record->symbols) {
            status = QX_STATUS_OUT_OF_MEMORY;
            goto fail;
        }
        int32_t consumed;
        status = string_array_parse(&record->symbols->strings, &record->symbols->count, payload + pos,
                                    length - pos, &consumed);
        if (status != QX_STATUS_SUCCESS) goto fail;
        pos += consumed;
    }
    if (payload[name_length + 5] != 0) {
        language_extra *extra = (language_extra *)mem_calloc(1, sizeof(language_extra));
        if (!extra) {
            status = QX_STATUS_OUT_OF_MEMORY;
            goto fail;
        }
        // Attached before its lists are parsed, so a failure below frees whatever lists were
        // already read.
        record->extra = extra;
        int32_t consumed;
        status = string_array_parse(&extra->list_a, &extra->list_a_count, payload + pos, length - pos, &consumed);
        if (status != QX_STATUS_SUCCESS) goto fail;
        pos += consumed;
        if (length - pos < 4) {
            status = payload_invalid("language record value beyond the section");
            goto fail;
        }
        memcpy(&extra->value_x, payload + pos, 4);
        pos += 4;
        status = string_array_parse(&extra->sentence_end, &extra->sentence_end_count, payload + pos, length - pos,
                                    &consumed);
        if (status != QX_STATUS_SUCCESS) goto fail;
        pos += consumed;
        status = string_array_parse(&extra->punctuation, &extra->punctuation_count, payload + pos, length - pos,
                                    &consumed);
        if (status != QX_STATUS_SUCCESS) goto fail;
        pos += consumed;
        if (length - pos < 2) {
            status = payload_invalid("language record flags beyond the section");
            goto fail;
        }
        // Any nonzero byte is stored as 1, which is the form langinf_write puts back.
        extra->first_flag = payload[pos] != 0;
        extra->word_spacing = payload[pos + 1] != 0;
    }
    *out = record;
    return QX_STATUS_SUCCESS;
// The caller never sees a partial record: *out stays null on every failure.
fail:
    langinf_free(record);
    return status;
}

qx_status_t langinf_parse(void *, const section_header *header, const char *payload, language_info **out) {
    *out = nullptr;
    // The header's size includes its own 16 bytes, so a size of 16 gives an empty payload, which
    // fails on the code check.
    if (!header || header->size < MODEL_SECTION_HEADER_BYTES) return payload_invalid("language record size");
    return langinf_parse_payload(payload, (int64_t)header->size - MODEL_SECTION_HEADER_BYTES, out);
}

static int64_t string_list_bytes(char *const *list, int32_t count) {
    int64_t total = 0;
    for (int32_t i = 0; i < count; i++) total += (int64_t)strlen(list[i]) + 1;
    return total;
}

// Mirrors langinf_write: 3 code bytes, the name and its zero, and 2 presence bytes give strlen +
// 6; each string array adds its 4-byte count; extra adds 18 fixed bytes (three counts, value_x,
// two flags). A total past INT32_MAX is clamped.
int32_t langinf_size(void *, const language_info *record) {
    int64_t size = (int64_t)strlen(record->name) + 6;
    if (record->symbols) size += 4 + string_list_bytes(record->symbols->strings, record->symbols->count);
    if (record->extra) {
        const language_extra *x = record->extra;
        size += 18 + string_list_bytes(x->list_a, x->list_a_count) +
                string_list_bytes(x->sentence_end, x->sentence_end_count) +
                string_list_bytes(x->punctuation, x->punctuation_count);
    }
    return size > INT32_MAX ? INT32_MAX : (int32_t)size;
}

// Writes a 4-byte count and each string with its zero byte, the form string_array_parse reads, and
// returns the byte after the last one.
static char *write_string_array(char *p, char *const *list, int32_t count) {
    memcpy(p, &count, 4);
    p += 4;
    for (int32_t i = 0; i < count; i++) {
        size_t n = strlen(list[i]) + 1;
        memcpy(p, list[i], n);
        p += n;
    }
    return p;
}

// The field order matches langinf_parse_payload, so a written payload parses back to an equal
// record; the caller sizes the buffer with langinf_size.
qx_status_t langinf_write(void *, char *buffer, const language_info *record) {
    char *p = buffer;
    memcpy(p, record->code, 3);
    p += 3;
    size_t n = strlen(record->name) + 1;
    memcpy(p, record->name, n);
    p += n;
    *p++ = record->symbols ? 1 : 0;
    *p++ = record->extra ? 1 : 0;
    if (record->symbols) p = write_string_array(p, record->symbols->strings, record->symbols->count);
    if (record->extra) {
        const language_extra *x = record->extra;
        p = write_string_array(p, x->list_a, x->list_a_count);
        memcpy(p, &x->value_x, 4);
        p += 4;
        p = write_string_array(p, x->sentence_end, x->sentence_end_count);
        p = write_string_array(p, x->punctuation, x->punctuation_count);
        *p++ = (char)x->first_flag;
        *p++ = (char)x->word_spacing;
    }
    return QX_STATUS_SUCCESS;
}

// Containers are freed after their contents, and every pointer may be null or every count 0, so
// the record left by any failed parse can be passed here.
void langinf_free(language_info *record) {
    if (!record) return;
    if (record->symbols) {
        string_list_free(record->symbols->strings, record->symbols->count);
        mem_free(record->symbols);
    }
    if (record->extra) {
        language_extra *x = record->extra;
        string_list_free(x->list_a, x->list_a_count);
        string_list_free(x->sentence_end, x->sentence_end_count);
        string_list_free(x->punctuation, x->punctuation_count);
        mem_free(x);
    }
    mem_free(record->name);
    mem_free(record);
}

// All three code bytes, zero included, are compared, so only a code of exactly 'j', 'a', 0
// matches.
char language_word_cut(const language_info *info) {
    // Languages whose graph words carry a reading after the written text.
    static const struct {
        char code[3];
        char cut;
    } CUTS[] = {{"ja", '#'}};
    if (!info) return 0;
    for (const auto &c : CUTS)
        if (memcmp(info->code, c.code, sizeof c.code) == 0) return c.cut;
    return 0;
}
