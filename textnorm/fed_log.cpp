// The log of fed words: records in an array and their texts one after another
// in one buffer, both grown by doubling.
#include "textnorm/fed_log.h"

#include <string.h>

#include "base/memory.h"

namespace {

// Room for `needed` items of `size` bytes in *items (of *room), doubled as
// often as needed; false when out of memory (nothing changed).
bool reserve(void **items, size_t *room, size_t needed, size_t size) {
    if (needed <= *room) return true;
    size_t grown = *room ? *room : 16;
    while (grown < needed) grown *= 2;
    void *p = mem_realloc(*items, grown * size);
    if (!p) return false;
    *items = p;
    *room = grown;
    return true;
}

}  // namespace

bool fed_log_append(fed_log *log, const char *word, bool counted) {
    if (!word) word = "";
    const size_t n = strlen(word) + 1;
    if (log->text_length + n > UINT32_MAX) return false;
    if (!reserve((void **)&log->records, &log->room, log->count + 1, sizeof(fed_record)) ||
        !reserve((void **)&log->text, &log->text_room, log->text_length + n, 1))
        return false;
    memcpy(log->text + log->text_length, word, n);
    log->records[log->count++] = fed_record{(uint32_t)log->text_length, (uint8_t)(counted ? 1 : 0)};
    log->text_length += n;
    log->words += counted ? 1 : 0;
    return true;
}

bool fed_log_join(fed_log *log, int32_t place) {
    // The marks rise: a place not past the newest was marked when it was
    // first fed (it is being fed again from the log).
    if (log->join_count > 0 && log->joins[log->join_count - 1] >= place) return true;
    // As much room as the records have: there are never more marks than
    // records, so the marks grow about as seldom as they do.
    const size_t needed = log->join_count + 1 > log->room ? log->join_count + 1 : log->room;
    if (!reserve((void **)&log->joins, &log->join_room, needed, sizeof(int32_t))) return false;
    log->joins[log->join_count++] = place;
    return true;
}

const char *fed_log_text(const fed_log *log, size_t i) { return log->text + log->records[i].at; }

size_t fed_log_words_end(const fed_log *log, int32_t words) {
    // From the end: the words cut off are the newest ones.
    size_t end = log->count;
    for (int32_t counted = log->words; end > 0 && (counted > words || !log->records[end - 1].counted); end--)
        counted -= log->records[end - 1].counted;
    return end;
}

void fed_log_truncate(fed_log *log, size_t count) {
    if (count >= log->count) return;
    for (size_t i = count; i < log->count; i++) log->words -= log->records[i].counted;
    log->text_length = log->records[count].at;
    log->count = count;
    while (log->join_count > 0 && log->joins[log->join_count - 1] >= log->words) log->join_count--;
}

void fed_log_free(fed_log *log) {
    mem_free(log->records);
    mem_free(log->text);
    mem_free(log->joins);
    *log = fed_log{};
}

