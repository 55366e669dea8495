// The per-frame beam search and the words decided at the end of a reporting
// chunk. decode_frame below is a frame's walk: expansion over the score row,
// the word-end and back-off pass, pruning (pruning.h), then the frame in
// place of the last one.
#include "engine/decoder/step.h"

#include <ctype.h>
#include <float.h>
#include <math.h>
#include <string.h>

#include "base/errors.h"
#include "base/memory.h"
#include "engine/decoder/decoder_state.h"
#include "engine/decoder/extend.h"
#include "engine/decoder/path.h"
#include "engine/decoder/pruning.h"

namespace {

constexpr qx_status_t OK = QX_STATUS_SUCCESS;
constexpr qx_status_t NOMEM = QX_STATUS_OUT_OF_MEMORY;

qx_status_t stack_reserve(beam_decoder *d, int32_t room) {
    if (d->stack_count + room <= d->stack_capacity) return OK;
    int64_t cap = d->stack_capacity;
    while (cap < (int64_t)d->stack_count + room) cap *= 2;
    if (cap > INT32_MAX) return NOMEM;
    closure_item *s = (closure_item *)mem_realloc(d->stack, (size_t)cap * sizeof(closure_item));
    if (!s) return NOMEM;
    d->stack = s;
    d->stack_capacity = (int32_t)cap;
    return OK;
}

// Pushes a hypothesis (holding a reference) or, with h NULL, a shadow, with
// its key or, in a frame that keeps records, its key's place; the arcs of its
// state are epsilon_arcs[first .. end - 1].
qx_status_t stack_push(beam_decoder *d, hypothesis *h, uint32_t id, float cost, int32_t first, int32_t end) {
    if (stack_reserve(d, 1) != OK) return NOMEM;
    if (h) h->references++;
    d->stack[d->stack_count++] = closure_item{h, id, cost, first, end};
    return OK;
}

void stack_drop_all(beam_decoder *d) {
    while (d->stack_count > 0) hyp_release(d->stack[--d->stack_count].hyp);
}

void update_pending(beam_decoder *d);
template <bool kRecords>
qx_status_t expand_from(beam_decoder *d, const float *s, hypothesis_table *next, hyp_iterator it, float best);
qx_status_t epsilon_closure(beam_decoder *d, hypothesis_table *table);
qx_status_t push_frame_keys(beam_decoder *d, float *smallest);
qx_status_t push_table(beam_decoder *d, const hypothesis_table *table, float *smallest);
template <bool kRecords>
qx_status_t close_stack(beam_decoder *d, hypothesis_table *table, float limit);

// ---- a frame ----

// Decodes one score row. The frame is built in a table of its own, the
// spare one: it is prepared there and committed only once it is complete, by
// taking the current table's place. A failure (out of memory) aborts it: the
// prepared table is emptied and the search stays as it was before the frame,
// not with the part of the beam that was made, and the frame uncounted, so
// that decoding it again goes on as if nothing had failed. The frame's
// steps report their failure by status alone: record 200 is pushed here.
qx_status_t decode_frame(beam_decoder *d, const float *row, bool want_output) {
    d->frame_counter++;
    hypothesis_table *next = d->spare ? d->spare : hyp_table_create(d->table_size);
    d->spare = nullptr;
    d->keeping_keys = 0;
    d->offered_count = 0;
    d->bound_count = 0;
    if (++d->frame_serial == 0) {
        // Every record's serial is an old frame's again: forget them all.
        if (d->frame_keys) memset(d->frame_keys, 0, (size_t)d->frame_key_slots * sizeof(frame_key));
        d->frame_serial = 1;
    }
    // Every frame begins without records (pruning_frame_keeps_keys).
    qx_status_t st = next ? expand_from<false>(d, row, next, hyp_table_begin(d->table), FLT_MAX) : NOMEM;
    if (st == OK) st = epsilon_closure(d, next);
    if (st != OK) {
        if (next) hyp_table_clear(next);
        d->spare = next;
        d->frame_counter--;
        error_push(&ERR_OUT_OF_MEMORY);
        return st;
    }
    // Commit: the old table, emptied, is the next frame's spare.
    hyp_table_clear(d->table);
    d->spare = d->table;
    d->table = next;
    if (d->table->count == 0) return QX_STATUS_INVALID_STATE;
    pruning_cut_frame(d, want_output);
    if (!want_output) {
        update_pending(d);
        return OK;
    }
    // The output beam may have emptied the frame.
    return d->table->count == 0 ? QX_STATUS_INVALID_STATE : OK;
}

// ---- expansion ----

// A candidate successor of r for the frame (the search's hyp_extend): made,
// or, in a frame that keeps records, recorded as a shadow or dropped when its
// key has one as cheap.
template <bool kRecords>
qx_status_t offer(beam_decoder *d, hypothesis_table *next, int32_t state, uint8_t blank, int32_t label,
                  hypothesis *r, float c, float acoustic, float graph) {
    if (!kRecords) return hyp_extend(d, next, state, blank, label, r, c, acoustic, graph);
    int32_t place;
    if (pruning_note_candidate(d, hyp_key(state, blank), c, &place) != OK) return NOMEM;
    if (place < 0) return OK;
    // A mark's node is shared with later marks of the frame: marks are made.
    if (!decoder_is_punctuation_id(label) && pruning_beyond_bound(d, c, state)) {
        // Made, it would have pointed at r's history.
        word_history_see(r->history, d->frame_counter);
        d->offered[place].holder = nullptr;
        return OK;
    }
    hypothesis *made;
    const qx_status_t st = hyp_extend_at(d, next, state, blank, label, r, c, acoustic, graph, (uint32_t)place, &made);
    d->offered[place].holder = made;
    return st;
}

// Expands the hypotheses of the current table from `it` on by one score row
// into `next`; `best` is the lowest cost admitted so far. A frame without
// records begins keeping them between two hypotheses once
// pruning_frame_keeps_keys says so.
template <bool kRecords>
qx_status_t expand_from(beam_decoder *d, const float *s, hypothesis_table *next, hyp_iterator it, float best) {
    const decoding_graph *g = d->graph;
    const float beam = d->beam;
    auto admit = [&](float c) { return pruning_beam_admits(c, &best, beam); };
    for (; it.entry; hyp_iterator_next(d->table, &it)) {
        hypothesis *r = it.entry->hyp;
        // r offers its repeat (its marks take the same key), its blank and
        // its token arcs.
        if (!kRecords && pruning_frame_keeps_keys(d, next, 2 + d->token_start[r->state + 1] - d->token_start[r->state])) {
            if (pruning_keep_keys(d, next) != OK) return NOMEM;
            return expand_from<true>(d, s, next, it, best);
        }
        qx_status_t st = OK;
        if (!r->blank) {
            int32_t k;
            float p = 0.0f;
            if (decoder_is_punctuation_id(r->label)) {
                k = ~r->label;
                p = d->punctuation_penalty;
            } else {
                k = g->arc_label[r->label];
            }
            const float c = r->cost - s[k] + p;
            if (admit(c)) st = offer<kRecords>(d, next, r->state, 0, r->label, r, c, r->acoustic - s[k], r->graph);
            if (st != OK) return st;
        }
        {
            const float c = r->cost - s[0] + d->blank_penalty;
            if (admit(c)) st = offer<kRecords>(d, next, r->state, 1, r->label, r, c, r->acoustic - s[0], r->graph);
            if (st != OK) return st;
        }
        const decoder_arc *end = d->token_arcs + d->token_start[r->state + 1];
        for (const decoder_arc *x = d->token_arcs + d->token_start[r->state]; x < end; x++) {
            const int32_t t = x->label;
            const float w = x->weight;
            const float c = d->graph_weight_scale * w + r->cost - s[t];
            if (!admit(c)) continue;
            st = offer<kRecords>(d, next, x->target, 0, x->arc, r, c, r->acoustic - s[t], r->graph + w);
            if (st != OK) return st;
        }
        if (d->automatic_punctuation && r->label >= 0 && g->arc_word[r->label] >= 0) {
            for (int32_t m = 0; m < d->punctuation_count; m++) {
                const int32_t k = d->punctuation_symbols[m];
                const float c = r->cost - s[k] + d->punctuation_penalty;
                if (!admit(c)) continue;
                st = offer<kRecords>(d, next, r->state, 0, d->punctuation_insert_id[m], r, c, r->acoustic - s[k],
                                     r->graph);
                if (st != OK) return st;
            }
        }
    }
    return OK;
}

// ---- the word-end and back-off pass ----

// Word ends and back-offs of `table`.
qx_status_t epsilon_closure(beam_decoder *d, hypothesis_table *table) {
    float smallest;
    if ((d->keeping_keys ? push_frame_keys(d, &smallest) : push_table(d, table, &smallest)) != OK) return NOMEM;
    const float limit = pruning_beam_limit(d, smallest);
    return d->keeping_keys ? close_stack<true>(d, table, limit) : close_stack<false>(d, table, limit);
}

// Values of the word completed after h. The walk runs back over the
// hypotheses that share h's history node; the word starts after the previous
// word's end hypothesis (or after the root).
void word_values(const beam_decoder *d, const hypothesis *h, int32_t *tokens, int32_t *first, int32_t *last,
                 float *acoustic, float *graph) {
    const word_history_node *r = h->history;
    word_span span = word_span_begin(-1);
    const hypothesis *boundary = nullptr;
    path_walk walk = path_walk_from(d, h);
    path_step s;
    while (path_walk_next(&walk, &s)) {
        word_span_add(&span, s.token, s.hyp->frame);
        const hypothesis *y = walk.next;
        if (y && y->history == r && y->prev) continue;
        if (y) boundary = y->prev ? s.hyp : y;  // a root predecessor is the boundary itself
        break;
    }
    *tokens = span.tokens;
    *first = span.first_frame;
    *last = span.last_frame;
    if (boundary) {
        *acoustic = h->acoustic - boundary->acoustic;
        *graph = h->graph - boundary->graph;
    } else {
        *acoustic = 0.0f;
        *graph = 0.0f;
    }
}

// Pushes every key of the frame, in the table's order of iteration (bucket
// by bucket, each from its latest key to its first): the hypothesis holding
// the key's cost, or its shadow (none when its state has no arcs to take).
// Returns the smallest cost.
qx_status_t push_frame_keys(beam_decoder *d, float *smallest) {
    *smallest = FLT_MAX;
    const int32_t n = d->offered_count;
    if (stack_reserve(d, n) != OK) return NOMEM;
    auto bucket = [d](uint32_t key) { return hyp_bucket(d->table_size, (int32_t)(key >> 1), (uint8_t)(key & 1u)); };
    auto pushed = [d](const offered_key &o) {
        const int32_t state = (int32_t)(o.key >> 1);
        return o.holder || d->epsilon_start[state] < d->epsilon_start[state + 1];
    };
    int32_t start[DECODER_TABLE_SIZE + 1] = {0};
    for (int32_t p = 0; p < n; p++) {
        const offered_key &o = d->offered[p];
        if (o.cost < *smallest) *smallest = o.cost;
        if (pushed(o)) start[bucket(o.key) + 1]++;
    }
    for (int32_t b = 0; b < d->table_size; b++) start[b + 1] += start[b];
    closure_item *out = d->stack + d->stack_count;
    for (int32_t p = n - 1; p >= 0; p--) {
        const offered_key &o = d->offered[p];
        if (!pushed(o)) continue;
        if (o.holder) o.holder->references++;
        const int32_t state = (int32_t)(o.key >> 1);
        out[start[bucket(o.key)]++] = closure_item{o.holder, (uint32_t)p, o.cost,
                                                   d->epsilon_start[state], d->epsilon_start[state + 1]};
    }
    d->stack_count += start[d->table_size - 1];
    return OK;
}

// Pushes every hypothesis of a frame that keeps no records whose state has
// word ends or back-offs, in the table's order of iteration. Returns the
// smallest cost.
qx_status_t push_table(beam_decoder *d, const hypothesis_table *table, float *smallest) {
    *smallest = FLT_MAX;
    if (stack_reserve(d, table->count) != OK) return NOMEM;
    for (hyp_iterator it = hyp_table_begin(table); it.entry; hyp_iterator_next(table, &it)) {
        hypothesis *h = it.entry->hyp;
        if (h->cost < *smallest) *smallest = h->cost;
        const int32_t first = d->epsilon_start[h->state], end = d->epsilon_start[h->state + 1];
        if (first == end) continue;
        h->references++;
        d->stack[d->stack_count++] = closure_item{h, hyp_key(h->state, h->blank), h->cost, first, end};
    }
    return OK;
}


// The entries a few pops ahead (deeper in the stack: what is pushed
// meanwhile comes first) are mostly far apart in memory: their records and
// arcs are fetched early, and then what their first arcs lead to. Always
// inlined: a function of prefetches alone counts to the compiler as one
// without effects, and a call to it that is not inlined is dropped.
__attribute__((always_inline)) inline void prefetch_ahead(const beam_decoder *d) {
    enum { FAR = 16, NEAR = 8 };
    if (d->stack_count > FAR) {
        const closure_item &f = d->stack[d->stack_count - 1 - FAR];
        __builtin_prefetch(&d->offered[f.id]);
        __builtin_prefetch(&d->epsilon_arcs[f.first_arc]);
    }
    if (d->stack_count > NEAR) {
        const closure_item &f = d->stack[d->stack_count - 1 - NEAR];
        if (f.first_arc < f.end_arc) {
            const decoder_epsilon_arc &x = d->epsilon_arcs[f.first_arc];
            __builtin_prefetch(&d->frame_keys[hyp_key_home(hyp_key(x.target, 1), d->frame_key_slots)]);
            __builtin_prefetch(&d->epsilon_arcs[x.target_first]);
        }
    }
}

// The word end or back-off x from h (or, h NULL, from a shadow) at cost
// item_cost: the hypothesis it leads to is made, put into the table and
// pushed, or recorded as a shadow, or nothing when it is out of the beam or
// its key has one as cheap.
template <bool kRecords>
__attribute__((always_inline)) inline qx_status_t take_epsilon_arc(beam_decoder *d, hypothesis_table *table,
                                                                  hypothesis *h, float item_cost,
                                                                  const decoder_epsilon_arc *x, float limit) {
    const float w = x->weight;
    const float c = item_cost + d->graph_weight_scale * w;
    const int32_t target = x->target;
    if (!(c < limit)) return OK;
    const uint32_t key = hyp_key(target, 1);
    uint32_t place = HYP_ORDER_NEXT;
    if (kRecords) {
        int32_t noted;
        if (pruning_note_candidate(d, key, c, &noted) != OK) return NOMEM;
        if (noted < 0) return OK;
        // A shadow leads only to shadows: its state lowers no cost.
        if (!h || pruning_beyond_bound(d, c, target)) {
            d->offered[noted].holder = nullptr;
            if (x->target_first < x->target_end &&
                stack_push(d, nullptr, (uint32_t)noted, c, x->target_first, x->target_end) != OK)
                return NOMEM;
            return OK;
        }
        place = (uint32_t)noted;
    } else if (!(c < hyp_table_cost(table, target, 1))) {
        return OK;
    }
    word_history_node *node = h->history;
    if (x->word >= 0) {
        // Every word end makes a node of its own: the word's times and costs
        // are those of this path, which another path ending the same word
        // after the same history does not share.
        int32_t tokens, first, last;
        float ac, gr;
        word_values(d, h, &tokens, &first, &last, &ac, &gr);
        if (word_history_add(h->history, x->word + 1, d->frame_counter, tokens, first, last, gr, ac, &node) != OK)
            return NOMEM;
        node->references = 0;  // held below like a kept node
    }
    hypothesis *n = successor_put(d, table, hyp_table_seek(table, target, 1), place, h, x->arc, target, 1, c,
                                  h->acoustic, h->graph + w, node, h->frame);
    if (!n) return NOMEM;
    if (kRecords) d->offered[place].holder = n;
    return stack_push(d, n, kRecords ? place : key, c, x->target_first, x->target_end);
}

// Takes the word ends and back-offs of the stack's entries (and of the
// hypotheses they make) until the stack is empty. A frame without records
// begins keeping them between two entries once pruning_frame_keeps_keys
// says so.
template <bool kRecords>
qx_status_t close_stack(beam_decoder *d, hypothesis_table *table, float limit) {
    while (d->stack_count > 0) {
        const closure_item &top = d->stack[d->stack_count - 1];
        if (!kRecords && pruning_frame_keeps_keys(d, table, top.end_arc - top.first_arc)) {
            if (pruning_keep_keys(d, table) != OK) {
                stack_drop_all(d);
                return NOMEM;
            }
            return close_stack<true>(d, table, limit);
        }
        if (kRecords) prefetch_ahead(d);
        const closure_item item = d->stack[--d->stack_count];
        hypothesis *h = item.hyp;
        // Displaced from the table meanwhile (by a hypothesis or a shadow;
        // without records, the stack holds the last reference).
        if (kRecords ? d->offered[item.id].cost < item.cost : h->references == 1) {
            hyp_release(h);
            continue;
        }
        // The stack's reference is kept until h's arcs are done.
        qx_status_t st = OK;
        const decoder_epsilon_arc *end = d->epsilon_arcs + item.end_arc;
        for (const decoder_epsilon_arc *x = d->epsilon_arcs + item.first_arc; x < end && st == OK; x++)
            st = take_epsilon_arc<kRecords>(d, table, h, item.cost, x, limit);
        hyp_release(h);
        if (st != OK) {
            stack_drop_all(d);
            return st;
        }
    }
    return OK;
}

// ---- what the frame leaves to report ----

void update_pending(beam_decoder *d) {
    const hypothesis *b = decoder_best_final(d);
    d->nothing_pending = (!b || decoder_count_words(d, b) < 1) ? 1 : 0;
}

// Follows single children from the emitted node; *last is the node the
// emitted mark moves to once the words are made (move_emitted).
qx_status_t collect_decided(beam_decoder *d, decoder_word **out, int32_t *count, word_history_node **last) {
    *out = nullptr;
    *count = 0;
    *last = nullptr;
    word_history_node *e = d->history->emitted;
    if (!(e->last_seen < d->frame_counter) || e->child_count != 1) return OK;
    int32_t n = 0;
    for (word_history_node *c = e; c->child_count == 1;) {
        c = c->children[0];
        n++;
        if (!(c->last_seen < d->frame_counter)) break;
    }
    decoder_word *list = (decoder_word *)mem_alloc((size_t)n * sizeof(decoder_word));
    if (!list) return NOMEM;
    word_history_node *c = e;
    for (int32_t i = 0; i < n; i++) {
        c = c->children[0];
        list[i] = {c->key, c->token_count, c->first_frame, c->last_frame, c->acoustic_cost, c->graph_cost};
    }
    *out = list;
    *count = n;
    *last = c;
    return OK;
}

// Moves the emitted mark, prepared: decoder_abort_words returns it.
void move_emitted(beam_decoder *d, word_history_node *last) {
    decoder_prepare_words(d);
    word_history_node *e = d->history->emitted;
    // Hold the new node before letting go of the old one.
    last->references++;
    e->references--;
    word_history_release(e);
    d->history->emitted = last;
}

bool is_sentence_end_string(const beam_decoder *d, const char *text) {
    for (int32_t i = 0; i < d->sentence_end_count; i++)
        if (d->sentence_end_strings[i] && strcmp(d->sentence_end_strings[i], text) == 0) return true;
    return false;
}

// Builds the piece for one decided entry and updates the writing flags `w`.
char *make_piece(const beam_decoder *d, writing_flags *w, int32_t key) {
    const decoding_graph *g = d->graph;
    const char *text = "";
    bool mark = false, sentence_end = false;
    if (decoder_is_punctuation_id(key)) {
        const int32_t k = decoder_punctuation_index(d, key);
        if (k >= 0 && d->punctuation_strings[k]) text = d->punctuation_strings[k];
        mark = true;
        sentence_end = is_sentence_end_string(d, text);
    } else {
        const int32_t w = key - 1;
        text = g->words->words[w];
        mark = graph_is_punctuation_word(g, w) != 0;
        sentence_end = graph_is_sentence_end_word(g, w) != 0;
    }
    w->last_was_punctuation = mark ? 1 : 0;
    const language_info *lang = d->language;
    size_t length = strlen(text);
    if (const char cut = language_word_cut(lang)) {
        const char *end = strchr(text, cut);
        if (end) length = (size_t)(end - text);
    }
    const bool spacing = lang && lang->extra && lang->extra->word_spacing;
    size_t lead = 1;
    if (mark || w->at_start || !spacing) {
        w->at_start = 0;
        lead = 0;
    }
    char *piece = (char *)mem_alloc(lead + length + 1);
    if (!piece) return nullptr;
    if (lead) piece[0] = ' ';
    memcpy(piece + lead, text, length);
    piece[lead + length] = 0;
    if (w->capitalise_next) piece[lead] = (char)toupper((unsigned char)piece[lead]);
    w->capitalise_next = (mark && sentence_end) ? 1 : 0;
    return piece;
}

char *trimmed_copy(const char *s) {
    while (*s == ' ') s++;
    size_t n = strlen(s);
    while (n > 0 && s[n - 1] == ' ') n--;
    char *out = (char *)mem_alloc(n + 1);
    if (!out) return nullptr;
    memcpy(out, s, n);
    out[n] = 0;
    return out;
}

// Reports the decided words, prepared (decoder_commit_words). The pieces are
// written with a copy of the writing flags, which become the decoder's once
// every piece and record is made. A failure (out of memory, record 200
// pushed here) reports nothing and changes nothing: the words are reported
// at the next report.
qx_status_t report(beam_decoder *d, const frame_clock *clock, const float wc[4], decoded_words *out) {
    decoder_word *list = nullptr;
    int32_t n = 0;
    word_history_node *last = nullptr;
    qx_status_t st = collect_decided(d, &list, &n, &last);
    if (st != OK) {
        error_push(&ERR_OUT_OF_MEMORY);
        return st;
    }
    // Filter in collected order.
    int32_t kept = 0;
    bool before_mark = d->writing.last_was_punctuation != 0;
    for (int32_t i = 0; i < n; i++) {
        const bool reported = decoder_key_reported(d, list[i].key, before_mark);
        before_mark = decoder_is_punctuation_id(list[i].key);
        if (reported) list[kept++] = list[i];
    }
    if (kept == 0) {
        if (last) move_emitted(d, last);
        mem_free(list);
        return OK;
    }
    decoder_prepare_words(d);
    writing_flags writing = d->writing;
    char **pieces = (char **)mem_calloc((size_t)kept, sizeof(char *));
    if (!pieces) st = NOMEM;
    for (int32_t i = 0; st == OK && i < kept; i++) {
        pieces[i] = make_piece(d, &writing, list[i].key);
        if (!pieces[i]) st = NOMEM;
    }
    qx_vellith_word_t *words = nullptr;
    if (st == OK) {
        words = (qx_vellith_word_t *)mem_calloc((size_t)kept, sizeof(qx_vellith_word_t));
        if (!words) st = NOMEM;
    }
    for (int32_t i = 0; st == OK && i < kept; i++) {
        words[i].word = trimmed_copy(pieces[i]);
        if (!words[i].word) {
            st = NOMEM;
            break;
        }
        words[i].start_sec = frame_clock_seconds(clock, list[i].first_frame);
        words[i].end_sec = frame_clock_seconds(clock, list[i].last_frame);
        words[i].confidence = decoder_word_confidence(wc, list[i].tokens, list[i].acoustic, list[i].graph);
    }
    mem_free(list);
    out->count = kept;
    out->pieces = pieces;
    out->words = words;
    if (st != OK) {
        error_push(&ERR_OUT_OF_MEMORY);
        decoded_words_clear(out);
        return st;
    }
    d->writing = writing;
    move_emitted(d, last);
    update_pending(d);
    return OK;
}

}  // namespace

void decoded_words_clear(decoded_words *w) {
    if (!w) return;
    if (w->pieces) string_array_free_n(w->count, w->pieces);
    if (w->words) {
        for (int32_t i = 0; i < w->count; i++) mem_free(w->words[i].word);
        mem_free(w->words);
    }
    w->count = 0;
    w->pieces = nullptr;
    w->words = nullptr;
}

qx_status_t decoded_words_append(decoded_words *to, decoded_words *more) {
    if (more->count == 0) return OK;
    if (to->count == 0) {
        *to = *more;
        *more = decoded_words{0, nullptr, nullptr};
        return OK;
    }
    const size_t n = (size_t)to->count + (size_t)more->count;
    char **pieces = (char **)mem_alloc(n * sizeof(char *));
    qx_vellith_word_t *words = (qx_vellith_word_t *)mem_alloc(n * sizeof(qx_vellith_word_t));
    if (!pieces || !words) {
        mem_free(pieces);
        mem_free(words);
        return NOMEM;
    }
    memcpy(pieces, to->pieces, (size_t)to->count * sizeof(char *));
    memcpy(pieces + to->count, more->pieces, (size_t)more->count * sizeof(char *));
    memcpy(words, to->words, (size_t)to->count * sizeof(qx_vellith_word_t));
    memcpy(words + to->count, more->words, (size_t)more->count * sizeof(qx_vellith_word_t));
    mem_free(to->pieces);
    mem_free(to->words);
    mem_free(more->pieces);
    mem_free(more->words);
    to->pieces = pieces;
    to->words = words;
    to->count = (int32_t)n;
    *more = decoded_words{0, nullptr, nullptr};
    return OK;
}

float decoder_frame_seconds(int64_t frame, int32_t rows_per_call) {
    if (frame < 0) return -1.0f;
    const int64_t samples = frame * (int64_t)rows_per_call * 256;
    return roundf((float)samples / (float)qx_sample_rate() * 1000.0f) / 1000.0f;
}

frame_clock frame_clock_decoder_time(int32_t rows_per_call) {
    return frame_clock{rows_per_call, 0, 0, INT64_MAX, 0, 0};
}

float frame_clock_seconds(const frame_clock *clock, int64_t frame) {
    if (frame < 0) return -1.0f;
    int64_t k = frame - clock->origin;
    if (k > clock->audio_frames) k = clock->audio_frames;
    if (k < 0) k = 0;
    const int64_t gap = clock->gap > 0 && frame >= clock->gap_from ? clock->gap : 0;
    return decoder_frame_seconds(clock->audio_origin + k + gap, clock->rows_per_call);
}

float decoder_word_confidence(const float w[4], int32_t tokens, float acoustic, float graph) {
    if (tokens == 0) return 1.0f;
    const float x = (acoustic / (float)tokens) * w[1] + (float)tokens * w[0] + graph * w[2] + w[3];
    return 1.0f / (1.0f + expf(-x));
}

qx_status_t decoder_advance(beam_decoder *d, const float *scores, int32_t frames, const frame_clock *clock,
                            const float word_confidence[4], decoded_words *out) {
    if (out) {
        out->count = 0;
        out->pieces = nullptr;
        out->words = nullptr;
    }
    if (!d || !clock || (!scores && frames > 0) || frames < 0) return QX_STATUS_INVALID_ARGUMENT;
    for (int32_t j = 0; j < frames; j++) {
        const bool want = out && j == frames - 1;
        const qx_status_t st = decode_frame(d, scores + (int64_t)j * d->output_count, want);
        if (st != OK) {
            error_push_step(STEP_BEAM_FRAME);
            return st;
        }
        if (want) {
            static const float no_weights[4] = {0, 0, 0, 0};
            const qx_status_t rs = report(d, clock, word_confidence ? word_confidence : no_weights, out);
            if (rs != OK) return rs;
        }
    }
    return OK;
}

// Piece building shared with utterance finalisation.
char *decoder_make_piece(beam_decoder *d, int32_t key) {
    decoder_prepare_words(d);
    return make_piece(d, &d->writing, key);
}
char *decoder_trimmed_copy(const char *s) { return trimmed_copy(s); }
