// Pruning, the rule in one place. A frame's candidates are cut three ways,
// all of them here:
//
// - The beam: a candidate is kept only while its cost is below the frame's
//   best cost so far plus `beam` (expansion: the best admitted so far; the
//   word-end and back-off pass: the smallest cost its entries start with).
// - The count limit: once the frame is complete, only the hypotheses whose
//   cost is at most the DECODER_MAX_HYPS-th smallest stay (ties at that
//   limit all stay); in a frame whose words are reported, the output beam
//   (smallest cost plus `output_beam`) cuts too. Both cut-offs are computed
//   together by pruning_cut_frame, which removes what lies above either.
// - The shadow bound: from when a frame may hold many more keys than the
//   count limit keeps (pruning_frame_keeps_keys), its keys are recorded
//   (beam_decoder's frame records) and a candidate above the bound, whose
//   word ends and back-offs cannot lower its cost, is not made but recorded
//   as a shadow. The bound is the largest of the first costs of any
//   DECODER_MAX_HYPS keys, which is at least the count limit as long as the
//   count limit keeps the best DECODER_MAX_HYPS keys with ties: a shadow then
//   stands for a hypothesis that the count limit drops with all it leads to.
//   Another number for DECODER_MAX_HYPS needs nothing more: the count
//   limit, the bound (both heaps hold DECODER_MAX_HYPS costs) and the point
//   where a frame starts keeping records (PRUNING_KEEP_KEYS_FROM) all follow
//   it. Another kind of count limit (ties cut, a limit per state) must
//   change the bound with it, or the shadows must go.
//
// A new limit belongs in pruning_cut_frame (cutting a complete frame) or in
// the beam tests (cutting candidates as they come); whatever it drops must
// stay dropped by the count limit's bound, or the shadows must go.
#pragma once

#include <stdint.h>

#include "engine/decoder/decoder_state.h"

// The beam test of expansion: admits c when it is below best + beam, and
// lowers best to c when c is lower.
static inline bool pruning_beam_admits(float c, float *best, float beam) {
    if (!(c < *best + beam)) return false;
    if (c < *best) *best = c;
    return true;
}

// The beam limit of the word-end and back-off pass, whose entries start
// with `smallest` as their lowest cost: a candidate must be below it.
static inline float pruning_beam_limit(const beam_decoder *d, float smallest) { return smallest + d->beam; }

// Offers c to a 1-based max-heap of the DECODER_MAX_HYPS smallest costs.
static inline void pruning_heap_offer(float *h, int32_t *count, float c) {
    if (*count < DECODER_MAX_HYPS) {
        int32_t i = ++*count;
        while (i > 1 && h[i / 2] < c) {
            h[i] = h[i / 2];
            i /= 2;
        }
        h[i] = c;
        return;
    }
    if (!(c < h[1])) return;
    int32_t i = 1;
    for (;;) {
        int32_t k = 2 * i;
        if (k > *count) break;
        if (k + 1 <= *count && h[k + 1] > h[k]) k++;
        if (!(h[k] > c)) break;
        h[i] = h[k];
        i = k;
    }
    h[i] = c;
}

// A frame keeps records of its keys, and so can leave a candidate that
// count pruning is bound to drop as a shadow, only from when it may come to
// hold KEEP_KEYS_FROM keys; until then it makes every candidate, as a frame
// with make_every_hypothesis does. That is safe: count pruning leaves the
// same table whether and wherever the records begin; only the work differs.
// The records of every key cost more than the few hypotheses they save in a
// frame with not many more keys than count pruning keeps.
enum { PRUNING_KEEP_KEYS_FROM = 2 * DECODER_MAX_HYPS };

// Whether a frame without records, holding frame->count keys, begins keeping
// them before it offers up to `more` further candidates.
static inline bool pruning_frame_keeps_keys(const beam_decoder *d, const hypothesis_table *frame, int64_t more) {
    return frame->count + more >= PRUNING_KEEP_KEYS_FROM && !d->make_every_hypothesis;
}

// Whether a candidate of cost c at `state` is pruned at the end of the frame
// with every hypothesis it leads to: above the shadow bound, and no word end
// or back-off from its state lowers a cost.
static inline bool pruning_beyond_bound(const beam_decoder *d, float c, int32_t state) {
    return d->bound_count == DECODER_MAX_HYPS && c > d->bound[1] && !(d->lowering && d->lowering[state]);
}

// Room for `count` offered keys.
qx_status_t pruning_offered_reserve(beam_decoder *d, int32_t count);

// The frame's slot of `key`, or the empty slot where it would go (a slot of
// an earlier frame is empty to this one: no frame's keys are ever removed,
// so a probe never has to pass one).
static inline frame_key *pruning_key_slot(const beam_decoder *d, uint32_t key) {
    const uint32_t mask = (uint32_t)d->frame_key_slots - 1;
    for (uint32_t i = hyp_key_home(key, d->frame_key_slots);; i = (i + 1) & mask) {
        frame_key *k = &d->frame_keys[i];
        if (k->serial != d->frame_serial || k->key == key) return k;
    }
}

// Room in the frame's key slots for `count` keys; out of memory leaves them
// as they were.
qx_status_t pruning_keys_reserve(beam_decoder *d, int64_t count);

// Begins the records of the frame being built from its table, which holds a
// hypothesis for every key offered so far, each key placed in the order it
// was first offered (the order of its table entry). The entries on the word-end
// pass's stack, all of the table's keys, then name their keys' places.
qx_status_t pruning_keep_keys(beam_decoder *d, const hypothesis_table *frame);

// Records a candidate of cost c for `key` in the frame being built. *place is
// the key's place in the frame's order, or -1 when the key already has a cost
// of c or lower this frame (the candidate changes nothing). A new key's cost
// joins the shadow bound. Inlined into the search's two callers: it runs for
// every candidate of a frame that keeps records.
__attribute__((always_inline)) static inline qx_status_t pruning_note_candidate(beam_decoder *d, uint32_t key, float c, int32_t *place) {
    frame_key *k = pruning_key_slot(d, key);
    if (k->serial == d->frame_serial) {
        offered_key &o = d->offered[k->place];
        if (!(c < o.cost)) {
            *place = -1;
            return QX_STATUS_SUCCESS;
        }
        o.cost = c;
        *place = (int32_t)k->place;
        return QX_STATUS_SUCCESS;
    }
    const int32_t p = d->offered_count;
    if (2 * ((int64_t)p + 1) > d->frame_key_slots) {
        if (pruning_keys_reserve(d, (int64_t)p + 1) != 0) return QX_STATUS_OUT_OF_MEMORY;
        k = pruning_key_slot(d, key);
    }
    if (p == d->offered_capacity && pruning_offered_reserve(d, p + 1) != 0) return QX_STATUS_OUT_OF_MEMORY;
    d->offered_count = p + 1;
    d->offered[p] = offered_key{key, c, nullptr};
    *k = frame_key{key, (uint32_t)p, d->frame_serial};
    pruning_heap_offer(d->bound, &d->bound_count, c);
    *place = p;
    return QX_STATUS_SUCCESS;
}

// Cuts the complete frame in d->table: the count limit and, with `output`
// and the output beam on, the output beam.
void pruning_cut_frame(beam_decoder *d, bool output);

// Marks the states from which a path of word-end and back-off arcs takes an
// arc of negative (scaled) cost: a hypothesis there may lead to one cheaper
// than itself in the same frame, so the shadow bound does not apply to it.
// Leaves d->lowering NULL when no arc lowers.
qx_status_t pruning_mark_lowering_states(beam_decoder *d);
