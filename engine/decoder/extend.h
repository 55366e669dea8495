// Extending a hypothesis: a successor made, with its word history, and put
// into a frame's table. successor_put is the one way a successor joins a
// table: expansion (hyp_extend, hyp_extend_at) and the word-end and back-off
// pass go through it.
#pragma once

#include <stdint.h>

#include "engine/decoder/decoder_state.h"

// Makes a successor pointing at `node` (which it holds from here), with
// `link` as its predecessor and `frame` as its frame, and puts it into the
// table at `place` (hyp_table_seek of its key) with `order`. NULL when out
// of memory, having let go of what it took: the node's hold and the
// successor.
__attribute__((always_inline)) static inline hypothesis *successor_put(beam_decoder *d, hypothesis_table *table,
                                                                      hyp_place place, uint32_t order,
                                                                      hypothesis *link, int32_t label,
                                                                      int32_t state, uint8_t blank, float cost,
                                                                      float acoustic, float graph,
                                                                      word_history_node *node, int32_t frame) {
    word_history_hold(node, d->frame_counter);
    hypothesis *hyp = hyp_make(d->hypotheses, link, label, state, blank, cost, acoustic, graph, node, frame);
    if (!hyp) {
        word_history_unpin(node);
        return nullptr;
    }
    if (hyp_table_put(table, place, hyp, order) != QX_STATUS_SUCCESS) {
        hyp->references = 1;
        hyp_release(hyp);
        return nullptr;
    }
    return hyp;
}

qx_status_t hyp_extend(beam_decoder *decoder, hypothesis_table *table, int32_t state, uint8_t blank, int32_t label,
                       hypothesis *prev, float cost, float acoustic, float graph);
// hyp_extend for a cost the caller found below the key's: makes the
// successor and inserts it with `order`; *made receives it.
qx_status_t hyp_extend_at(beam_decoder *decoder, hypothesis_table *table, int32_t state, uint8_t blank,
                          int32_t label, hypothesis *prev, float cost, float acoustic, float graph, uint32_t order,
                          hypothesis **made);
