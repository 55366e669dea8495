// The decoder's life: creation, reset and freeing, finalisation's words,
// path cutting once words are delivered, and the prepared words with the
// writing flags.
#include "engine/decoder/decoder.h"

#include <float.h>
#include <string.h>

#include "base/errors.h"
#include "base/memory.h"
#include "engine/decoder/decoder_state.h"
#include "engine/decoder/graph_checks.h"
#include "engine/decoder/path.h"
#include "engine/decoder/pruning.h"

namespace {
constexpr qx_status_t OK = QX_STATUS_SUCCESS;
constexpr qx_status_t NOMEM = QX_STATUS_OUT_OF_MEMORY;
constexpr qx_status_t BAD = QX_STATUS_INVALID_ARGUMENT;

}  // namespace

decoder_values decoder_values_from_q10(const int16_t q10[5]) {
    decoder_values v;
    v.graph_weight_scale = (float)q10[0] / 1024.0f;
    v.blank_penalty = (float)q10[1] / 1024.0f;
    v.punctuation_penalty = (float)q10[2] / 1024.0f;
    v.beam = (float)q10[3] / 1024.0f;
    v.output_beam = (float)q10[4] / 1024.0f;
    return v;
}

static qx_status_t insert_root(const beam_decoder *d, slab_pool *pool, hypothesis_table *table, word_history_node *root) {
    // The root node starts with this hypothesis's reference.
    hypothesis *h = hyp_make(pool, nullptr, DECODER_ROOT_LABEL, 0, 1, 0.0f, 0.0f, 0.0f, root, d->frame_counter);
    if (!h) return NOMEM;
    if (hyp_table_insert(table, h) != OK) {
        slab_pool_give(pool, h);
        return NOMEM;
    }
    return OK;
}

// Makes a fresh pool, table and history with one root hypothesis (at the
// decoder's present frame) into the three out-pointers, which are left as
// they were on failure.
static qx_status_t fresh_search(const beam_decoder *d, slab_pool **pool_out, hypothesis_table **table_out,
                                word_history **history_out) {
    slab_pool *pool = slab_pool_create(sizeof(hypothesis), DECODER_HYPS_PER_CHUNK);
    hypothesis_table *table = hyp_table_create(d->table_size);
    word_history *history = (word_history *)mem_calloc(1, sizeof(word_history));
    word_history_node *root = (word_history_node *)mem_calloc(1, sizeof(word_history_node));
    qx_status_t st = (pool && table && history && root) ? OK : NOMEM;
    if (st == OK) {
        root->references = 1;
        history->root = history->emitted = history->delivered = root;
        st = insert_root(d, pool, table, root);
    }
    if (st != OK) {
        if (table) {
            // The root hypothesis may be in the table: its release must not
            // free the root node, which is freed below.
            if (root) root->references++;
            hyp_table_free(table);
        }
        slab_pool_free(pool);
        mem_free(history);
        mem_free(root);
        return st;
    }
    word_history_pin(root);  // the emitted mark holds the node
    *pool_out = pool;
    *table_out = table;
    *history_out = history;
    return OK;
}

// Frees a search's hypotheses, table and word history, and clears them.
static void release_parts(slab_pool **pool, hypothesis_table **table, word_history **history) {
    if (*history) word_history_pin((*history)->root);
    hyp_table_free(*table);
    *table = nullptr;
    if (*history) {
        word_history_unpin((*history)->emitted);
        (*history)->root->references = 0;
        word_history_free_tree((*history)->root);
        mem_free(*history);
        *history = nullptr;
    }
    slab_pool_free(*pool);
    *pool = nullptr;
}

static void release_search(beam_decoder *d) { release_parts(&d->hypotheses, &d->table, &d->history); }


// Copies every state's token arcs and epsilon arcs into two contiguous
// tables (list order kept) so the search walks memory in order.
static qx_status_t build_arc_tables(beam_decoder *d) {
    const decoding_graph *g = d->graph;
    const size_t states = (size_t)g->state_count + 1;
    const size_t arcs = (size_t)(g->arc_count > 0 ? g->arc_count : 1);
    d->token_start = (int32_t *)mem_calloc(states, sizeof(int32_t));
    d->epsilon_start = (int32_t *)mem_calloc(states, sizeof(int32_t));
    d->token_arcs = (decoder_arc *)mem_alloc(arcs * sizeof(decoder_arc));
    d->epsilon_arcs = (decoder_epsilon_arc *)mem_alloc(arcs * sizeof(decoder_epsilon_arc));
    if (!d->token_start || !d->epsilon_start || !d->token_arcs || !d->epsilon_arcs) return NOMEM;
    int32_t nt = 0, ne = 0;
    for (int32_t s = 0; s < g->state_count; s++) {
        d->token_start[s] = nt;
        d->epsilon_start[s] = ne;
        for (int32_t a = g->first_arc[s]; a >= 0; a = g->arc_next[a]) {
            const float w = (float)g->arc_weight[a] * 0.125f;
            if (g->arc_label[a] == 0)
                d->epsilon_arcs[ne++] = decoder_epsilon_arc{a, g->arc_word[a], g->arc_target[a], w, 0, 0};
            else
                d->token_arcs[nt++] = decoder_arc{a, g->arc_label[a], g->arc_word[a], g->arc_target[a], w};
        }
    }
    d->token_start[g->state_count] = nt;
    d->epsilon_start[g->state_count] = ne;
    for (int32_t i = 0; i < ne; i++) {
        decoder_epsilon_arc &x = d->epsilon_arcs[i];
        x.target_first = d->epsilon_start[x.target];
        x.target_end = d->epsilon_start[x.target + 1];
    }
    return OK;
}

// The decoder's settings from the model's values, its writing flags at the
// start of an utterance.
static void set_values(beam_decoder *d, const decoder_values *values, int enable_automatic_punctuation,
                       int32_t output_count) {
    d->beam = values->beam;
    d->output_beam = values->output_beam;
    d->table_size = DECODER_TABLE_SIZE;
    d->graph_weight_scale = values->graph_weight_scale;
    d->blank_penalty = values->blank_penalty;
    d->punctuation_penalty = values->punctuation_penalty;
    d->output_beam_on = values->output_beam != -1.0f;
    d->output_count = output_count;
    d->automatic_punctuation = enable_automatic_punctuation ? 1 : 0;
    d->writing = writing_flags{1, 1, 0};
    d->nothing_pending = 1;
}

// The search's work buffers: the closure stack, the count-pruning heap and
// the frame records' bound and offered keys.
static qx_status_t make_work_buffers(beam_decoder *d) {
    d->stack_capacity = DECODER_TABLE_SIZE;
    d->stack = (closure_item *)mem_alloc((size_t)d->stack_capacity * sizeof(closure_item));
    d->heap = (float *)mem_alloc((DECODER_MAX_HYPS + 1) * sizeof(float));
    d->bound = (float *)mem_alloc((DECODER_MAX_HYPS + 1) * sizeof(float));
    d->offered_capacity = DECODER_TABLE_SIZE;
    d->offered = (offered_key *)mem_alloc((size_t)d->offered_capacity * sizeof(offered_key));
    return (d->stack && d->heap && d->bound && d->offered) ? OK : NOMEM;
}

// The output (symbol index) of punctuation mark k of n, or a refusal naming
// why the mark has none the network can give.
static qx_status_t mark_symbol(const language_symbols *sym, const char *mark, int32_t k, int32_t n,
                               int32_t output_count, int32_t *out) {
    if (!sym || sym->count < 1)
        return decoder_refuse_model("the language record lists %d punctuation marks and no symbols; a mark is the "
                                    "network output of its symbol",
                                    n);
    if (!mark)
        return decoder_refuse_model("punctuation mark %d of %d in the language record has no text", k + 1, n);
    int32_t found = -1;
    for (int32_t i = 0; i < sym->count; i++) {
        if (sym->strings[i] && strcmp(sym->strings[i], mark) == 0) {
            found = i + 1;
            break;
        }
    }
    if (found < 0)
        return decoder_refuse_model("punctuation mark %d of %d (\"%.40s\") is not among the %d symbols of the "
                                    "language record",
                                    k + 1, n, mark, sym->count);
    if (found >= output_count)
        return decoder_refuse_model("punctuation mark \"%.40s\" is symbol %d of the language record, the network "
                                    "has %d outputs (symbols 1 to %d)",
                                    mark, found, output_count, output_count - 1);
    *out = found;
    return OK;
}

// The language's punctuation marks with their outputs and ids (the id a
// mark is inserted with is that of the first mark of its symbol).
static qx_status_t read_punctuation(beam_decoder *d, const language_info *language, int32_t output_count) {
    const language_extra *x = language ? language->extra : nullptr;
    const language_symbols *sym = language ? language->symbols : nullptr;
    const int32_t n = x ? x->punctuation_count : 0;
    d->punctuation_count = n;
    const size_t m = (size_t)(n > 0 ? n : 1);
    d->punctuation_strings = (char **)mem_alloc(m * sizeof(char *));
    d->punctuation_symbols = (int32_t *)mem_alloc(m * sizeof(int32_t));
    d->punctuation_ids = (int32_t *)mem_alloc(m * sizeof(int32_t));
    d->punctuation_insert_id = (int32_t *)mem_alloc(m * sizeof(int32_t));
    if (!d->punctuation_strings || !d->punctuation_symbols || !d->punctuation_ids || !d->punctuation_insert_id)
        return NOMEM;
    for (int32_t k = 0; k < n; k++) {
        d->punctuation_strings[k] = x->punctuation[k];
        int32_t found = 0;
        const qx_status_t st = mark_symbol(sym, x->punctuation[k], k, n, output_count, &found);
        if (st != OK) return st;
        d->punctuation_symbols[k] = found;
        d->punctuation_ids[k] = ~found;
    }
    for (int32_t k = 0; k < n; k++) {
        int32_t first = 0;
        while (d->punctuation_symbols[first] != d->punctuation_symbols[k]) first++;
        d->punctuation_insert_id[k] = d->punctuation_ids[first];
    }
    return OK;
}

// The language's sentence-end strings (the pointers copied).
static qx_status_t read_sentence_ends(beam_decoder *d, const language_info *language) {
    const language_extra *x = language ? language->extra : nullptr;
    const int32_t m = x ? x->sentence_end_count : 0;
    d->sentence_end_count = m;
    d->sentence_end_strings = (char **)mem_alloc((size_t)(m > 0 ? m : 1) * sizeof(char *));
    if (!d->sentence_end_strings) return NOMEM;
    if (m > 0) memcpy(d->sentence_end_strings, x->sentence_end, (size_t)m * sizeof(char *));
    return OK;
}

qx_status_t beam_decoder_create(const decoding_graph *graph, const language_info *language,
                                const decoder_values *values, int enable_automatic_punctuation,
                                int32_t output_count, beam_decoder **out) {
    if (!out) return BAD;
    *out = nullptr;
    if (!graph || !values || output_count < 1) return BAD;
    // Every token the graph can consume must be a network output.
    if (graph_max_token(graph) >= output_count) return BAD;
    qx_status_t st = graph_check_epsilon_cycles(graph, values->graph_weight_scale);
    if (st != OK) return st;
    beam_decoder *d = (beam_decoder *)mem_calloc(1, sizeof(beam_decoder));
    if (!d) return NOMEM;
    d->graph = graph;
    d->language = language;
    set_values(d, values, enable_automatic_punctuation, output_count);
    st = make_work_buffers(d);
    if (st == OK) st = build_arc_tables(d);
    if (st == OK) st = pruning_mark_lowering_states(d);
    if (st == OK) st = fresh_search(d, &d->hypotheses, &d->table, &d->history);
    if (st == OK) st = read_punctuation(d, language, output_count);
    if (st == OK) st = read_sentence_ends(d, language);
    if (st != OK) {
        beam_decoder_free(d);
        return st;
    }
    *out = d;
    return OK;
}

qx_status_t decoder_search_make(const beam_decoder *d, decoder_search *out) {
    *out = decoder_search{nullptr, nullptr, nullptr};
    if (!d) return BAD;
    const qx_status_t st = fresh_search(d, &out->hypotheses, &out->table, &out->history);
    if (st != OK) error_push(&ERR_OUT_OF_MEMORY);
    return st;
}

void decoder_search_free(decoder_search *s) { release_parts(&s->hypotheses, &s->table, &s->history); }

qx_status_t beam_decoder_reset(beam_decoder *d) {
    if (!d) return BAD;
    // Build the new search first so a failure leaves the decoder as it was.
    decoder_search fresh;
    const qx_status_t st = decoder_search_make(d, &fresh);
    if (st != OK) return st;
    beam_decoder_reset_with(d, &fresh);
    return OK;
}

void beam_decoder_reset_with(beam_decoder *d, decoder_search *fresh) {
    release_search(d);
    d->hypotheses = fresh->hypotheses;
    d->table = fresh->table;
    d->history = fresh->history;
    *fresh = decoder_search{nullptr, nullptr, nullptr};
    d->stack_count = 0;
    d->heap_count = 0;
    d->words_prepared = 0;
    d->writing.at_start = 1;
    d->writing.capitalise_next = 1;
    d->nothing_pending = 1;
}

void beam_decoder_free(beam_decoder *d) {
    if (!d) return;
    hyp_table_free(d->spare);
    for (int32_t i = 0; i < d->stack_count; i++) hyp_release(d->stack[i].hyp);
    d->stack_count = 0;
    release_search(d);
    mem_free(d->stack);
    mem_free(d->heap);
    mem_free(d->bound);
    mem_free(d->offered);
    mem_free(d->frame_keys);
    mem_free(d->lowering);
    mem_free(d->punctuation_strings);
    mem_free(d->punctuation_symbols);
    mem_free(d->punctuation_ids);
    mem_free(d->punctuation_insert_id);
    mem_free(d->sentence_end_strings);
    mem_free(d->token_arcs);
    mem_free(d->token_start);
    mem_free(d->epsilon_arcs);
    mem_free(d->epsilon_start);
    mem_free(d);
}

int32_t decoder_punctuation_index(const beam_decoder *d, int32_t id) {
    for (int32_t k = 0; k < d->punctuation_count; k++)
        if (d->punctuation_ids[k] == id) return k;
    return -1;
}

hypothesis *decoder_best_final(const beam_decoder *d) {
    hypothesis *best = nullptr;
    float best_cost = FLT_MAX;
    for (hyp_iterator it = hyp_table_begin(d->table); it.entry; hyp_iterator_next(d->table, &it)) {
        hypothesis *h = it.entry->hyp;
        if (d->graph->final[h->state] && h->cost <= best_cost) {
            best = h;
            best_cost = h->cost;
        }
    }
    return best;
}

// ---- cut paths ----

namespace {

// Replaces the path before k by a stub; nothing changes when no hypothesis
// can be taken for it.
void cut_before(beam_decoder *d, hypothesis *k) {
    hypothesis *old = k->prev;
    bool found;
    int32_t head;
    path_gap_summary(d, old, &found, &head);
    hypothesis *stub =
        hyp_make(d->hypotheses, nullptr, found ? 1 : 0, head, 1, 0.0f, 0.0f, 0.0f, nullptr, old->frame);
    if (!stub) return;
    stub->references = 1;  // k's
    k->prev = stub;
    hyp_release(old);
}

}  // namespace

void decoder_release_decided(beam_decoder *d) {
    if (d->keep_whole_paths) return;
    word_history_node *e = d->history->emitted;
    if (e == d->history->root) return;
    // Every live path runs through a stretch of hypotheses pointing at e;
    // the walks of the search and of finalisation stop at the hypothesis
    // just before it (k), and only the gap rule looks further back.
    for (hyp_iterator it = hyp_table_begin(d->table); it.entry; hyp_iterator_next(d->table, &it)) {
        hypothesis *x = it.entry->hyp;
        while (x && x->history != e) x = x->prev;
        if (!x) continue;
        while (x->prev && x->prev->history == e) x = x->prev;
        hypothesis *k = x->prev;
        if (!k || !k->prev || hyp_is_stub(k->prev)) continue;
        cut_before(d, k);
    }
    // The stretch's predecessors point at e's parent; the nodes above it
    // hold words that were reported and that no hypothesis points at.
    word_history_node *top = e->parent;
    word_history_node *above = top ? top->parent : nullptr;
    if (!above) return;
    word_history_unlink(above, top);
    top->parent = nullptr;
    d->history->root = top;
    word_history_release(above);
}

void decoder_prepare_words(beam_decoder *d) {
    if (d->words_prepared) return;
    d->words_prepared = 1;
    // The delivered node is held until the words are committed or aborted.
    word_history_pin(d->history->delivered);
    d->delivered_writing = d->writing;
}

void decoder_commit_words(beam_decoder *d) {
    if (!d->words_prepared) return;
    d->words_prepared = 0;
    word_history *h = d->history;
    word_history_node *was = h->delivered;
    h->delivered = h->emitted;
    word_history_unpin(was);
    decoder_release_decided(d);
}

void decoder_abort_words(beam_decoder *d) {
    if (!d->words_prepared) return;
    d->words_prepared = 0;
    word_history *h = d->history;
    // The delivered node's hold becomes the emitted mark's.
    word_history_node *reported = h->emitted;
    h->emitted = h->delivered;
    word_history_unpin(reported);
    d->writing = d->delivered_writing;
    const hypothesis *b = decoder_best_final(d);
    d->nothing_pending = (!b || decoder_count_words(d, b) < 1) ? 1 : 0;
}

bool decoder_words_pending(const beam_decoder *d) { return !d->nothing_pending; }

void decoder_set_writing(beam_decoder *d, bool at_start, bool capitalise_next) {
    d->writing.at_start = at_start ? 1 : 0;
    d->writing.capitalise_next = capitalise_next ? 1 : 0;
}

int32_t decoder_frame_count(const beam_decoder *d) { return d->frame_counter; }

int32_t decoder_output_count(const beam_decoder *d) { return d->output_count; }

qx_status_t decoder_final_words(const beam_decoder *d, decoder_word **out, int32_t *count) {
    *out = nullptr;
    *count = 0;
    const hypothesis *best = decoder_best_final(d);
    const int32_t n = best ? decoder_count_words(d, best) : 0;
    if (n < 1 || decoder_has_long_gap(d, best)) return OK;
    auto *values = (decoder_word *)mem_calloc((size_t)n + 1, sizeof(decoder_word));
    if (!values) {
        error_push(&ERR_OUT_OF_MEMORY);
        return NOMEM;
    }
    decoder_word_values(d, best, n, values);
    *out = values;
    *count = n;
    return OK;
}

void string_array_free_n(int32_t n, char **strings) {
    if (!strings) return;
    for (int32_t i = 0; i < n; i++) mem_free(strings[i]);
    mem_free(strings);
}
