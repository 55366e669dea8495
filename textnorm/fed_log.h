// The log of what was fed to a normaliser in an utterance: one record per fed
// word, in order, from which the pipeline is made again after a failed call.
#pragma once

#include <stdbool.h>
#include <stddef.h>
#include <stdint.h>

// One fed word: its text, terminated, starts at `at` in the log's text (which
// holds at most 4 GB); `counted` is 0 for the blank between words (which
// takes no place).
typedef struct fed_record {
    uint32_t at;
    uint8_t counted;
} fed_record;

typedef struct fed_log {
    fed_record *records;
    size_t count, room;
    char *text;
    size_t text_length, text_room;
    int32_t words;  // the counted records
    // The places among the counted records (from 0, rising) of those that
    // continue the word fed before them, with no blank between: the pieces
    // after the first of one word of the text.
    int32_t *joins;
    size_t join_count, join_room;
} fed_log;

// Appends a record of `word` (NULL: an empty word); false when out of memory,
// the log then unchanged.
bool fed_log_append(fed_log *log, const char *word, bool counted);
// Marks the counted record at `place` as continuing the word before it (a
// record marked already stays as it is); false when out of memory (the log
// then unchanged).
bool fed_log_join(fed_log *log, int32_t place);
// The text of record i.
const char *fed_log_text(const fed_log *log, size_t i);
// The number of records up to the end of the first `words` counted ones (0
// for none): what a log cut back to those words keeps.
size_t fed_log_words_end(const fed_log *log, int32_t words);
// Keeps the first `count` records (and the marks among them).
void fed_log_truncate(fed_log *log, size_t count);
void fed_log_free(fed_log *log);

