// The output words: the normaliser's output tokens matched to the fed words
// they came from, joined into the transcript and the words with their spans;
// the words not matched yet wait for a later output.
#include <string.h>

#include "base/errors.h"
#include "base/memory.h"
#include "textnorm/pipeline/units.h"

namespace {

// Room for `count` pending words: the array grows by doubling, so a run of
// words that never match costs each word one copy.
size_t pending_room(int32_t count) {
    size_t room = 8;
    while (room < (size_t)count) room *= 2;
    return room;
}

// The words the output is matched to: the pending ones, then the new ones;
// word 0 is the fed word at position `base`.
struct matched_words {
    const qx_vellith_word_t *pending;
    int32_t held;
    const qx_vellith_word_t *added;
    int32_t count;  // held + the new ones
    int64_t base;
    const qx_vellith_word_t &operator[](int32_t i) const { return i < held ? pending[i] : added[i - held]; }
};

// The transcript and the output words as they are made; both grow by
// doubling.
struct words_made {
    char *text;
    size_t at, room;
    qx_vellith_word_t *words;
    int32_t made, words_room;
    bool add_text(const char *bytes, size_t n) { return text_append(&text, &at, &room, bytes, n); }
};

// One group of output tokens, from rendered token `t` on, appended to the
// transcript: t and the rendered tokens right after it that are glued to it
// or come from the same fed word ("dogs" and "." of "dogs.", or the spaced
// reading TWENTY FIVE of "25", blanks included), and with word spacing every
// rendered token up to the next blank (the pieces of one word). *last is the
// last fed word any of them came from (-1: none), *next the token after the
// group. False when out of memory.
bool append_group(const norm_token *t, int64_t base, int word_spacing, words_made *m, int64_t *last,
                         const norm_token **next) {
    int64_t k = -1;
    const norm_token *g = t;
    while (true) {
        if (!m->add_text(g->rendered, strlen(g->rendered))) return false;
        if (g->word_position >= 0 && g->word_position - base > k) k = g->word_position - base;
        const norm_token *nx = g->next;
        if (!nx) break;
        if (!nx->rendered || !nx->rendered[0]) {
            // Blanks between two pieces of one fed word stay inside its
            // word; with word spacing, tokens that add nothing to the
            // text do not end it.
            const norm_token *piece = nx;
            bool blank = false;
            for (; piece && (!piece->rendered || !piece->rendered[0]); piece = piece->next)
                blank = blank || piece->join_state == JOIN_SPACE;
            const bool same_word = g->word_position >= 0 && piece && piece->word_position == g->word_position;
            if (!piece || (!same_word && (blank || !word_spacing))) break;
            for (const norm_token *b = nx; b != piece; b = b->next)
                if (b->join_state == JOIN_SPACE && word_spacing) {
                    if (!m->add_text(" ", 1)) return false;
                }
            g = piece;
            continue;
        }
        if (!g->glue_next && !word_spacing && (nx->word_position < 0 || nx->word_position != g->word_position))
            break;
        g = nx;
    }
    *last = k;
    *next = g->next;
    return true;
}

// The time span and confidence of the output word made of words `first` to
// `last`. Over several, only the words with a time count: a start of 0 (the
// stream's first word) is one; a negative start, or none, tells of no time.
void word_span(const matched_words &w, int32_t first, int32_t last, qx_vellith_word_t *o) {
    if (first == last) {
        o->start_sec = w[last].start_sec;
        o->end_sec = w[last].end_sec;
        o->confidence = w[last].confidence;
        return;
    }
    float lo = 0, hi = 0, sum = 0;
    int32_t used = 0;
    for (int32_t i = first; i <= last; i++) {
        const qx_vellith_word_t &in = w[i];
        if (!(in.start_sec >= 0.0f)) continue;
        lo = used == 0 || in.start_sec < lo ? in.start_sec : lo;
        hi = used == 0 || in.end_sec > hi ? in.end_sec : hi;
        sum += in.confidence;
        used++;
    }
    o->start_sec = used ? lo : 0.0f;
    o->end_sec = used ? hi : 0.0f;
    o->confidence = used ? sum / (float)used : 0.0f;
}

// Adds the output word of the transcript's text from `text_start` on, made
// of words `first` to `last`. False when out of memory.
bool add_output_word(words_made *m, size_t text_start, const matched_words &w, int32_t first, int32_t last) {
    if (m->made == m->words_room) {
        const int32_t grown_room = m->words_room ? 2 * m->words_room : 8;
        auto *grown = (qx_vellith_word_t *)mem_realloc(m->words, (size_t)grown_room * sizeof(*m->words));
        if (!grown) return false;
        m->words = grown;
        m->words_room = grown_room;
    }
    qx_vellith_word_t &o = m->words[m->made];
    o = qx_vellith_word_t{};
    o.word = (char *)mem_alloc(m->at - text_start + 1);
    if (!o.word) return false;
    memcpy(o.word, m->text + text_start, m->at - text_start);
    o.word[m->at - text_start] = '\0';
    m->made++;
    word_span(w, first, last, &o);
    return true;
}

// Words after `consumed` (the last word given to the output; -1: none) wait
// for a later output: the pending ones move to the front of their array, the
// new ones are copied after them. Every allocation comes first, so a failure
// (false) leaves the pending words as they were.
bool keep_unmatched(const matched_words &w, int32_t consumed, int32_t *pending_count,
                           qx_vellith_word_t **pending) {
    const int32_t held = w.held, new_count = w.count - w.held, p = consumed;
    const int32_t rest = w.count - (p + 1);
    const int32_t kept_held = held > p + 1 ? held - (p + 1) : 0;
    const int32_t first_new = p + 1 > held ? p + 1 - held : 0;
    const size_t needed = (size_t)held + (size_t)(new_count - first_new);  // the new ones first go after all held
    qx_vellith_word_t *array = *pending;
    if (rest > 0 && (!array || pending_room(held) < needed)) {
        auto *grown = (qx_vellith_word_t *)mem_realloc(array, pending_room((int32_t)needed) * sizeof(*array));
        if (!grown) return false;
        array = grown;
        *pending = array;
    }
    int32_t copied = 0;
    for (; first_new + copied < new_count; copied++) {
        const qx_vellith_word_t &src = w.added[first_new + copied];
        qx_vellith_word_t &dst = array[held + copied];  // beyond the held words, free until they move
        dst = src;
        dst.word = mem_strdup(src.word ? src.word : "");
        if (!dst.word) {
            for (int32_t i = 0; i < copied; i++) mem_free(array[held + i].word);
            return false;
        }
    }
    for (int32_t i = 0; i <= p && i < held; i++) mem_free(array[i].word);
    if (kept_held > 0 && p >= 0) memmove(array, array + p + 1, (size_t)kept_held * sizeof(*array));
    if (kept_held < held) memmove(array + kept_held, array + held, (size_t)copied * sizeof(*array));
    if (rest == 0) {
        mem_free(array);
        *pending = nullptr;
    }
    *pending_count = rest;
    return true;
}

}  // namespace

qx_status_t output_words_from_tokens(const token_list *output, int32_t words_fed, int32_t *pending_count,
                                     qx_vellith_word_t **pending, int32_t new_count, const qx_vellith_word_t *new_words,
                                     int word_spacing, char **transcript, int32_t *count, qx_vellith_word_t **words) {
    *transcript = nullptr;
    *count = 0;
    *words = nullptr;
    if (new_count < 0 || !new_words) new_count = 0;
    const int32_t held = *pending_count;
    const int32_t n = held + new_count;
    const matched_words w = {*pending, held, new_words, n, (int64_t)words_fed - n};
    // The transcript and the words are made in one pass over the tokens
    // (tokens glued to the next one form a single word with it).
    words_made m = {(char *)mem_alloc(64), 0, 64, nullptr, 0, 0};
    auto fail = [&]() {
        mem_free(m.text);
        qx_vellith_words_delete(m.made, m.words);
        tn_out_of_memory();
        error_push_step(STEP_NORMALIZED_WORDS);
        return QX_STATUS_OUT_OF_MEMORY;
    };
    if (!m.text) return fail();
    int32_t p = -1;  // the last word consumed
    for (const norm_token *t = output ? output->head : nullptr; t;) {
        if (!t->rendered || !t->rendered[0]) {
            if (t->join_state == JOIN_SPACE && word_spacing) {
                if (!m.add_text(" ", 1)) return fail();
            }
            t = t->next;
            continue;
        }
        // The group's word is the last fed word any of its tokens came from;
        // words before it that rendered nothing join its span. A word
        // consumed already, or one the caller does not hold, gives the group
        // no word of its own.
        const size_t group_start = m.at;
        int64_t k = -1;
        if (!append_group(t, w.base, word_spacing, &m, &k, &t)) return fail();
        if (k <= p || k >= n) continue;
        const int32_t first_word = p + 1;
        p = (int32_t)k;
        if (!add_output_word(&m, group_start, w, first_word, p)) return fail();
    }
    m.text[m.at] = '\0';
    if (!keep_unmatched(w, p, pending_count, pending)) return fail();
    if (m.made == 0) {
        mem_free(m.words);
        m.words = nullptr;
    }
    *transcript = m.text;
    *count = m.made;
    *words = m.words;
    return QX_STATUS_SUCCESS;
}
