// Pruning: the frame records behind the shadow bound, and the cut of a
// complete frame (pruning.h states the rule).
#include "engine/decoder/pruning.h"

#include <float.h>
#include <string.h>

#include "base/memory.h"
#include "engine/decoder/open_index.h"
#include "engine/decoder/step.h"

namespace {
constexpr qx_status_t OK = QX_STATUS_SUCCESS;
constexpr qx_status_t NOMEM = QX_STATUS_OUT_OF_MEMORY;
// The key slots a search starts with: room for the keys of a frame that
// begins keeping records (PRUNING_KEEP_KEYS_FROM); a frame with more grows them.
constexpr int32_t FIRST_KEY_SLOTS = 2 * PRUNING_KEEP_KEYS_FROM;
}  // namespace

qx_status_t pruning_offered_reserve(beam_decoder *d, int32_t count) {
    if (count <= d->offered_capacity) return OK;
    int64_t cap = d->offered_capacity;
    while (cap < count) cap *= 2;
    offered_key *grown =
        cap <= INT32_MAX ? (offered_key *)mem_realloc(d->offered, (size_t)cap * sizeof(offered_key)) : nullptr;
    if (!grown) return NOMEM;
    d->offered = grown;
    d->offered_capacity = (int32_t)cap;
    return OK;
}

qx_status_t pruning_keys_reserve(beam_decoder *d, int64_t count) {
    // Zero-filled slots are empty: frame_serial is never 0. Only the frame's
    // own keys move into the larger slots.
    return open_index_reserve(&d->frame_keys, &d->frame_key_slots, FIRST_KEY_SLOTS, count, 0,
                              [d](const frame_key *old, int32_t old_size) {
                                  for (int32_t i = 0; i < old_size; i++)
                                      if (old[i].serial == d->frame_serial) *pruning_key_slot(d, old[i].key) = old[i];
                              });
}

qx_status_t pruning_keep_keys(beam_decoder *d, const hypothesis_table *frame) {
    if (pruning_keys_reserve(d, frame->count) != OK || pruning_offered_reserve(d, frame->count) != OK) return NOMEM;
    for (hyp_iterator it = hyp_table_begin(frame); it.entry; hyp_iterator_next(frame, &it)) {
        hypothesis *h = it.entry->hyp;
        const uint32_t key = hyp_key(h->state, h->blank);
        d->offered[it.entry->order] = offered_key{key, h->cost, h};
        *pruning_key_slot(d, key) = frame_key{key, it.entry->order, d->frame_serial};
        pruning_heap_offer(d->bound, &d->bound_count, h->cost);
    }
    for (int32_t i = 0; i < d->stack_count; i++) d->stack[i].id = pruning_key_slot(d, d->stack[i].id)->place;
    d->offered_count = frame->count;
    d->keeping_keys = 1;
    return OK;
}

void pruning_cut_frame(beam_decoder *d, bool output) {
    d->heap_count = 0;
    // The count limit does not depend on the order of the costs: a large
    // table's index holds them side by side.
    const hypothesis_table *t = d->table;
    float smallest = FLT_MAX;
    auto count_cost = [d, &smallest](float c) {
        pruning_heap_offer(d->heap, &d->heap_count, c);
        if (c < smallest) smallest = c;
    };
    if (t->index) {
        for (int32_t i = 0; i < t->index_size; i++)
            if (t->index[i].entry) count_cost(t->index[i].cost);
    } else {
        for (hyp_iterator it = hyp_table_begin(t); it.entry; hyp_iterator_next(t, &it)) count_cost(it.entry->hyp->cost);
    }
    if (d->heap_count > 0) {
        float limit = d->heap[1];
        if (output && d->output_beam_on) {
            const float output_limit = smallest + d->output_beam;
            if (output_limit < limit) limit = output_limit;
        }
        hyp_table_remove_above(d->table, limit);
    }
    d->heap_count = 0;
}

void decoder_prune_count(beam_decoder *d) { pruning_cut_frame(d, false); }

qx_status_t pruning_mark_lowering_states(beam_decoder *d) {
    const int32_t states = d->graph->state_count;
    const int32_t arcs = d->epsilon_start[states];
    auto lowers = [d](const decoder_epsilon_arc &x) { return d->graph_weight_scale * x.weight < 0.0f; };
    bool any = false;
    for (int32_t i = 0; i < arcs && !any; i++) any = lowers(d->epsilon_arcs[i]);
    if (!any) return OK;
    // The arcs by target (sources listed per target), then a search backwards
    // from the sources of the lowering arcs.
    const size_t n = (size_t)states;
    d->lowering = (uint8_t *)mem_calloc(n, 1);
    int32_t *into = (int32_t *)mem_calloc(n + 1, sizeof(int32_t));
    int32_t *source = (int32_t *)mem_alloc((size_t)(arcs > 0 ? arcs : 1) * sizeof(int32_t));
    int32_t *queue = (int32_t *)mem_alloc(n * sizeof(int32_t));
    qx_status_t st = (d->lowering && into && source && queue) ? OK : NOMEM;
    if (st == OK) {
        for (int32_t i = 0; i < arcs; i++) into[d->epsilon_arcs[i].target + 1]++;
        for (int32_t s = 0; s < states; s++) into[s + 1] += into[s];
        for (int32_t s = 0; s < states; s++)
            for (int32_t i = d->epsilon_start[s]; i < d->epsilon_start[s + 1]; i++)
                source[into[d->epsilon_arcs[i].target]++] = s;
        // into[t] is now the end of t's sources; the start is into[t - 1].
        int32_t head = 0, tail = 0;
        for (int32_t s = 0; s < states; s++) {
            for (int32_t i = d->epsilon_start[s]; i < d->epsilon_start[s + 1] && !d->lowering[s]; i++) {
                if (lowers(d->epsilon_arcs[i])) {
                    d->lowering[s] = 1;
                    queue[tail++] = s;
                }
            }
        }
        while (head < tail) {
            const int32_t t = queue[head++];
            for (int32_t i = t > 0 ? into[t - 1] : 0; i < into[t]; i++) {
                const int32_t s = source[i];
                if (d->lowering[s]) continue;
                d->lowering[s] = 1;
                queue[tail++] = s;
            }
        }
    }
    mem_free(into);
    mem_free(source);
    mem_free(queue);
    return st;
}

