// Tokenizer (text to tokens and back), custom pronunciations and the input
// segmenters of the normalising pipeline.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "base/include/qx_vellith.h"
#include "base/named_fields.h"
#include "textnorm/token.h"

struct language_info;

// How tokenize_text cuts a text; what is not set is off:
//   tokenize_options{}.with_lenient(true).with_match_symbols(true)
typedef struct tokenize_options {
    // The separator between words becomes a space token.
    bool space_tokens = false;
    // Markup that does not parse is cut as plain text and characters outside
    // the inventory are dropped, where strict cutting fails.
    bool lenient = false;
    // The language's symbols (units, signs) are cut from the words they stand in.
    bool match_symbols = false;
    // Apostrophes and single quotes are tokens of their own.
    bool split_quotes = false;

    QX_WITH(space_tokens)
    QX_WITH(lenient)
    QX_WITH(match_symbols)
    QX_WITH(split_quotes)
} tokenize_options;

typedef struct tokenizer_state {
    uint32_t language;
    const struct language_info *info;
} tokenizer_state;

typedef struct tokenizer_ops {
    qx_status_t (*tokenize_text)(tokenizer_state *s, const char *text, char separator, tokenize_options options,
                                 token_list **out);
    qx_status_t (*retokenize_output)(tokenizer_state *s, token_list *list, token_list **out);
    char (*word_separator)(void);
    void (*tokenizer_destroy)(tokenizer_state *s);
    qx_status_t (*tokenize_words)(tokenizer_state *s, const char *text, token_list **out);
} tokenizer_ops;

typedef struct tokenizer {
    tokenizer_state *state;
    const tokenizer_ops *ops;
} tokenizer;

typedef struct segmenter_ops {
    qx_status_t (*feed)(void *state, const char *text, char separator, int space_tokens, int lenient,
                        int match_symbols, token_list **out);
    qx_status_t (*resegment)(void *state, token_list *list, char separator, int space_tokens, int lenient,
                             int match_symbols, token_list **out);
    qx_status_t (*flush)(void *state, int space_tokens, int lenient, token_list **out);
    void (*destroy)(void *state);
    size_t state_size;  // the bytes of the state the pipeline allocates (zeroed)
    // Optional (NULL for a segmenter that cuts each word as it comes): the
    // pipeline hands every fed word to feed_word, which may keep its text
    // until it can be cut and gives each token the position of the last fed
    // word its text came from; `fold` asks for the folding of written forms
    // (written-to-spoken). reset drops what is kept (the end of an
    // utterance, or a failed one).
    qx_status_t (*feed_word)(void *state, const char *word, int32_t position, int space_tokens, int fold,
                             token_list **out);
    void (*reset)(void *state);
    // Optional (NULL: the segmenter keeps nothing between feeds; else reset
    // is given too): makes `to` keep copies of what `from` keeps, in place of
    // what it kept; out of memory, `to` is unchanged. `to` may be a zeroed
    // state of state_size bytes, whose copies reset then drops. What `to`
    // holds of its own (a word analyser) stays its own.
    qx_status_t (*copy_kept)(void *to, const void *from);

    QX_WITH(feed)
    QX_WITH(resegment)
    QX_WITH(flush)
    QX_WITH(destroy)
    QX_WITH(state_size)
    QX_WITH(feed_word)
    QX_WITH(reset)
    QX_WITH(copy_kept)
} segmenter_ops;

typedef struct segmenter {
    void *state;
    const segmenter_ops *ops;
} segmenter;

// State of the generic segmenter.
typedef struct generic_segmenter_state {
    tokenizer_state *tokenizer;
} generic_segmenter_state;

// State of the Japanese segmenter: the generic one's tokenizer first, then
// what it keeps between feeds and its word analyser (opened on first use).
typedef struct ja_segmenter_state {
    tokenizer_state *tokenizer;
    token_list *kept_tokens;
    char *pending_text;
    void *word_analyser;
    // The fed word each byte of pending_text came from (-1: not known).
    int32_t *pending_positions;
    // Blanks of the text become space tokens (the pipeline's words), instead
    // of a space token after every word cut (space_tokens of feed and flush).
    uint8_t text_blanks;
    // Full-width forms are kept and middle dots too: spoken-to-written text
    // goes out as it was said.
    uint8_t keep_forms;
    // The text has blanks between words (text_blanks set): what lies between
    // two blanks is one word, whose tokens go out together as its pieces.
    uint8_t blank_words;
    // The first kept tokens already handed out: the next text is still cut
    // together with their text, but they are not handed out again.
    int32_t kept_out;
} ja_segmenter_state;

extern const tokenizer_ops TOKENIZER_OPS;
extern const segmenter_ops GENERIC_SEGMENTER_OPS;

qx_status_t parse_custom_pronunciation(uint32_t language, const struct language_info *info, const char *text,
                                       int leading_space, int keep_markup, char **out_cleaned);
qx_status_t tokenize_text(tokenizer_state *s, const char *text, char separator, tokenize_options options,
                          token_list **out);
// tokenize_text over a text whose bytes come from the fed words given by
// `positions` (one per byte; NULL: none): each token gets the position of the
// last fed word its bytes came from.
qx_status_t tokenize_text_placed(tokenizer_state *s, const char *text, const int32_t *positions, char separator,
                                 tokenize_options options, token_list **out);
// The word position of the bytes [from, to) of a text whose bytes come from
// the fed words given by `positions` (one per byte; NULL: none): the last fed
// word any of them came from, -1 when none.
inline int32_t span_position(const int32_t *positions, size_t from, size_t to) {
    int32_t p = -1;
    if (positions)
        for (size_t k = from; k < to; k++) p = positions[k] > p ? positions[k] : p;
    return p;
}
// parse_custom_pronunciation that also gives, in lenient mode, for each byte of
// the cleaned text the index of the text byte it came from (`map`: room for
// the text's length, NULL allowed).
qx_status_t clean_text_mapped(uint32_t language, const struct language_info *info, const char *text,
                              int leading_space, int keep_markup, char **out_cleaned, int32_t *map);
// Cuts rendered tokens into one token per rendered word (a space token between
// two) into *out; a token that stays whole moves from `list` to *out.
qx_status_t retokenize_output(tokenizer_state *s, token_list *list, token_list **out);
char word_separator(void);
void tokenizer_destroy(tokenizer_state *s);
qx_status_t tokenize_words(tokenizer_state *s, const char *text, token_list **out);
qx_status_t tokenize_span(tokenizer_state *s, int32_t start, int32_t end, const char *text, char separator,
                          int space_tokens, int match_symbols, token_list *list);

qx_status_t segmenter_feed(void *state, const char *text, char separator, int space_tokens, int lenient,
                           int match_symbols, token_list **out);
qx_status_t segmenter_resegment(void *state, token_list *list, char separator, int space_tokens, int lenient,
                                int match_symbols, token_list **out);
qx_status_t segmenter_flush(void *state, int space_tokens, int lenient, token_list **out);
void segmenter_destroy(void *state);

