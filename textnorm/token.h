// Tokens of text normalisation and the doubly linked lists that own them.
#pragma once

#include <stddef.h>
#include <stdint.h>
#include <string.h>

#include <new>
#include <stdexcept>

#include "base/include/qx_vellith.h"
#include "textnorm/token_classes.h"

// Join states: how a token is spaced against its neighbours.
enum {
    JOIN_PLAIN = 0,
    JOIN_CUSTOM = 1,    // custom pronunciation; kept even without rendered text
    JOIN_ATTACHED = 2,  // punctuation
    JOIN_SPACE = 3,     // the token " "
    JOIN_SPELLED = 4,   // a class the language spaces specially
};

// The source and original texts are shared texts (tn_text_new): the pieces of
// one word hold the same one instead of a copy each. Read them as any text;
// give them up with tn_text_release, never mem_free.
//
// The working text of fewer than TN_INLINE_TEXT bytes lies in the token
// itself (`text` points at text_inline): read it and change it in place as
// any text, but give a token a new one with token_set_text, never mem_free.
enum { TN_INLINE_TEXT = 30 };

typedef struct norm_token {
    // Pointers, then 32-bit fields, then bytes: no padding between them (128
    // bytes, two cache lines; a long word is held as one token per piece).
    struct norm_token *next;
    struct norm_token *prev;
    char *text;             // working text the rules rewrite (see above)
    char *rendered;         // output text, may be NULL
    char *second_rendered;  // second output text (a reading), may be NULL
    char *source_text;      // the transcript word it came from (shared)
    char *original_text;    // text at creation (shared); upper-cased by the classify dispatcher
    char *pronunciation;
    uint32_t token_class;
    int32_t join_state;
    int32_t pieces_after;
    int32_t piece_index;
    int32_t table_index;
    // The form a number is read in, set by the written-to-spoken rules of
    // Spanish and Portuguese: its gender (2 feminine, 3 masculine).
    int32_t number_form;
    // Which fed word (counted from 0 in the utterance) the token's text comes
    // from: the last of them when it comes from several; -1 when not known
    // (a token a rule made).
    int32_t word_position;
    uint8_t committed;
    uint8_t space_after;
    uint8_t glue_next;
    uint8_t dash_after;
    // Marks the written-to-spoken rules of some languages keep on a token.
    // Copies of a token start without them (token_clear_rule_marks).
    union {
        // Spanish and French: the word was found in the gender lexicon (the
        // search for the number it agrees with stops there).
        uint8_t gender_checked;
        // German: a date's month or year, already read out with the day
        // before it.
        uint8_t read_with_day;
    };
    // Spanish: the number stands before a noun and takes its short forms
    // (UN, VEINTIÚN).
    uint8_t short_forms;
    char text_inline[TN_INLINE_TEXT];
} norm_token;

// Drops the marks the rules keep on a token (a token that moves over as a
// copy would).
static inline void token_clear_rule_marks(norm_token *t) {
    t->gender_checked = 0;
    t->short_forms = 0;
}

typedef struct token_list {
    int32_t count;
    norm_token *head;
    norm_token *tail;
} token_list;

// Pushes 200 and returns QX_STATUS_OUT_OF_MEMORY.
qx_status_t tn_out_of_memory(void);

// Runs `step` (a callable returning a status). A failed allocation of the
// library's strings and containers inside it (std::bad_alloc, or a length
// no allocation can hold) is the step's out of memory: 200, status 1. The
// callers unwound on the way hold nothing that only their return would free.
template <class Step>
qx_status_t tn_catch_out_of_memory(Step &&step) noexcept {
    try {
        return step();
    } catch (const std::bad_alloc &) {
    } catch (const std::length_error &) {
    }
    return tn_out_of_memory();
}

// Shared texts: a holder count sits before the bytes. tn_text_new copies n
// bytes into a new text held once (NULL when out of memory, no record);
// tn_text_share adds a holder and returns the text; tn_text_release drops one
// and frees the text with the last (NULL allowed). tn_text_make_own gives the
// caller a text of its own to change in place, copying it when others hold
// it too (out of memory: 200, status 1; the text is then unchanged).
char *tn_text_new(const char *text, size_t n);
char *tn_text_share(char *text);
void tn_text_release(char *text);
qx_status_t tn_text_make_own(char **text);

qx_status_t token_new(int32_t start, int32_t end, const char *text, int punctuation, int custom, int space_after,
                      norm_token **out);
// token_new over a text whose length (strlen) the caller knows: a tokenizer
// making many tokens of one long text does not measure it for each.
qx_status_t token_new_in(int32_t start, int32_t end, const char *text, int32_t text_length, int punctuation,
                         int custom, int space_after, norm_token **out);
qx_status_t token_new_piece(char *text, char *source_text, int punctuation, int space_after, int32_t pieces_after,
                            int32_t piece_index, norm_token **out);
// A piece of the word `of`: it takes ownership of `text` and shares the word's
// source text and position; join state 2 when `punctuation`, else 0.
qx_status_t token_new_piece_of(const norm_token *of, char *text, int punctuation, int space_after,
                               int32_t pieces_after, int32_t piece_index, norm_token **out);
qx_status_t token_clone(const norm_token *token, norm_token **out);
// A clone whose text is a copy of `text` and whose rendered text a copy of
// `rendered` (NULL: none), in place of copies of the token's own.
qx_status_t token_clone_as(const norm_token *token, const char *text, const char *rendered, norm_token **out);
// A space token " " made from a clone of `token` (its source text, position
// and piece counters), without rendered texts, pronunciation or glue.
qx_status_t token_clone_space(const norm_token *token, norm_token **out);
void token_free(norm_token *token);
// Gives the token `text` (a heap text, taken over) as its working text in
// place of its own: a short one is copied into the token and freed.
void token_set_text(norm_token *token, char *text);

qx_status_t token_list_new(token_list **out);
void token_list_free(token_list *list);
// Frees every token and leaves the list empty.
void token_list_clear(token_list *list);
void token_list_push(token_list *list, norm_token *token);
// Unlinks a token (not freed). Any glue pointing at it needs no repair: glue
// is a flag on the earlier token, never a pointer.
void token_list_unlink(token_list *list, norm_token *token);
// Links `token` (linked to nothing) into the list right after `at`.
void token_list_link_after(token_list *list, norm_token *at, norm_token *token);
// Moves every token of `from` to the end of `to`; `from` is left empty.
void token_list_move_all(token_list *to, token_list *from);
// Drops the oldest tokens until at most `keep` remain; returns how many.
int32_t token_list_trim(token_list *list, int32_t keep);

int token_is_space_or_end(const norm_token *token);
// True when two tokens come from the same word: the same source text.
int token_same_source(const norm_token *a, const norm_token *b);
static inline int is_space_or_end(const norm_token *token) { return token_is_space_or_end(token); }
// A blank between words: a space token, or the text " " (as fed).
static inline int token_is_blank(const norm_token *token) {
    return token->join_state == JOIN_SPACE || strcmp(token->text, " ") == 0;
}

qx_status_t token_split_at(int32_t offset, norm_token *token, token_list *list);
qx_status_t token_split_first_byte(norm_token *token, token_list *list);
// Splits a token at `count` byte offsets (rising, inside the text) into
// count + 1 tokens in one pass, as that many token_split_at calls from the
// last offset down would; the cost grows with the text and the count only.
qx_status_t token_split_at_offsets(norm_token *token, token_list *list, const int32_t *offsets, int32_t count);
// As token_split_at_offsets, but the other pieces of the token's word keep
// their counters (pieces_after, piece_index): a caller splitting many tokens
// of one long word puts them right once, with token_renumber_split_pieces,
// instead of walking the word's pieces at every split.
qx_status_t token_split_at_offsets_unnumbered(norm_token *token, token_list *list, const int32_t *offsets,
                                              int32_t count);
// After token_split_at_offsets_unnumbered of the tokens split[0..n) (split[i]
// into added[i] + 1 pieces; no token split twice, no new piece split again)
// with nothing else changed in the list: gives every token the counters
// token_split_at_offsets would have left, in one pass over the list. Out of
// memory: status 1, no record, and the counters are left as they were or
// partly set (the list is then to be made again).
qx_status_t token_renumber_split_pieces(token_list *list, norm_token *const *split, const int32_t *added,
                                        int32_t n);

qx_status_t token_span_replace(token_list *list, const char *text, const char *source_text, norm_token *first,
                               norm_token *last, norm_token **out);
qx_status_t token_span_replace_join_source(token_list *list, const char *text, norm_token *first, norm_token *last,
                                           norm_token **out);

qx_status_t token_list_copy_range(const norm_token *first, const norm_token *end, token_list **out);
// An exact copy of a token, every field as it is (the marks of the rules and
// the number form included), linked to nothing; its texts are copies, the
// source and original texts shared.
qx_status_t token_copy(const norm_token *token, norm_token **out);
// Exact copies (token_copy) of the tokens of `from` appended to `to`; out of
// memory, `to` is left as it was.
qx_status_t token_list_copy_all(const token_list *from, token_list *to);
qx_status_t token_list_append_space(token_list *list);
// Drops the tokens made only of dashes (the hyphens a word was cut at), but
// not a range dash (CLASS_RANGE), a dash that is a word of its own, nor one
// that `kept` keeps, given the tokens right before and after it (`before`:
// the token before the list's first).
void token_list_drop_dashes(token_list *list,
                            bool (*kept)(const norm_token *before, const norm_token *after) = nullptr,
                            const norm_token *before = nullptr);
void tokens_strip_markup(norm_token *first);

// Join states from the token classes, from `first` on: space_class joins as a
// space, punctuation and attached_class attach to what precedes them, a
// custom pronunciation is kept whole and marked_class is spaced as a spelled
// character (marked_class 0: none; then only the states 1 to 3 of other
// classes are cleared, else every other class becomes plain).
void assign_join_states(norm_token *first, uint32_t space_class, uint32_t attached_class, uint32_t marked_class);

// Nearest token before / after `t` that is not a space token; NULL when none.
norm_token *token_prev_word(const norm_token *t);
norm_token *token_next_word(const norm_token *t);

