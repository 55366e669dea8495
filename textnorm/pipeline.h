// The streaming text normaliser of one engine: words in, rendered tokens out,
// with each output word's time span carried over from the words it came from.
#pragma once

#include <stdbool.h>
#include <stdint.h>

#include "base/include/qx_vellith.h"
#include "textnorm/fed_log.h"
#include "textnorm/rules.h"
#include "textnorm/token.h"
#include "textnorm/tokenizer.h"

struct language_info;

// Not an upper limit on a word: the number of tokens each history keeps
// before new ones are appended.
enum { TN_HISTORY_LIMIT = 200 };
// A held stretch whose oldest fed word has this many words after it goes out
// up to a settled cut: the start of a fed word with at least TN_SETTLE_WORDS
// words after it, where the stretch reads the same rendered in two parts as
// in one (up to TN_CUT_TRIES places where the whole reading parts between two
// words are tried, the newest first). The same cut, tried over the whole
// stretch, is where a full history gives up its oldest tokens not handed out
// yet. Here and below a word fed in pieces counts once, as fed whole, and is
// read only once the blank after it (or the utterance's end) ends it.
enum { TN_HOLD_WORDS = 6, TN_SETTLE_WORDS = 3, TN_CUT_TRIES = 3 };

// Written text: a range goes out only once this many words have arrived
// after it and it reads the same cut there as not; the trial renders look at
// this many tokens on either side of the cut (and rendered ones before it),
// at up to this many places to cut. The tokens on either side hold at most
// TN_TRIAL_TEXT bytes, but for the one next to the cut.
enum { TN_FORWARD_LOOKAHEAD = 2, TN_TRIAL_SPAN = 16, TN_FORWARD_TRIES = 3, TN_TRIAL_TEXT = 512 };

// The pipeline is saved once this many words have been fed since the last
// checkpoint, and at least a quarter as many as the tokens that one copied
// (so saving costs a long held stretch a few copies per word). Making it
// again after a failure feeds the words after the newest checkpoint the cut
// leaves: the newest one from before the failed step is kept until the next
// step is prepared, so that is at most about this many words more than the
// step fed, however long the step.
enum { TN_CHECKPOINT_WORDS = 64 };

typedef struct analyser_holder {
    language_analyser *analyser;
    const analyser_ops *ops;
} analyser_holder;

typedef struct renderer_holder {
    language_renderer *renderer;
    const renderer_ops *ops;
} renderer_holder;

typedef struct language_binding {
    uint32_t language;
    struct tokenizer *tokenizer;
    analyser_holder *analyser;
    renderer_holder *renderer;
} language_binding;

typedef struct pending_text {
    char *text;
} pending_text;

typedef struct text_normalizer {
    token_list *history;
    token_list *render_history;
    language_binding *binding;
    const int32_t *rule_class_order;
    int32_t rule_class_count;
    uint8_t mode;  // 1 spoken to written, 0 written to spoken
    uint8_t at_utterance_start;
    uint8_t leading_space_seen;
    uint32_t *language;
    struct segmenter *segmenter;
    pending_text *pending;
    uint8_t space_held;            // a space taken from the end of the last output, owed to the next
    int32_t words_fed;             // words fed in this utterance: the position of the next one
    // The word being fed (a segmenter without feed_word): the fed words since
    // the last blank, joined, and the position of the last of them. A word
    // fed right after another continues it; the blank or the end of the
    // utterance ends it, and it goes into the history as one token.
    char *word_text;
    size_t word_length, word_room;
    int32_t word_position;
    // What was fed since the last reset, in order, and the pipeline saved at
    // two places of it (oldest first; `checkpoint_count` of them), the newest
    // from before the step being fed (whose first record is `step_record`)
    // among them while the step is fed. A failed call is aborted and, after a
    // failed step, so are the words the caller no longer holds: the log is cut
    // back and the pipeline made again (`aborted`: before it is next used)
    // from the newest checkpoint left, feeding the words logged after it.
    fed_log log;
    struct pipeline_checkpoint *checkpoints[2];
    int32_t checkpoint_count;
    size_t step_record;
    uint8_t aborted;
    // A held stretch with no settled cut is tried again only after a few more
    // words (text_normalizer_settle_due): the newest fed word when one was
    // last tried in vain, and the words (a word fed in pieces counting once)
    // at which one is tried again.
    int32_t settle_newest, settle_next;
    // The oldest tokens of a held stretch that had to leave the full history
    // where the stretch reads differently cut than whole (the digits of a
    // long decimal): set aside, in order, they go out with the rest of the
    // stretch, before the history's first token (all of whose tokens are
    // then pending).
    token_list aside;
} text_normalizer;

// Builds binding and pipeline for the model's language; the pipeline starts
// in the spoken-to-written mode. A language whose rules are not in this build
// fails with status 3 and a record naming it.
qx_status_t text_normalizer_build(const struct language_info *info, language_binding **binding,
                                  text_normalizer **pipeline);
// Feeds one word; every word but the blank " " (which callers feed between
// words) counts as a fed word, an empty one too. A word fed right after
// another, without the blank, continues it: the words between two blanks are
// read as one. Output tokens, if any, are appended to *output (made when
// NULL). A failed feed or flush leaves the pipeline as it was before the
// call (it is made again from its log before it is next used).
qx_status_t text_normalizer_feed_word(text_normalizer *tn, const char *word, token_list **output);
// Feeds one word as the decoder writes it: a leading blank (fed as " ")
// separates it from the word before. It counts as one fed word whatever it
// holds.
qx_status_t text_normalizer_feed_piece(text_normalizer *tn, const char *piece, token_list **output);
// Appends tokens to the history and analyses them; takes over the list. When
// the history is full and its oldest tokens were not handed out yet, the held
// stretch goes out first, up to a settled cut past the tokens that leave (its
// output goes to *output); when there is none, the tokens that leave are set
// aside (`aside`) until the stretch goes out.
qx_status_t text_normalizer_append(text_normalizer *tn, token_list *tokens, token_list **output);
qx_status_t analyse_tokens_inverse(analyser_holder *h, token_list *list, norm_token *start);
qx_status_t analyse_tokens_forward(analyser_holder *h, token_list *list, norm_token *start, int split);
qx_status_t text_normalizer_render(text_normalizer *tn, token_list *committed, token_list **output);
// Written text: where a range of the history starting at `first` may end
// now: the newest token from `first` to `last` marked complete that has
// TN_FORWARD_LOOKAHEAD words after it and renders, with everything before
// it, alone as it does together with the words after it (*end NULL: none).
// Nothing of the pipeline changes.
qx_status_t text_normalizer_stable_end(const text_normalizer *tn, const norm_token *first, const norm_token *last,
                                       const norm_token **end);
// Where the held stretch from `first` to the history's tail may be cut: a
// settled cut (TN_HOLD_WORDS) at or after `earliest`, tried by rendering the
// whole stretch on a scratch copy. *cut NULL: none, as while the language's
// rules keep the stretch whole (spoken_cut_waits). Nothing of the pipeline
// changes.
qx_status_t text_normalizer_settled_cut(const text_normalizer *tn, const norm_token *first, const norm_token *earliest,
                                        const norm_token **cut);
// The oldest fed word of the held stretch from history token `first` on (the
// tokens set aside before it included); -1 when none.
int32_t text_normalizer_oldest_held(const text_normalizer *tn, const norm_token *first);
// Whether the oldest fed word of the held stretch from `first` on has
// TN_HOLD_WORDS words after it.
bool text_normalizer_held_too_long(const text_normalizer *tn, const norm_token *first);
// Whether a settled cut is to be tried for a held stretch whose oldest fed
// word is `oldest`: one that holds none of the words of the last stretch
// tried in vain is tried at once; else the next try waits for one more fed
// word while the stretch is short, then for a quarter of its length more (each
// try renders the whole stretch: trying at every fed word would cost the
// square of a long one). text_normalizer_settle_failed records a try in vain.
bool text_normalizer_settle_due(const text_normalizer *tn, int32_t oldest);
void text_normalizer_settle_failed(text_normalizer *tn, int32_t oldest);
// Whether the word of history token `t` goes on after it, so that no range
// may end with it: the next token comes from the same fed word (a fed word
// may hold blanks), or, with word spacing, neither t nor the token after it
// (or no token yet) is a blank.
bool text_normalizer_word_goes_on(const text_normalizer *tn, const norm_token *t);
qx_status_t text_normalizer_flush(text_normalizer *tn, token_list **output);
void text_normalizer_reset(text_normalizer *tn);
void text_normalizer_destroy(text_normalizer *tn);
void language_binding_destroy(language_binding *binding);

// The number of words fed in this utterance.
int32_t text_normalizer_words_fed(const text_normalizer *tn);
// Prepares a step before it feeds its words: gives back the step's mark (the
// words fed so far), to abort it with text_normalizer_abort_words; the step is
// committed by doing nothing more. Until the next step is prepared the
// pipeline keeps its newest checkpoint from before the step, so an abort to
// the mark feeds again little more than the step's words.
int32_t text_normalizer_prepare_words(text_normalizer *tn);
// After a failed step: the pipeline is as if only the first `words_fed`
// words since the last reset had been fed (and the blanks before them), and
// not flushed; what came after them is thrown away, output handed out stays
// handed out. The words fed again go through as the first time.
void text_normalizer_abort_words(text_normalizer *tn, int32_t words_fed);

// The engine's words step: joins the pending words and the new ones (the
// last of the `words_fed` words fed so far), matches each output token to the
// word at its position and builds the transcript and the output words. Words
// not matched yet become the new pending words. The pending array is the
// step's own: it grows in place and is freed with qx_vellith_words_delete.
qx_status_t output_words_from_tokens(const token_list *output, int32_t words_fed, int32_t *pending_count,
                                     qx_vellith_word_t **pending, int32_t new_count,
                                     const qx_vellith_word_t *new_words, int word_spacing, char **transcript,
                                     int32_t *count, qx_vellith_word_t **words);

