// The model's language record (LANGINF section): code, name, output symbols
// and the optional lists used by the decoder and result assembly.
#pragma once

#include <stdint.h>

#include "base/include/qx_vellith.h"
#include "engine/model/model_section.h"

typedef struct language_symbols {
    int32_t count;
    char **strings;
} language_symbols;

typedef struct language_extra {
    // list_a (a list of strings), value_x (a number) and first_flag come with
    // the model file and are kept so the section writes back as it was read;
    // nothing in the engine reads them.
    int32_t list_a_count;
    char **list_a;
    int32_t value_x;
    int32_t sentence_end_count;
    char **sentence_end;
    int32_t punctuation_count;
    char **punctuation;
    uint8_t first_flag;    // 0 or 1
    uint8_t word_spacing;  // 0 or 1: separator tokens become spaces
} language_extra;

typedef struct language_info {
    char code[3];  // two lower-case letters and a zero byte
    char *name;
    language_symbols *symbols;  // network output i + 1 is symbol i; null when absent
    language_extra *extra;      // null when absent
} language_info;

// parse_buffer of the LANGINF section. The payload length is taken from the
// header (size - 16): every count, string and flag is checked against it, and
// a payload that ends early fails with status 3. *out is null until success.
qx_status_t langinf_parse(void *context, const section_header *header, const char *payload,
                          language_info **out);

// Same parse with an explicit payload length.
qx_status_t langinf_parse_payload(const char *payload, int64_t length, language_info **out);

// Bytes of the serialised payload (and the section's size op).
int32_t langinf_size(void *context, const language_info *record);

// Writes the payload into a buffer of at least langinf_size bytes; returns 0.
qx_status_t langinf_write(void *context, char *buffer, const language_info *record);

void langinf_free(language_info *record);

// The byte at which a graph word's written text ends in this language, the
// rest being a reading that the transcript leaves out ('#' for "ja"); 0 when
// words are written whole (also for a null record).
char language_word_cut(const language_info *info);

// Reads one string array (int32 count, then count zero-terminated strings)
// from the `available` bytes at src.
qx_status_t string_array_parse(char ***out_array, int32_t *out_count, const char *src, int64_t available,
                               int32_t *out_consumed);
