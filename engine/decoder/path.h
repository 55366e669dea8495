// Walking a hypothesis's path back towards the root: what each hypothesis
// on it names (the path_step), and the rule of which of them make the words
// and marks the path reports. Every walk that reads words off a path goes
// through here.
#pragma once

#include <stdint.h>

#include "engine/decoder/decoder_state.h"

// Whether a word or mark key (word id + 1, or a punctuation id) is reported:
// a mark only with automatic punctuation and not beside another mark (a run
// of marks is reported once); a punctuation word only with automatic
// punctuation; every other word.
static inline bool decoder_key_reported(const beam_decoder *d, int32_t key, bool beside_mark) {
    if (decoder_is_punctuation_id(key)) return d->automatic_punctuation && !beside_mark;
    return d->automatic_punctuation || !graph_is_punctuation_word(d->graph, key - 1);
}

static inline bool hyp_is_stub(const hypothesis *h) { return !h->prev && !h->history; }

// One hypothesis of a path as the walk sees it.
typedef struct path_step {
    const hypothesis *hyp;
    int32_t token;      // token of the hypothesis's arc (0: a word-end or back-off arc, a mark, the root, a stub)
    int32_t label_key;  // key its label names: a mark's id, a word-end arc's word + 1; else 0
    // The word or mark the path reports here, 0 for none: a mark that follows
    // no mark later on the path, or a word-end label where the state changes
    // (or a mark follows), when decoder_key_reported says so.
    int32_t word_key;
} path_step;

typedef struct path_walk {
    const beam_decoder *d;
    const hypothesis *next;  // NULL: the path has ended
    int32_t later_state;     // state of the hypothesis visited last (later on the path), -1 at the start
    bool later_was_mark;     // it was a mark
} path_walk;

// A walk from h (its first step is h itself).
static inline path_walk path_walk_from(const beam_decoder *d, const hypothesis *h) {
    return path_walk{d, h, -1, false};
}

// The next step back, into *step; false once the path has ended.
static inline bool path_walk_next(path_walk *w, path_step *step) {
    const hypothesis *x = w->next;
    if (!x) return false;
    const decoding_graph *g = w->d->graph;
    *step = path_step{x, 0, 0, 0};
    if (decoder_is_punctuation_id(x->label)) {
        step->label_key = x->label;
        if (decoder_key_reported(w->d, x->label, w->later_was_mark)) step->word_key = x->label;
        w->later_was_mark = true;
    } else {
        if (x->label >= 0 && !hyp_is_stub(x)) {
            step->token = g->arc_label[x->label];
            const int32_t word = g->arc_word[x->label];
            if (word >= 0) {
                step->label_key = word + 1;
                if ((x->state != w->later_state || w->later_was_mark) && decoder_key_reported(w->d, word + 1, false))
                    step->word_key = word + 1;
            }
        }
        w->later_was_mark = false;
    }
    w->later_state = x->state;
    w->next = x->prev;
    return true;
}

// A word's tokens and frames gathered walking back over its hypotheses: a
// token counts when it differs from the one after it, and the frames are
// those of the first and last token hypotheses.
typedef struct word_span {
    int32_t tokens;
    int32_t first_frame;
    int32_t last_frame;
    int32_t later_token;  // token of the step visited last (0 at the word's end)
    bool seen;            // a token step was seen
} word_span;

// An empty span whose frames read `unset` until a token is seen.
static inline word_span word_span_begin(int32_t unset) { return word_span{0, unset, unset, 0, false}; }

static inline void word_span_add(word_span *s, int32_t token, int32_t frame) {
    if (token > 0) {
        if (!s->seen) s->last_frame = frame;
        s->seen = true;
        s->first_frame = frame;
        if (token != s->later_token) s->tokens++;
    }
    s->later_token = token;
}

// What the long-gap rule needs of the path from `from` back to the root (or
// the stub ending it): whether it holds a long gap itself and the frame
// compared with the walk's tracker on arriving there (-1: a boundary comes
// first).
void path_gap_summary(const beam_decoder *d, const hypothesis *from, bool *found, int32_t *head);
