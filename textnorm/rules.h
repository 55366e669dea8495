// The per-language rule framework (analyser and renderer objects, rule tables,
// class order, class roles, merge callbacks, number words), the record of
// everything a language hands the core (language_rules) and the rule helper
// library shared by every language's rules.
#pragma once

#include <stdbool.h>
#include <stdint.h>

#include "base/include/qx_vellith.h"
#include "textnorm/languages.h"
#include "textnorm/token.h"

#ifdef __cplusplus
extern "C" {
#endif

struct language_info;
struct language_rules;
struct language_analyser;
struct language_renderer;
struct unit_symbol_trie;
struct tokenizer;
struct segmenter_ops;
struct split_options;
struct spelled_cut;

typedef qx_status_t (*analyse_rule_fn)(struct language_analyser *analyser, norm_token *token, token_list *list);
typedef qx_status_t (*render_rule_fn)(norm_token *token);

typedef struct analyse_rule {
    int32_t id;
    analyse_rule_fn fn;
} analyse_rule;

typedef struct render_rule {
    int32_t id;
    render_rule_fn fn;
} render_rule;

// A render rule that also sees its renderer and may mark the token as read
// through a flag owned by its language's dispatcher.
typedef qx_status_t (*flagged_render_rule_fn)(struct language_renderer *renderer, norm_token *token,
                                              uint8_t *handled);

typedef struct flagged_render_rule {
    int32_t id;
    flagged_render_rule_fn fn;
} flagged_render_rule;

// Number words, two passes: with `measure` set, adds the byte length of the
// words to *length; otherwise allocates *length + 1 zeroed bytes, writes the
// words and hands them out in *out.
typedef qx_status_t (*number_to_words_fn)(const char *digits, int64_t mode, int measure, int32_t *length, char **out);

typedef struct merge_callbacks {
    uint32_t (*merged_class)(uint32_t first_class, uint32_t last_class);
    bool (*is_group_separator)(const char *text);
    bool (*classes_joinable)(uint32_t next_class, uint32_t current_class);  // may be NULL
} merge_callbacks;

// Class roles: the token classes of a language that shared routines need.
typedef struct class_roles {
    // A date as class_pattern_match reads it.
    int32_t date_day, date_month, date_year, date_separator;
    // Runs merge_class_runs joins into one run_start token: tokens written
    // without a space between them from a run_start or run_end token on, while
    // the language's merge callbacks join them; the source texts of the run's
    // first and last tokens are joined when it ends in run_end before a space
    // or a run_follow token. token_at_boundary stops at a run_start token.
    // -1: no such runs.
    int32_t run_start, run_end, run_follow;
    // Classes given from the join state before the rules run.
    int32_t space_class, punctuation_class, custom_class;
    // Join states given from the classes (assign_join_states): space_class
    // joins as a space, attached_class attaches as punctuation does, and
    // spelled_class (after the finish pass) or rendered_spelled_class (after
    // rendering) is spaced as a spelled character; 0 marks none, and then
    // the states of other classes are only cleared, not made plain.
    int32_t attached_class, spelled_class, rendered_spelled_class;
} class_roles;

typedef struct analyser_ops {
    qx_status_t (*tag_token)(struct language_analyser *a, norm_token *t, token_list *list);
    qx_status_t (*split_token)(struct language_analyser *a, norm_token **t, token_list **pieces, uint8_t *again);
    qx_status_t (*finish_tokens)(const struct language_rules *rules, token_list *list);
    void (*analyser_destroy)(struct language_analyser *a);
    qx_status_t (*classify_token)(struct language_analyser *a, norm_token *t, token_list *list);
} analyser_ops;

typedef struct renderer_ops {
    void (*renderer_destroy)(struct language_renderer *r);
    qx_status_t (*verbalise_token)(struct language_renderer *r, norm_token *t, token_list *list);
    qx_status_t (*convert_token)(struct language_renderer *r, norm_token *t, token_list *list);
} renderer_ops;

// What the core's character helpers (chars.cpp, tokenizer.cpp) need of a
// language. Lists are blank-separated; "\n" in a list is a newline.
typedef struct language_characters {
    // Whether one character (`length` bytes at `character`) is a letter of
    // the language; with `spelled` only the letters a spelled-out word may be
    // made of (not the apostrophe, nor the hyphen of `hyphen_is_letter`).
    bool (*is_letter)(const struct language_characters *c, const char *character, int length, bool spelled);
    // The letters beyond A-Z and a-z (latin_letter reads them; NULL for a
    // language written in another script).
    const char *letters;
    bool hyphen_is_letter;  // "-" is a letter inside a word
    bool spells_letters;    // is_spellable_letters answers for this language
    const char *punctuation;
    // The symbols match_symbol_prefix tries, in order: symbols_before, the
    // area and speed units every language has, symbols_after.
    const char *symbols_before, *symbols_after;
    // Symbols and punctuation are matched with the text's full-width forms
    // folded to ASCII (the symbol list is kept folded too).
    bool folds_fullwidth;
    // The alphabet (the characters a unit symbol may hold, and the inventory
    // of custom pronunciations): the one every language shares without
    // alphabet_without, then alphabet_before, letters and alphabet_after.
    const char *alphabet_without, *alphabet_before, *alphabet_after;
    // Whether a character belongs to the language's inventory; NULL: whether
    // the alphabet holds it.
    bool (*in_inventory)(uint32_t language, const char *character, int length);
} language_characters;

struct written_commit;

// Everything one language hands the core: its rules, and what the shared
// code does differently for it. languages.cpp lists the records in this
// build (language_rules_for gives NULL for a language without one).
typedef struct language_rules {
    const int32_t *class_order;  // the rule classes in the order the dispatchers run them
    int32_t class_count;
    const analyse_rule *tag_rules;
    const analyse_rule *classify_rules;
    const render_rule *verbalise_rules;
    const render_rule *convert_rules;
    int32_t rule_count;
    const class_roles *roles;
    // The unit symbols, indexed as the language's unit tables are.
    const char *const *unit_symbols;
    int32_t unit_symbol_count;
    // The trie of the unit symbols is built with this count in place, a
    // failure of that build adding its own step; otherwise with the builder
    // of 92 symbols.
    bool unit_trie_in_place;
    const analyser_ops *analyser;
    const renderer_ops *renderer;
    const char *analyser_failure_id;
    const char *renderer_failure_id;
    const struct segmenter_ops *segmenter;  // NULL: the generic segmenter
    const char *segmenter_failure_id;       // the step a failed segmenter allocation pushes
    // What the shared finish pass and word splitter read (rule_support.h):
    // NULL where the language has its own.
    const merge_callbacks *merge;
    const struct spelled_cut *spelled;
    const struct split_options *split;
    language_characters characters;
    // Marks an utterance's output does not start with (NULL-terminated).
    const char *const *leading_marks;
    // Commit rules: whether a spoken token waits for later words, and the
    // commit rules of written text (commit.h).
    bool (*spoken_held)(const norm_token *token);
    const struct written_commit *written_commit;
} language_rules;

// Three sorted lists of upper-case words; a word of the first is feminine.
typedef struct gender_lexicon {
    int32_t counts[3];
    const char *const *words[3];
} gender_lexicon;

typedef struct language_analyser {
    const struct language_info *info;
    uint32_t language;
    uint32_t class_count;
    const int32_t *class_order;
    struct tokenizer *tokenizer;
    struct unit_symbol_trie *trie;
    void *lexicon;  // left NULL at build; the forward rules of some languages read it
    const language_rules *rules;
} language_analyser;

typedef struct language_renderer {
    int32_t class_count;
    const int32_t *class_order;
    const language_rules *rules;
    const language_analyser *analyser;  // the binding's analyser, whose lexicon slot some rules read
} language_renderer;

// Generic dispatchers over a language's tables (Part of every language's ops).
qx_status_t dispatch_tag(language_analyser *a, norm_token *t, token_list *list);
qx_status_t dispatch_classify(language_analyser *a, norm_token *t, token_list *list);
qx_status_t dispatch_verbalise(language_renderer *r, norm_token *t, token_list *list);
qx_status_t dispatch_convert(language_renderer *r, norm_token *t, token_list *list);
// Runs the flagged rules of `table` (rule_count entries) in the renderer's
// class order; *handled starts at 0 and keeps what the rules set.
qx_status_t dispatch_render_flagged(language_renderer *r, const flagged_render_rule *table, norm_token *t,
                                    uint8_t *handled);
// Class weight of a token class in a weight table (classes past the table: 0).
float class_weight(const float *weights, int32_t count, uint32_t token_class);

// Digit tests.
bool is_all_digits(const char *text);
bool is_digits_prefix(const char *text, int32_t n);
int digits_exceed(const char *digits, uint64_t limit);
// "-" and "/" separate the numbers of a date or range; so does "." when
// `period` is set.
bool is_number_separator(const char *text, bool period);
void is_digits_sep_digits(const char *text, char separator, int *flag, int32_t *position);

// Two-pass strings.
void append_or_measure(char *buffer, const char *text, int32_t *length, int measure);
qx_status_t number_to_words_run(number_to_words_fn fn, const char *digits, int64_t mode, char **out);
qx_status_t digits_to_words(number_to_words_fn fn, const char *digits, int64_t mode, int measure, int32_t *length,
                            char *buffer);

// Rendered text.
qx_status_t token_set_rendered(norm_token *token, const char *text);
qx_status_t token_render_verbatim(norm_token *token);
qx_status_t token_render_digits(number_to_words_fn fn, int64_t mode, norm_token *token);
qx_status_t rendered_prepend(norm_token *token, char **pending, int no_blank);

// Neighbour tests. Options: one per byte, byte 0 lowest (see TOKEN_AT_*).
enum {
    BOUNDARY_PUNCTUATION = 0,
    BOUNDARY_NEWLINE_AFTER = 1,
    BOUNDARY_CLASS_AFTER = 2,
    BOUNDARY_APOSTROPHE = 3,
    BOUNDARY_PAREN = 4,
    BOUNDARY_RUN_START = 5,
    BOUNDARY_SLASH = 6,
    BOUNDARY_TILDE = 7,
};
static inline uint64_t boundary_option(int byte) { return (uint64_t)1 << (8 * byte); }
qx_status_t token_at_boundary(uint32_t language, const class_roles *roles, uint64_t options, const norm_token *token,
                              const char *stop_text, int *flag);
bool class_pattern_match(const class_roles *roles, const norm_token *token, int backwards);
bool is_sentence_period(const char *text, const norm_token *neighbour);

// Span merges.
qx_status_t token_span_merge(const merge_callbacks *cb, norm_token *first, norm_token *last, token_list *list);
qx_status_t merge_class_runs(const merge_callbacks *cb, const class_roles *roles, token_list *list);

// No-op rules for unused rule classes.
qx_status_t classify_nothing(language_analyser *a, norm_token *t, token_list *list);
qx_status_t convert_nothing(norm_token *t);

#ifdef __cplusplus
}
#endif
