// Character and UTF-8 helpers of text normalisation, with the per-language
// letter, punctuation, symbol and alphabet tables.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "base/containers.h"
#include "base/include/qx_vellith.h"
#include "textnorm/languages.h"

// An ASCII digit.
inline bool is_digit(char c) { return c >= '0' && c <= '9'; }
// An ASCII letter.
inline bool is_ascii_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// Length of the character at p from its lead byte (1..4); 0 for an invalid
// lead byte or a sequence cut short by the terminator, so no caller steps
// past the end of a string.
int utf8_char_len(const char *p);
// Like utf8_char_len, and also 0 unless every continuation byte is 10xxxxxx
// and the sequence is a shortest-form scalar value.
int utf8_char_len_strict(const char *p);
uint32_t utf8_decode(const char *p, int len);
int utf8_encode(uint32_t cp, char *out);  // returns 1..4
// True when the whole string is well-formed UTF-8.
int utf8_is_valid(const char *s);

const char *utf8_prev_char(const char *position, const char *begin);

qx_status_t utf8_char_upper(const char *character, char *out, int *out_len);
qx_status_t utf8_upper_in_place(char *text);
qx_status_t utf8_upper_copy(const char *text, char *buffer);
qx_status_t utf8_upper_dup(const char *text, char **out);

qx_status_t is_letter_char(uint32_t language, const char *character, int *out);
// The letter test of a language written in Latin letters (language_characters
// is_letter): A-Z and a-z, the language's own letters, and, inside a word (not
// `spelled`), the apostrophe and the hyphen of a language that counts it.
struct language_characters;
bool latin_letter(const struct language_characters *c, const char *character, int length, bool spelled);
qx_status_t text_lacks_letters(uint32_t language, const char *text, int *out);
struct language_info;
struct norm_token;
qx_status_t tag_letter_word(const struct language_info *info, struct norm_token *token);
qx_status_t is_spellable_letters(const struct language_info *info, const char *text, int *out);
qx_status_t match_symbol_prefix(uint32_t language, const char *text, int *matched, int32_t *length);
qx_status_t is_punctuation(uint32_t language, const char *text, int *out);
// Makes the character tables every language's tests read (once a process),
// so that no later step has to: out of memory, 200 and status 1.
qx_status_t character_tables_make(void);
qx_status_t is_dash_char(int32_t position, const char *text, int *out);
qx_status_t has_kana_or_cjk(const char *text, int32_t length, int *kana, int *ideograph);
qx_status_t fold_typographic(const char *text, char *buffer, int32_t *out_length, int measure);
qx_status_t fold_typographic_dup(const char *text, char **out);
// fold_typographic_dup of the first `length` bytes of text.
qx_status_t fold_typographic_span_dup(const char *text, size_t length, char **out);
qx_status_t fold_fullwidth(const char *text, char **out);
// The character fold_fullwidth makes of code point cp (cp itself when it
// folds to nothing else).
uint32_t fold_fullwidth_char(uint32_t cp);
qx_status_t hangul_decompose(const char *text, char **out);
// True when the text is not empty and every character is a compatibility jamo
// or a syllable that decomposes into them; reads the text without allocating.
bool ko_is_jamo_text(const char *text);

// The language's character inventory (custom-pronunciation words, unit symbols).
int32_t language_alphabet(uint32_t language, const char *const **out);
// Position of one character in the language's alphabet, or -1.
int32_t alphabet_index(uint32_t language, const char *character, int len);
// Position of one character in a list of `size` characters (the first that
// matches), or -1; a language's alphabet is searched through its index.
int32_t alphabet_position(const char *const *alphabet, int32_t size, const char *character, int len);

#include <string.h>

// Table lookups that run for every piece of a long word: the rest of an entry
// is compared only after its first byte matches.

// Whether `text` is the table entry `entry`.
inline bool text_equals(const qx_string &text, const char *entry) { return entry[0] == text[0] && text == entry; }
inline bool text_equals(const char *text, const char *entry) { return entry[0] == text[0] && strcmp(text, entry) == 0; }

// Whether `text` starts with `key` (an empty key starts every text); *length
// gets the key's length when it does.
inline bool text_starts_with(const char *text, const char *key, size_t *length) {
    if (key[0] && key[0] != text[0]) return false;
    const size_t n = strlen(key);
    if (strncmp(text, key, n) != 0) return false;
    *length = n;
    return true;
}
