// Extending a hypothesis by one frame: the successor made, with its word
// history, and put into the frame's table.
#include "engine/decoder/extend.h"

namespace {

constexpr qx_status_t OK = QX_STATUS_SUCCESS;
constexpr qx_status_t NOMEM = QX_STATUS_OUT_OF_MEMORY;

// h is a blank hypothesis whose predecessor is an identical blank one of an
// earlier frame (so h is not the first of its run). Inlined, so the compiler
// sees that the successor's link (h or its predecessor) is never NULL.
__attribute__((always_inline)) inline bool continues_blank_run(const hypothesis *h) {
    const hypothesis *p = h->prev;
    return h->blank && p && p->history && p->blank && p->label == h->label && p->state == h->state &&
           p->history == h->history && p->frame < h->frame;
}

// The successor of prev put into the table at `place` with `order`,
// pointing at prev's history node or, for a mark, at the node of that mark
// after it; NULL when out of memory.
__attribute__((always_inline)) inline hypothesis *extend_into(beam_decoder *d, hypothesis_table *table,
                                                             hyp_place place, uint32_t order, int32_t state,
                                                             uint8_t blank, int32_t label, hypothesis *prev,
                                                             float cost, float acoustic, float graph) {
    word_history_node *node = prev->history;
    if (decoder_is_punctuation_id(label)) {
        // The same mark chosen after the same history in the same frame
        // shares one node (its time is the frame).
        word_history_node *mark = word_history_find(node, label, d->frame_counter);
        if (!mark) {
            if (word_history_add(node, label, d->frame_counter, 0, d->frame_counter, d->frame_counter, 0.0f,
                                 acoustic, &mark) != OK)
                return nullptr;
            mark->references = 0;  // held below like a found node
        }
        node = mark;
    }
    // A blank move that continues a run of identical blank hypotheses links
    // to the run's first one: every walk sees the run through its first and
    // last hypotheses alone.
    hypothesis *link = prev;
    if (!d->keep_whole_paths && blank && node == prev->history && state == prev->state && label == prev->label &&
        continues_blank_run(prev))
        link = prev->prev;
    return successor_put(d, table, place, order, link, label, state, blank, cost, acoustic, graph, node,
                         prev->frame + 1);
}

}  // namespace

qx_status_t hyp_extend(beam_decoder *d, hypothesis_table *table, int32_t state, uint8_t blank, int32_t label,
                       hypothesis *prev, float cost, float acoustic, float graph) {
    // One lookup finds the key's entry for the comparison and the insert.
    const hyp_place place = hyp_table_seek(table, state, blank);
    if (place.found && !(cost < hyp_place_cost(place))) return OK;
    hypothesis *made =
        extend_into(d, table, place, HYP_ORDER_NEXT, state, blank, label, prev, cost, acoustic, graph);
    return made ? OK : NOMEM;
}

qx_status_t hyp_extend_at(beam_decoder *d, hypothesis_table *table, int32_t state, uint8_t blank, int32_t label,
                          hypothesis *prev, float cost, float acoustic, float graph, uint32_t order,
                          hypothesis **made) {
    *made = extend_into(d, table, hyp_table_seek(table, state, blank), order, state, blank, label, prev, cost,
                        acoustic, graph);
    return *made ? OK : NOMEM;
}
