// The per-language rule framework (analyser and renderer objects, rule tables,
// rule-class order, class roles, merge callbacks, number words), the record of
// everything a language hands the core (language_rules) and the rule helper
// library shared by every language's rules.
#pragma once

#include <stdbool.h>
#include <stddef.h>
#include <stdint.h>

#include <initializer_list>

#include "base/include/qx_vellith.h"
#include "base/named_fields.h"
#include "base/step_ids.h"
#include "textnorm/languages.h"
#include "textnorm/token.h"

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

// A rule table lists only the rule classes that have a rule in it, each once,
// as {class, rule}; a class it does not list has no rule there.
typedef struct analyse_rule_table {
    const analyse_rule *entries;
    int32_t count;
} analyse_rule_table;

typedef struct render_rule_table {
    const render_rule *entries;
    int32_t count;
} render_rule_table;

typedef struct flagged_render_rule_table {
    const flagged_render_rule *entries;
    int32_t count;
} flagged_render_rule_table;

// The most rule classes a language may have.
enum { MAX_RULE_CLASSES = 20 };

// Where the rules of one table stand in it, in the order its dispatcher runs
// them (the language's rule-class order, the classes the table has no rule for
// left out). Made once from the table when the language's analyser or
// renderer is built, so a dispatcher takes each rule without looking its
// class up in the table.
typedef struct rule_run_order {
    int32_t entry[MAX_RULE_CLASSES];  // positions in the table
    int32_t count;
    bool ends_without_rule;  // the last class of the order has no rule in the table
} rule_run_order;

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

    QX_WITH(date_day)
    QX_WITH(date_month)
    QX_WITH(date_year)
    QX_WITH(date_separator)
    QX_WITH(run_start)
    QX_WITH(run_end)
    QX_WITH(run_follow)
    QX_WITH(space_class)
    QX_WITH(punctuation_class)
    QX_WITH(custom_class)
    QX_WITH(attached_class)
    QX_WITH(spelled_class)
    QX_WITH(rendered_spelled_class)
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
    const char *letters = nullptr;
    bool hyphen_is_letter;  // "-" is a letter inside a word
    bool spells_letters;    // is_spellable_letters answers for this language
    const char *punctuation;
    // The symbols match_symbol_prefix tries, in order: symbols_before, the
    // area and speed units every language has, symbols_after.
    const char *symbols_before, *symbols_after;
    // Symbols and punctuation are matched with the text's full-width forms
    // folded to ASCII (the symbol list is kept folded too).
    bool folds_fullwidth = false;
    // The alphabet (the characters a unit symbol may hold, and the inventory
    // of custom pronunciations): the one every language shares without
    // alphabet_without, then alphabet_before, letters and alphabet_after.
    const char *alphabet_without = "", *alphabet_before = "", *alphabet_after = "";
    // Whether a character belongs to the language's inventory (*known); NULL:
    // whether the alphabet holds it. Fails only when out of memory.
    qx_status_t (*in_inventory)(uint32_t language, const char *character, int length, bool *known) = nullptr;

    QX_WITH(is_letter)
    QX_WITH(letters)
    QX_WITH(hyphen_is_letter)
    QX_WITH(spells_letters)
    QX_WITH(punctuation)
    QX_WITH(symbols_before)
    QX_WITH(symbols_after)
    QX_WITH(folds_fullwidth)
    QX_WITH(alphabet_without)
    QX_WITH(alphabet_before)
    QX_WITH(alphabet_after)
    QX_WITH(in_inventory)
} language_characters;

struct written_commit;

// The shared defaults: the fields of a record start with these.
// Tag and classify through the language's tables (dispatch_tag,
// dispatch_classify), the shared word splitter and finish pass, and the
// analyser freed with its unit symbol trie.
extern const analyser_ops SHARED_ANALYSER_OPS;
// Verbalise and convert through the language's tables.
extern const renderer_ops SHARED_RENDERER_OPS;
// ".", "?" and "!".
extern const char *const SHARED_LEADING_MARKS[];

// The rule classes as numbered, 0 to MAX_RULE_CLASSES - 1.
struct numbered_rule_classes {
    int32_t order[MAX_RULE_CLASSES];
};
constexpr numbered_rule_classes number_rule_classes() {
    numbered_rule_classes n = {};
    for (int32_t i = 0; i < MAX_RULE_CLASSES; i++) n.order[i] = i;
    return n;
}
inline constexpr numbered_rule_classes NUMBERED_RULE_CLASSES = number_rule_classes();
inline constexpr const int32_t (&RULE_CLASS_ORDER)[MAX_RULE_CLASSES] = NUMBERED_RULE_CLASSES.order;

// Whether the first `count` classes of an order run each rule class 0 to
// count - 1 once.
constexpr bool runs_each_rule_class_once(const int32_t *order, int32_t count) {
    bool seen[MAX_RULE_CLASSES] = {};
    for (int32_t i = 0; i < count; i++) {
        const int32_t c = order[i];
        if (c < 0 || c >= count || c >= MAX_RULE_CLASSES || seen[c]) return false;
        seen[c] = true;
    }
    return true;
}

// Whether every entry of a rule table (analyse_rule_table,
// render_rule_table, flagged_render_rule_table) names a rule class below
// `count`, each class once.
template <class Table>
constexpr bool lists_rule_classes_once(const Table &table, int32_t count) {
    bool seen[MAX_RULE_CLASSES] = {};
    for (int32_t i = 0; i < table.count; i++) {
        const int32_t c = table.entries[i].id;
        if (c < 0 || c >= count || c >= MAX_RULE_CLASSES || seen[c]) return false;
        seen[c] = true;
    }
    return true;
}

// One text field of every row of a table, in row order, made from the rows
// when they are compiled (column_of): so a table that others index stays the
// one place its rows are written. The symbol column of a language's table of
// units is what its record hands the unit trie (language_rules.unit_symbols:
// a unit's symbol and its names stand in one row, and the trie's indices are
// the table's rows); the key column of its currencies is what the shared
// currency lookups read (rule_support.h).
// The column also keeps which bytes its texts start with, so that a lookup
// turns away at once a text no row's text starts it (most words are none).
template <size_t N>
struct text_column {
    const char *text[N];
    uint32_t first_bytes[8];  // a bit per byte value; an empty text sets them all
    constexpr bool may_start(const char *s) const {
        const unsigned char c = (unsigned char)s[0];
        return (first_bytes[c >> 5] >> (c & 31)) & 1u;
    }
};
template <class Row, size_t N>
constexpr text_column<N> column_of(const Row (&rows)[N], const char *Row::*field) {
    text_column<N> column = {};
    for (size_t i = 0; i < N; i++) {
        const char *t = rows[i].*field;
        column.text[i] = t;
        const unsigned char c = (unsigned char)t[0];
        if (c == 0)
            for (uint32_t &bits : column.first_bytes) bits = ~0u;
        else
            column.first_bytes[c >> 5] |= 1u << (c & 31);
    }
    return column;
}

// Everything one language hands the core: its rules, and what the shared
// code does differently for it. languages.cpp lists the records in this
// build (language_rules_for gives NULL for a language without one). A
// language writes its record through with_shared_defaults, naming only the
// fields it sets: a field it leaves out keeps the shared default it starts
// with, or is empty where it may be.
typedef struct language_rules {
    // The rule classes in the order the dispatchers run them; left out: in
    // rule-class order, 0 to rule_class_count - 1.
    const int32_t *rule_class_order = RULE_CLASS_ORDER;
    int32_t rule_class_count;  // every record gives it
    analyse_rule_table tag_rules;
    analyse_rule_table classify_rules;
    render_rule_table verbalise_rules;
    render_rule_table convert_rules;
    // Verbalise rules that also see the renderer and a flag; a language's own
    // verbalise step runs them (dispatch_render_flagged).
    flagged_render_rule_table flagged_verbalise_rules = {};
    const class_roles *roles;
    // The unit symbols, indexed as the language's unit table is: the symbol
    // column of that table (column_of).
    const char *const *unit_symbols;
    int32_t unit_symbol_count;
    // A failed build of the unit symbols' trie records the build step
    // (STEP_UNIT_TRIE_BUILD) before the analyser's steps.
    bool unit_trie_pushes_build_step;
    const analyser_ops *analyser = &SHARED_ANALYSER_OPS;
    const renderer_ops *renderer = &SHARED_RENDERER_OPS;
    const char *analyser_failure_id;
    const char *renderer_failure_id;
    const struct segmenter_ops *segmenter = nullptr;  // NULL: the generic segmenter
    // The step a failed segmenter allocation pushes.
    const char *segmenter_failure_id = STEP_ALLOC_SEGMENTER;
    // What the shared finish pass and word splitter read (rule_support.h):
    // NULL where the language has its own.
    const merge_callbacks *merge = nullptr;
    const struct spelled_cut *spelled = nullptr;
    const struct split_options *split = nullptr;
    language_characters characters;
    // Marks an utterance's output does not start with (NULL-terminated).
    const char *const *leading_marks = SHARED_LEADING_MARKS;
    // Spoken words: whether a dash written on a word stays, given the tokens
    // right before and after it (NULL: none); NULL: such a dash goes, as
    // the hyphen a word was cut at (a dash that is a word of its own stays).
    bool (*spoken_dash_kept)(const norm_token *before, const norm_token *after) = nullptr;
    // Commit rules: whether a spoken token waits for later words, and the
    // commit rules of written text (commit.h).
    bool (*spoken_held)(const norm_token *token);
    // Spoken words: whether a long held stretch may not be cut now, its text
    // ending with history token `tail` and then the word being fed (`word`;
    // NULL: none), because the next word may still regroup the counts said
    // before it (NULL: it may be cut wherever it reads the same).
    bool (*spoken_cut_waits)(const norm_token *tail, const char *word) = nullptr;
    const struct written_commit *written_commit;
    // Whether its written-to-spoken rules read a gender lexicon (the
    // analyser's lexicon slot) to agree numbers and articles with nouns.
    bool written_reads_lexicon = false;

    QX_WITH(rule_class_order)
    QX_WITH(rule_class_count)
    QX_WITH(tag_rules)
    QX_WITH(classify_rules)
    QX_WITH(verbalise_rules)
    QX_WITH(convert_rules)
    QX_WITH(flagged_verbalise_rules)
    QX_WITH(roles)
    QX_WITH(unit_symbols)
    QX_WITH(unit_symbol_count)
    QX_WITH(unit_trie_pushes_build_step)
    QX_WITH(analyser)
    QX_WITH(renderer)
    QX_WITH(analyser_failure_id)
    QX_WITH(renderer_failure_id)
    QX_WITH(segmenter)
    QX_WITH(segmenter_failure_id)
    QX_WITH(merge)
    QX_WITH(spelled)
    QX_WITH(split)
    QX_WITH(characters)
    QX_WITH(leading_marks)
    QX_WITH(spoken_dash_kept)
    QX_WITH(spoken_held)
    QX_WITH(spoken_cut_waits)
    QX_WITH(written_commit)
    QX_WITH(written_reads_lexicon)
} language_rules;


// Three sorted lists of upper-case words; a word of the first is feminine.
typedef struct gender_lexicon {
    int32_t counts[3];
    const char *const *words[3];
} gender_lexicon;

typedef struct language_analyser {
    const struct language_info *info;
    uint32_t language;
    uint32_t rule_class_count;
    const int32_t *rule_class_order;
    struct tokenizer *tokenizer;
    struct unit_symbol_trie *trie;
    void *lexicon;  // left NULL at build; the forward rules of some languages read it
    const language_rules *rules;
    // The tag and classify tables' run orders (analyser_order_rules).
    rule_run_order tag_order, classify_order;
} language_analyser;

typedef struct language_renderer {
    int32_t rule_class_count;
    const int32_t *rule_class_order;
    const language_rules *rules;
    const language_analyser *analyser;  // the binding's analyser, whose lexicon slot some rules read
    // The verbalise, flagged verbalise and convert tables' run orders
    // (renderer_order_rules).
    rule_run_order verbalise_order, flagged_verbalise_order, convert_order;
} language_renderer;

// Make the run orders of the tables of `rules` in the object's rule-class
// order (its rule_class_order, rule_class_count and rules set first); again
// after any of them changes. Classes past MAX_RULE_CLASSES in the order run nothing.
void analyser_order_rules(language_analyser *a);
void renderer_order_rules(language_renderer *r);

// Dispatchers over a language's tables: each runs the rules of its table in
// the rule-class order, skipping the classes the table has no rule for (through
// the table's run order).
qx_status_t dispatch_tag(language_analyser *a, norm_token *t, token_list *list);
// Upper-cases the token's original text first (spoken words are compared in
// upper case).
qx_status_t dispatch_classify(language_analyser *a, norm_token *t, token_list *list);
// For a language whose words are compared as they are.
qx_status_t dispatch_classify_keep_case(language_analyser *a, norm_token *t, token_list *list);
qx_status_t dispatch_verbalise(language_renderer *r, norm_token *t, token_list *list);
qx_status_t dispatch_convert(language_renderer *r, norm_token *t, token_list *list);
// Runs the record's flagged verbalise rules in the renderer's rule-class order;
// *handled starts at 0 and keeps what the rules set.
qx_status_t dispatch_render_flagged(language_renderer *r, norm_token *t, uint8_t *handled);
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

// Neighbour tests. The options of token_at_boundary: one byte for each
// BOUNDARY_ value, byte 0 lowest (boundary_options).
enum {
    BOUNDARY_PUNCTUATION = 0,
    BOUNDARY_NEWLINE_AFTER = 1,
    BOUNDARY_CLASS_AFTER = 2,
    BOUNDARY_APOSTROPHE = 3,
    BOUNDARY_PAREN = 4,  // a closing bracket or quotation mark: ) ] " ” “ 〉 》 」 』 】
    BOUNDARY_RUN_START = 5,
    BOUNDARY_SLASH = 6,
    BOUNDARY_TILDE = 7,
};
constexpr uint64_t boundary_option(int byte) { return (uint64_t)1 << (8 * byte); }
// The options of the BOUNDARY_ values listed.
constexpr uint64_t boundary_options(std::initializer_list<int> bytes) {
    uint64_t options = 0;
    for (int b : bytes) options |= boundary_option(b);
    return options;
}
// Where a language's written number or amount may end (the options of
// token_at_boundary): named once for each language, in its folder, and read
// by every rule that asks whether a number or an amount ends at a token
// (its digit groups are joined there).
typedef struct number_boundaries {
    uint64_t number_end;  // a number written in digits
    uint64_t amount_end;  // an amount written with its currency

    QX_WITH(number_end)
    QX_WITH(amount_end)
} number_boundaries;
qx_status_t token_at_boundary(uint32_t language, const class_roles *roles, uint64_t options, const norm_token *token,
                              const char *stop_text, int *flag);
bool class_pattern_match(const class_roles *roles, const norm_token *token, int backwards);
bool is_sentence_period(const char *text, const norm_token *neighbour);

// Span merges.
qx_status_t token_span_merge(const merge_callbacks *cb, norm_token *first, norm_token *last, token_list *list);
qx_status_t merge_class_runs(const merge_callbacks *cb, const class_roles *roles, token_list *list);

// A table of weights by token class written by name: one {class, weight} row
// for each of the N classes, in any order. Defined constexpr, a table that
// leaves a class out or names one twice does not compile.
struct class_weight_row {
    uint32_t token_class;
    float weight;
};
template <size_t N>
struct class_weight_table {
    float weight[N];
};
template <size_t N, size_t M>
constexpr class_weight_table<N> class_weights_by_name(const class_weight_row (&rows)[M]) {
    static_assert(M == N, "every token class needs its weight");
    class_weight_table<N> table = {};
    bool named[N] = {};
    for (const class_weight_row &row : rows) {
        if (row.token_class >= N || named[row.token_class]) throw "a token class out of range or named twice";
        named[row.token_class] = true;
        table.weight[row.token_class] = row.weight;
    }
    return table;
}

// A table of weights by token class where every class weighs `others` but
// those named in {class, weight} rows; defined constexpr, a table that names
// a class twice or one past N does not compile.
template <size_t N, size_t M>
constexpr class_weight_table<N> class_weights_but(float others, const class_weight_row (&rows)[M]) {
    class_weight_table<N> table = {};
    bool named[N] = {};
    for (size_t i = 0; i < N; i++) table.weight[i] = others;
    for (const class_weight_row &row : rows) {
        if (row.token_class >= N || named[row.token_class]) throw "a token class out of range or named twice";
        named[row.token_class] = true;
        table.weight[row.token_class] = row.weight;
    }
    return table;
}

// A rule table from an array of its entries.
template <size_t N>
constexpr analyse_rule_table rule_table(const analyse_rule (&entries)[N]) {
    return {entries, (int32_t)N};
}
template <size_t N>
constexpr render_rule_table rule_table(const render_rule (&entries)[N]) {
    return {entries, (int32_t)N};
}
template <size_t N>
constexpr flagged_render_rule_table rule_table(const flagged_render_rule (&entries)[N]) {
    return {entries, (int32_t)N};
}

// A language's record, checked when it is compiled: a record defined
// constexpr that leaves out its rule-class count (it would run no rule), has
// more rule classes than the run orders hold, whose class order does not
// run each of its classes once, or one of whose rule tables names a class
// twice or one past its count does not compile (an order of its own and
// the rule tables are defined constexpr where the record can read them). The fields it leaves out
// keep the shared defaults they start with (given at each field, with no test
// of a pointer against NULL: some compilers cannot compare the address of
// another file's object with NULL in a constant expression under the
// sanitizers).
constexpr language_rules with_shared_defaults(language_rules r) {
    if (r.rule_class_count < 1) throw "a language names its rule-class count";
    if (r.rule_class_count > MAX_RULE_CLASSES) throw "a language has at most MAX_RULE_CLASSES rule classes";
    if (!runs_each_rule_class_once(r.rule_class_order, r.rule_class_count))
        throw "a rule-class order runs each rule class once";
    if (!lists_rule_classes_once(r.tag_rules, r.rule_class_count) ||
        !lists_rule_classes_once(r.classify_rules, r.rule_class_count) ||
        !lists_rule_classes_once(r.verbalise_rules, r.rule_class_count) ||
        !lists_rule_classes_once(r.convert_rules, r.rule_class_count) ||
        !lists_rule_classes_once(r.flagged_verbalise_rules, r.rule_class_count))
        throw "a rule table lists each of its rule classes once, each below the rule-class count";
    return r;
}
