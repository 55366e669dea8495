// The walks that read words off a hypothesis's path: the words not yet
// reported, their values for finalisation, and the long-gap rule.
#include "engine/decoder/path.h"

namespace {

// The gap rule between two token frames of a word, `later` and `earlier`
// (later 0: no token seen since a boundary; earlier -1: none).
bool long_gap(int32_t later, int32_t earlier) {
    return later > 0 && earlier >= 0 && (int64_t)later - earlier > DECODER_LONG_GAP_FRAMES;
}

// Whether the gap rule skips a step: a hypothesis of the same frame as its
// predecessor (a word end or back-off) moves no time.
bool gap_skips(const hypothesis *t) { return t->prev && t->frame == t->prev->frame; }

bool is_mark_key(const beam_decoder *d, int32_t key) {
    return decoder_is_punctuation_id(key) || (key > 0 && graph_is_punctuation_word(d->graph, key - 1));
}

}  // namespace

// The one walk of the gap rule. `tracker` is the frame of the last token
// hypothesis seen since a word boundary (0: none); `known` says whether a
// token or a boundary was seen at all, before which the frame the rule
// would compare across a cut is the head. A stub carries the summary of the
// path it replaced (label: a gap found there; state: its head).
void path_gap_summary(const beam_decoder *d, const hypothesis *from, bool *found, int32_t *head) {
    bool known = false;
    int32_t tracker = 0;
    *found = false;
    *head = -1;
    path_walk walk = path_walk_from(d, from);
    path_step s;
    while (path_walk_next(&walk, &s)) {
        const hypothesis *t = s.hyp;
        if (hyp_is_stub(t)) {
            if (!known) *head = t->state;
            *found = t->label != 0 || long_gap(tracker, t->state);
            return;
        }
        if (gap_skips(t)) continue;
        if (s.label_key > 0) {
            known = true;
            tracker = 0;
        } else if (!t->blank) {
            const int32_t u = t->frame;
            if (!known) *head = u;
            known = true;
            // Once a gap is found the head is known: nothing further changes.
            if ((*found = long_gap(tracker, u))) return;
            tracker = u;
        }
    }
}

bool decoder_has_long_gap(const beam_decoder *d, const hypothesis *best) {
    bool found;
    int32_t head;
    path_gap_summary(d, best, &found, &head);
    return found;
}

int32_t decoder_count_words(const beam_decoder *d, const hypothesis *h) {
    if (!h) return 0;
    const word_history_node *stop = d->history->emitted;
    int32_t count = 0;
    path_walk walk = path_walk_from(d, h);
    path_step s;
    while (walk.next && walk.next->history != stop && path_walk_next(&walk, &s))
        if (s.word_key != 0) count++;
    // A mark right after the reported words, which ended with one, is theirs.
    if (walk.later_was_mark && d->writing.last_was_punctuation) count--;
    return count;
}

void decoder_word_values(const beam_decoder *d, const hypothesis *best, int32_t n, decoder_word *v) {
    const word_history_node *reported = d->history->emitted;
    int32_t j = n - 1;    // the next slot to fill (from the end)
    decoder_word *word = nullptr;  // the word being walked
    word_span span = word_span_begin(0);
    const hypothesis *end = best;  // the costs of `word` run back from here
    bool past = false;             // among the hypotheses of the reported words
    path_walk walk = path_walk_from(d, best);
    path_step s;
    const hypothesis *t = nullptr;
    while (path_walk_next(&walk, &s)) {
        t = s.hyp;
        if (s.word_key != 0 && !past && j >= 0) {
            if (word) {
                word->acoustic = end->acoustic - t->acoustic;
                word->graph = end->graph - t->graph;
            }
            word = &v[j--];
            word->key = s.word_key;
            end = t;
            span = word_span_begin(0);
        }
        if (word) {
            if (is_mark_key(d, word->key)) {
                word->first_frame = word->last_frame = t->frame;
                word->tokens = 0;
            } else {
                word_span_add(&span, s.token, t->frame);
                word->tokens = span.tokens;
                word->first_frame = span.first_frame;
                word->last_frame = span.last_frame;
            }
        }
        t = walk.next;
        if (!t) break;
        if (!past && t->history == reported) {
            if (t->label == DECODER_ROOT_LABEL) break;
            past = true;
        }
        if (past && (t->label == DECODER_ROOT_LABEL || t->history != reported)) break;
    }
    if (word && t) {
        word->acoustic = end->acoustic - t->acoustic;
        word->graph = end->graph - t->graph;
    }
}
