// Tokenizer, custom-pronunciation parsing and the generic input segmenter.
#include "textnorm/tokenizer.h"

#include <string.h>

#include <vector>

#include "base/errors.h"
#include "base/memory.h"
#include "engine/model/language_info.h"
#include "textnorm/chars.h"
#include "textnorm/rules.h"

namespace {

qx_status_t formatting_error() {
    error_push(&ERR_TN_PRONUNCIATION);
    return QX_STATUS_INVALID_ARGUMENT;
}

bool phoneme_known(const language_info *info, const char *p, size_t n) {
    if (!info || !info->symbols || info->symbols->count < 1) return false;
    for (int32_t i = 0; i < info->symbols->count; i++) {
        const char *s = info->symbols->strings[i];
        if (s && strlen(s) == n && memcmp(s, p, n) == 0) return true;
    }
    return false;
}

// Whether one character belongs to the language's inventory.
qx_status_t character_known(uint32_t lang, const char *p, int n, bool *known) {
    *known = false;
    if (lang >= LANG_COUNT) {
        error_push(&ERR_INVARIANT);
        error_push_step(STEP_CHARACTER_TABLE_LANGUAGE);
        return QX_STATUS_INVALID_ARGUMENT;
    }
    const language_rules *r = language_rules_for(lang);
    if (r && r->characters.in_inventory) *known = r->characters.in_inventory(lang, p, n);
    else *known = alphabet_index(lang, p, n) >= 0;
    return QX_STATUS_SUCCESS;
}

// The text of a custom-pronunciation token written back as markup.
size_t token_markup_length(const norm_token *t) {
    if (t->join_state == JOIN_CUSTOM && t->pronunciation) return strlen(t->text) + strlen(t->pronunciation) + 3;
    return strlen(t->text);
}

}  // namespace

extern "C" {

// parse_custom_pronunciation; `map`, when given (room for the text's length),
// gets for each byte of the cleaned text the index of the text byte it came
// from.
static qx_status_t clean_text(uint32_t lang, const language_info *info, const char *text, int leading_space,
                              int keep_markup, char **out_cleaned, int32_t *map) {
    if (out_cleaned) *out_cleaned = nullptr;
    const bool lenient = out_cleaned != nullptr;
    const size_t len = strlen(text);
    if (len == 0) return QX_STATUS_SUCCESS;
    char *out = (char *)mem_calloc(len + 1, 1);
    if (!out) return tn_out_of_memory();
    size_t olen = 0;
    bool inside = false, in_pron = false;
    int32_t word_count = 0;
    size_t phon_start = 0, phon_len = 0;
    qx_status_t st = QX_STATUS_SUCCESS;
    size_t i = 0;
    auto copy = [&](size_t from, size_t n) {
        memcpy(out + olen, text + from, n);
        if (map)
            for (size_t k = 0; k < n; k++) map[olen + k] = (int32_t)(from + k);
        olen += n;
    };
    auto put = [&](char c) {
        if (map) map[olen] = (int32_t)i;
        out[olen++] = c;
    };
    auto put_space = [&]() {
        if (olen == 0 ? leading_space != 0 : out[olen - 1] != ' ') put(' ');
    };
    while (st == QX_STATUS_SUCCESS) {
        const char c = i < len ? text[i] : '\0';
        if (in_pron) {
            if (c != '}' && c != ' ' && c != '\0') {
                if (c == '{' || c == '|') {
                    if (keep_markup) put(c);
                } else {
                    if (phon_len == 0) phon_start = i;
                    phon_len++;
                }
                i++;
                continue;
            }
            if (phon_len == 0) {
                st = formatting_error();
                break;
            }
            if (!phoneme_known(info, text + phon_start, phon_len)) {
                char *ph = (char *)mem_alloc(phon_len + 1);
                if (!ph) {
                    st = tn_out_of_memory();
                    break;
                }
                memcpy(ph, text + phon_start, phon_len);
                ph[phon_len] = '\0';
                error_push(&ERR_TN_PHONEME, ph);
                mem_free(ph);
                st = QX_STATUS_INVALID_ARGUMENT;
                break;
            }
            copy(phon_start, phon_len);
            phon_len = 0;
            if (c == ' ') put_space();
            else if (c == '}') {
                in_pron = inside = false;
                word_count = 0;
                if (keep_markup) put('}');
            } else {
                break;
            }
            i++;
            continue;
        }
        int n = 1;
        const unsigned char u = (unsigned char)c;
        if (u < 0x80) {
            if (inside) word_count++;
            if (c == '\0') break;
            if (c == ' ') {
                put_space();
                i++;
                continue;
            }
            if (c == '{') {
                inside = true;
                if (keep_markup) put(c);
                i++;
                continue;
            }
            if (c == '}') {
                if (!inside) {
                    st = formatting_error();
                    break;
                }
                inside = in_pron = false;
                word_count = 0;
                if (keep_markup) put(c);
                i++;
                continue;
            }
            if (c == '|') {
                if (!inside) {
                    if (!lenient) {
                        st = formatting_error();
                        break;
                    }
                } else {
                    if (!lenient && word_count <= 1) {
                        st = formatting_error();
                        break;
                    }
                    in_pron = true;
                }
                if (keep_markup) put(c);
                i++;
                continue;
            }
        } else {
            // Only well-formed sequences pass: a truncated or malformed one is
            // refused (strict) or skipped a byte at a time (lenient).
            n = utf8_char_len_strict(text + i);
            if (n == 0) {
                if (!lenient) {
                    error_push(&ERR_ARG_INVALID, "text");
                    st = QX_STATUS_INVALID_ARGUMENT;
                    break;
                }
                i++;
                continue;
            }
            if (inside) word_count += n;
        }
        bool known = false;
        st = character_known(lang, text + i, n, &known);
        if (st != QX_STATUS_SUCCESS) break;
        if (!known && (!lenient || inside)) {
            char ch[5] = {0};
            memcpy(ch, text + i, (size_t)n);
            error_push(&ERR_TN_CHARACTER, ch);
            st = QX_STATUS_INVALID_ARGUMENT;
            break;
        }
        // A character outside the inventory is kept in lenient mode: the
        // cleaned text never loses what was said.
        copy(i, (size_t)n);
        i += (size_t)n;
    }
    if (st == QX_STATUS_SUCCESS && inside) st = formatting_error();
    if (st != QX_STATUS_SUCCESS || !lenient) {
        mem_free(out);
        return st;
    }
    out[olen] = '\0';
    *out_cleaned = out;
    return QX_STATUS_SUCCESS;
}

qx_status_t parse_custom_pronunciation(uint32_t lang, const language_info *info, const char *text, int leading_space,
                                       int keep_markup, char **out_cleaned) {
    return clean_text(lang, info, text, leading_space, keep_markup, out_cleaned, nullptr);
}

// The word position of the bytes [from, to) of a text: the last fed word any
// of them came from (-1 without positions).
static int32_t span_position(const int32_t *positions, size_t from, size_t to) {
    int32_t p = -1;
    if (positions)
        for (size_t k = from; k < to; k++) p = positions[k] > p ? positions[k] : p;
    return p;
}

// Splits one word into pieces at symbol, quote and punctuation characters and
// appends them to the list; the pieces share the word as their source text.
// `positions` (NULL allowed) holds the word position of each byte of the word.
static qx_status_t split_word(tokenizer_state *s, const char *word, size_t wlen, const int32_t *positions,
                              int match_symbols, int split_quotes, int space_after, int dash_after, token_list *list) {
    token_list pieces = {0, nullptr, nullptr};
    qx_status_t st = QX_STATUS_SUCCESS;
    char *whole = tn_text_new(word, wlen);
    if (!whole) return tn_out_of_memory();
    // A token holding the word: the pieces are made as pieces of it.
    norm_token word_token = {};
    word_token.text = whole;
    word_token.source_text = whole;
    auto add_piece = [&](size_t from, size_t to, bool split_char, bool punct) -> qx_status_t {
        char *folded = nullptr;
        qx_status_t r = fold_typographic_span_dup(whole + from, to - from, &folded);
        if (r != QX_STATUS_SUCCESS) {
            error_push_step(STEP_FOLD_PIECE_TEXT);
            return r;
        }
        norm_token *t = nullptr;
        word_token.word_position = span_position(positions, from, to);
        r = token_new_piece_of(&word_token, folded, punct ? 1 : 0, 0, 0, 0, &t);
        if (r != QX_STATUS_SUCCESS) {
            error_push_step(split_char ? STEP_NEW_TOKEN_PIECE : STEP_BUILD_TOKEN_LIST);
            return r;
        }
        if (split_char && whole[to]) {
            int dash = 0;
            if (is_dash_char((int32_t)to, whole, &dash) == QX_STATUS_SUCCESS) t->dash_after = (uint8_t)dash;
        }
        token_list_push(&pieces, t);
        return QX_STATUS_SUCCESS;
    };
    size_t cut = 0, i = 0;
    while (st == QX_STATUS_SUCCESS && i < wlen) {
        int n = utf8_char_len(whole + i);
        if (n == 0) {
            error_push(&ERR_ARG_INVALID, "text");
            st = QX_STATUS_INVALID_ARGUMENT;
            break;
        }
        int symbol = 0, punct = 0;
        int32_t slen = 0;
        if (match_symbols) {
            st = match_symbol_prefix(s->language, whole + i, &symbol, &slen);
            if (st != QX_STATUS_SUCCESS) break;
            if (symbol) n = slen;
        }
        bool quote = false;
        if (split_quotes) {
            const uint32_t cp = utf8_decode(whole + i, utf8_char_len(whole + i));
            quote = cp == '\'' || cp == 0x2018 || cp == 0x2019;
        }
        char ch[16] = {0};
        memcpy(ch, whole + i, (size_t)(n < 15 ? n : 15));
        st = is_punctuation(s->language, ch, &punct);
        if (st != QX_STATUS_SUCCESS) break;
        if (symbol || quote || punct) {
            if (i > cut) st = add_piece(cut, i, false, false);
            if (st == QX_STATUS_SUCCESS) st = add_piece(i, i + (size_t)n, true, punct != 0);
            cut = i + (size_t)n;
        }
        i += (size_t)n;
    }
    if (st == QX_STATUS_SUCCESS && cut < wlen) st = add_piece(cut, wlen, false, false);
    tn_text_release(whole);
    if (st != QX_STATUS_SUCCESS) {
        token_list_clear(&pieces);
        return st;
    }
    int32_t k = 0;
    for (norm_token *t = pieces.head; t; t = t->next, k++) {
        t->piece_index = k;
        t->pieces_after = pieces.count - 1 - k;
    }
    if (pieces.tail) {
        pieces.tail->space_after = (uint8_t)(space_after ? 1 : 0);
        pieces.tail->dash_after = (uint8_t)(dash_after ? 1 : 0);
    }
    token_list_move_all(list, &pieces);
    return QX_STATUS_SUCCESS;
}

// tokenize_text over a text whose bytes come from the fed words given by
// `input_positions` (one per byte; NULL: none): each token gets the position
// of the last fed word its bytes came from.
static qx_status_t tokenize_text_at(tokenizer_state *s, const char *input, const int32_t *input_positions, char sep,
                                    int space_tokens, int lenient, int match_symbols, int split_quotes,
                                    token_list **out) {
    *out = nullptr;
    char *cleaned = nullptr;
    int32_t *map = nullptr;
    const size_t input_len = strlen(input);
    if (input_positions && lenient) {
        map = (int32_t *)mem_alloc((input_len + 1) * sizeof(int32_t));
        if (!map) return tn_out_of_memory();
    }
    qx_status_t st = clean_text(s->language, s->info, input, space_tokens, 1, lenient ? &cleaned : nullptr, map);
    if (st != QX_STATUS_SUCCESS) {
        mem_free(map);
        error_push_step(STEP_PARSE_CUSTOM_PRONUNCIATION);
        return st;
    }
    const char *text = lenient ? cleaned : input;
    if (!text || !text[0]) {
        mem_free(map);
        mem_free(cleaned);
        return QX_STATUS_SUCCESS;
    }
    // The positions of the cleaned text's bytes, in place of the map.
    const int32_t *positions = input_positions;
    if (map) {
        for (size_t k = 0, n = strlen(text); k < n; k++) map[k] = input_positions[map[k]];
        positions = map;
    }
    token_list *list = nullptr;
    if (token_list_new(&list) != QX_STATUS_SUCCESS) {
        mem_free(map);
        mem_free(cleaned);
        error_push_step(STEP_BUILD_TOKEN_LIST);
        return QX_STATUS_OUT_OF_MEMORY;
    }
    const size_t len = strlen(text);
    size_t start = 0, pos = 0;
    bool inside_custom = false;
    int32_t opens = 0, closes = 0, bars = 0;
    enum { NONE, CUSTOM_START, CUSTOM_END } kind;
    auto fail = [&](qx_status_t status) {
        token_list_free(list);
        mem_free(map);
        mem_free(cleaned);
        return status;
    };
    // Tokens appended from `from` on (NULL: the whole list) take the
    // position of the bytes [a, b).
    auto place = [&](norm_token *from, size_t a, size_t b) {
        if (!positions) return;
        const int32_t p = span_position(positions, a, b);
        for (norm_token *t = from ? from->next : list->head; t; t = t->next) t->word_position = p;
    };
    while (pos <= len) {
        const char c = text[pos];
        const bool at_end = pos == len;
        int clen = at_end ? 0 : utf8_char_len(text + pos);
        if (!at_end && clen == 0) {
            error_push_step(STEP_UTF8_LEAD_BYTE);
            return fail(QX_STATUS_INVALID_ARGUMENT);
        }
        kind = NONE;
        bool boundary = false, split = false, punct_char = false;
        if (c == '{' && !at_end) {
            opens++;
            if (pos > start) {
                kind = CUSTOM_START;
                boundary = true;
            } else {
                inside_custom = true;
                pos++;
                continue;
            }
        } else if (c == '}' && !at_end) {
            closes++;
            inside_custom = false;
            kind = CUSTOM_END;
            boundary = true;
        } else {
            if (c == '|' && !at_end) bars++;
            if (inside_custom && !at_end && (unsigned char)c < 0x80) {
                pos++;
                continue;
            }
            if (inside_custom && at_end && pos > start) {
                kind = CUSTOM_START;
                boundary = true;
            } else {
                const bool is_sep = !at_end && c == sep;
                int symbol = 0, punct = 0;
                bool quote = false;
                if (!at_end && !is_sep) {
                    if (match_symbols) {
                        int32_t slen = 0;
                        st = match_symbol_prefix(s->language, text + pos, &symbol, &slen);
                        if (st != QX_STATUS_SUCCESS) {
                            error_push_step(STEP_SYMBOL_MATCH);
                            return fail(st);
                        }
                        if (symbol) clen = slen;
                    }
                    if (split_quotes) {
                        const uint32_t cp = utf8_decode(text + pos, utf8_char_len(text + pos));
                        quote = cp == '\'' || cp == 0x2018 || cp == 0x2019;
                    }
                    char ch[16] = {0};
                    memcpy(ch, text + pos, (size_t)(clen < 15 ? clen : 15));
                    st = is_punctuation(s->language, ch, &punct);
                    if (st != QX_STATUS_SUCCESS) {
                        error_push_step(STEP_PUNCTUATION_TEST);
                        return fail(st);
                    }
                }
                split = symbol || quote || punct;
                punct_char = punct != 0;
                boundary = is_sep || at_end || (split && (text[pos + 1] == ' ' || text[pos + 1] == '\0'));
            }
        }
        if (!boundary) {
            pos += (size_t)clen;
            continue;
        }
        if (kind == CUSTOM_START) {
            if (!lenient) {
                error_push(&ERR_ARG_INVALID, "text");
                return fail(QX_STATUS_INVALID_ARGUMENT);
            }
            norm_token *before = list->tail;
            st = tokenize_span(s, (int32_t)start, (int32_t)pos, text, sep, space_tokens, match_symbols, list);
            if (st != QX_STATUS_SUCCESS) {
                error_push_step(STEP_TOKENIZE_BEFORE_CUSTOM);
                return fail(st);
            }
            place(before, start, pos);
            start = pos;
            if (at_end) {
                inside_custom = false;
            }
            continue;
        }
        if (pos > start) {
            const int space_follow = text[pos] == ' ';
            int dash_follow = 0;
            if (!at_end && is_dash_char((int32_t)pos, text, &dash_follow) != QX_STATUS_SUCCESS) {
                error_push_step(STEP_DASH_TEST);
                return fail(QX_STATUS_INVALID_ARGUMENT);
            }
            norm_token *before = list->tail;
            if (kind == CUSTOM_END) {
                norm_token *t = nullptr;
                st = token_new_in((int32_t)start, (int32_t)pos - 1, text, (int32_t)len, 0, 1, space_follow, &t);
                if (st == QX_STATUS_INVALID_ARGUMENT && lenient) {
                    st = tokenize_span(s, (int32_t)start, (int32_t)pos, text, sep, space_tokens, match_symbols, list);
                } else if (st == QX_STATUS_SUCCESS) {
                    token_list_push(list, t);
                }
                if (st != QX_STATUS_SUCCESS) {
                    error_push_step(STEP_NEW_TOKEN);
                    return fail(st);
                }
                place(before, start, pos + 1);
            } else {
                st = split_word(s, text + start, pos - start, positions ? positions + start : nullptr, match_symbols,
                                split_quotes, space_follow, dash_follow, list);
                if (st != QX_STATUS_SUCCESS) return fail(st);
            }
        }
        if (at_end) break;
        norm_token *before = list->tail;
        if (space_tokens && c == sep && kind == NONE) {
            norm_token *t = nullptr;
            st = token_new_in((int32_t)pos, (int32_t)pos, text, (int32_t)len, 0, 0, text[pos + 1] == ' ', &t);
            if (st != QX_STATUS_SUCCESS) {
                error_push_step(STEP_NEW_TOKEN);
                return fail(st);
            }
            token_list_push(list, t);
        } else if (split && kind == NONE) {
            norm_token *t = nullptr;
            st = token_new_in((int32_t)pos, (int32_t)pos + clen - 1, text, (int32_t)len, punct_char, 0,
                              text[pos + (size_t)clen] == ' ', &t);
            if (st != QX_STATUS_SUCCESS) {
                error_push_step(STEP_NEW_TOKEN);
                return fail(st);
            }
            if (text[pos + (size_t)clen]) {
                int dash = 0;
                if (is_dash_char((int32_t)pos + clen, text, &dash) == QX_STATUS_SUCCESS) t->dash_after = (uint8_t)dash;
            }
            token_list_push(list, t);
        }
        const size_t next = pos + (size_t)(clen > 0 ? clen : 1);
        place(before, pos, next);
        pos = next;
        start = pos;
    }
    if (!lenient && (opens != closes || closes != bars)) {
        error_push(&ERR_TN_PRONUNCIATION);
        return fail(QX_STATUS_INVALID_ARGUMENT);
    }
    mem_free(map);
    mem_free(cleaned);
    if (list->count == 0) {
        token_list_free(list);
        return QX_STATUS_SUCCESS;
    }
    *out = list;
    return QX_STATUS_SUCCESS;
}

qx_status_t tokenize_text(tokenizer_state *s, const char *input, char sep, int space_tokens, int lenient,
                          int match_symbols, int split_quotes, token_list **out) {
    return tokenize_text_at(s, input, nullptr, sep, space_tokens, lenient, match_symbols, split_quotes, out);
}

qx_status_t tokenize_text_placed(tokenizer_state *s, const char *text, const int32_t *positions, char sep,
                                 int space_tokens, int lenient, int match_symbols, int split_quotes,
                                 token_list **out) {
    return tokenize_text_at(s, text, positions, sep, space_tokens, lenient, match_symbols, split_quotes, out);
}

qx_status_t clean_text_mapped(uint32_t lang, const language_info *info, const char *text, int leading_space,
                              int keep_markup, char **out_cleaned, int32_t *map) {
    return clean_text(lang, info, text, leading_space, keep_markup, out_cleaned, map);
}

qx_status_t tokenize_span(tokenizer_state *s, int32_t start, int32_t end, const char *text, char sep,
                          int space_tokens, int match_symbols, token_list *list) {
    const size_t n = (size_t)(end - start);
    char *part = (char *)mem_alloc(n + 1);
    if (!part) return tn_out_of_memory();
    memcpy(part, text + start, n);
    part[n] = '\0';
    char *clean = nullptr;
    qx_status_t st = parse_custom_pronunciation(s->language, s->info, part, space_tokens, 0, &clean);
    mem_free(part);
    if (st != QX_STATUS_SUCCESS) {
        error_push_step(STEP_PARSE_CUSTOM_PRONUNCIATION);
        return st;
    }
    if (!clean) return QX_STATUS_SUCCESS;
    token_list *sub = nullptr;
    st = tokenize_text(s, clean, sep, space_tokens, 1, match_symbols, 0, &sub);
    mem_free(clean);
    if (st != QX_STATUS_SUCCESS) {
        error_push_step(STEP_TOKENIZE_TEXT);
        return st;
    }
    if (sub) {
        token_list_move_all(list, sub);
        token_list_free(sub);
    }
    return QX_STATUS_SUCCESS;
}

// A word of a text: where it starts and its length in bytes.
struct text_span {
    const char *start;
    size_t length;
};

// The words the lenient tokenizer (no symbol or quote cuts) cuts `text` into
// when it is plain: well-formed words parted by single blanks (none at either
// end) with no markup and no punctuation character. Cleaning then keeps the
// text as it is and the tokenizer cuts it at its blanks only, each word a
// token of its typographically folded text with a space token between two.
// False for any other text.
static bool plain_words(const tokenizer_state *s, const char *text, std::vector<text_span> *words) {
    words->clear();
    if (!text[0]) return false;
    const char *word = text;
    for (const char *p = text;; ) {
        const unsigned char u = (unsigned char)*p;
        if (u == ' ' || u == '\0') {
            if (p == word) return false;  // a blank at the start, at the end or after another
            words->push_back({word, (size_t)(p - word)});
            if (u == '\0') return true;
            word = ++p;
            continue;
        }
        if (u == '{' || u == '}' || u == '|') return false;
        const int n = u < 0x80 ? 1 : utf8_char_len_strict(p);
        if (n == 0) return false;
        char ch[16] = {0};
        memcpy(ch, p, (size_t)n);
        int punct = 0;
        if (is_punctuation(s->language, ch, &punct) != QX_STATUS_SUCCESS || punct) return false;
        p += n;
    }
}

qx_status_t retokenize_output(tokenizer_state *s, token_list *list, token_list **out) {
    *out = nullptr;
    token_list *result = nullptr;
    if (token_list_new(&result) != QX_STATUS_SUCCESS) return QX_STATUS_OUT_OF_MEMORY;
    std::vector<text_span> words;
    for (norm_token *t = list->head, *next = nullptr; t; t = next) {
        next = t->next;
        const bool keep = t->join_state == JOIN_CUSTOM || strcmp(t->text, " ") == 0 || !t->rendered;
        // Plain rendered words are cut here as the tokenizer would cut them.
        const bool plain = !keep && plain_words(s, t->rendered, &words);
        token_list *parts = nullptr;
        qx_status_t st = QX_STATUS_SUCCESS;
        if (!keep && !plain) {
            st = tokenize_text(s, t->rendered, ' ', 1, 1, 0, 0, &parts);
            if (st != QX_STATUS_SUCCESS) {
                error_push_step(STEP_TOKENIZE_TEXT);
                token_list_free(result);
                return st;
            }
        }
        if (plain && words.size() > 1) {
            const int32_t count = 2 * (int32_t)words.size() - 1;
            for (int32_t k = 0; k < count; k++) {
                norm_token *c = nullptr;
                if (k % 2) {
                    st = token_clone_space(t, &c);
                } else {
                    // The word's text and rendered text: its span of the rendered text, folded.
                    char *folded = nullptr;
                    st = fold_typographic_span_dup(words[(size_t)k / 2].start, words[(size_t)k / 2].length, &folded);
                    if (st == QX_STATUS_SUCCESS) st = token_clone_as(t, folded, folded, &c);
                    mem_free(folded);
                }
                if (st != QX_STATUS_SUCCESS) {
                    token_list_free(result);
                    return st;
                }
                c->pieces_after = t->pieces_after + count - 1 - k;
                c->piece_index = t->piece_index + k;
                token_list_push(result, c);
            }
            continue;
        }
        if (keep || !parts || parts->count <= 1) {
            token_list_free(parts);
            if (t->text && t->source_text && t->original_text) {
                // The token moves over as a copy would be: without the marks
                // and the number form the rules keep on it.
                token_list_unlink(list, t);
                t->rule_flag_1 = t->rule_flag_2 = 0;
                t->number_form = 0;
                t->dash_after = 0;
                token_list_push(result, t);
                continue;
            }
            norm_token *c = nullptr;
            st = token_clone(t, &c);
            if (st != QX_STATUS_SUCCESS) {
                error_push_step(STEP_CLONE_TOKEN);
                token_list_free(result);
                return st;
            }
            token_list_push(result, c);
            continue;
        }
        int32_t k = 0;
        for (norm_token *p = parts->head; p; p = p->next, k++) {
            // Each part holds its own word as text and rendered text. A blank
            // between rendered words becomes a space token of its own;
            // keeping the whole rendered text on it would repeat the words.
            norm_token *c = nullptr;
            st = strcmp(p->text, " ") == 0 ? token_clone_space(t, &c) : token_clone_as(t, p->text, p->text, &c);
            if (st != QX_STATUS_SUCCESS) {
                token_list_free(parts);
                token_list_free(result);
                return st;
            }
            if (p->pronunciation) c->join_state = JOIN_CUSTOM;
            c->pieces_after = t->pieces_after + parts->count - 1 - k;
            c->piece_index = t->piece_index + k;
            token_list_push(result, c);
        }
        token_list_free(parts);
    }
    *out = result;
    return QX_STATUS_SUCCESS;
}

char word_separator(void) { return ' '; }

void tokenizer_destroy(tokenizer_state *s) { mem_free(s); }

qx_status_t tokenize_words(tokenizer_state *s, const char *text, token_list **out) {
    return tokenize_text(s, text, ' ', 0, 0, 0, 0, out);
}

const tokenizer_ops TOKENIZER_OPS = {tokenize_text, retokenize_output, word_separator, tokenizer_destroy,
                                     tokenize_words};

qx_status_t segmenter_feed(void *state, const char *text, char sep, int space_tokens, int lenient, int match_symbols,
                           token_list **out) {
    auto *g = (generic_segmenter_state *)state;
    return tokenize_text(g->tokenizer, text, sep, space_tokens, lenient, match_symbols, 0, out);
}

qx_status_t segmenter_resegment(void *state, token_list *list, char sep, int space_tokens, int lenient,
                                int match_symbols, token_list **out) {
    *out = nullptr;
    auto *g = (generic_segmenter_state *)state;
    size_t total = 0;
    for (norm_token *t = list->head; t; t = t->next) total += token_markup_length(t);
    // The joined text, and for each of its bytes the fed word it came from.
    char *joined = (char *)mem_alloc(total + 1);
    int32_t *positions = joined ? (int32_t *)mem_alloc((total + 1) * sizeof(int32_t)) : nullptr;
    if (!positions) {
        mem_free(joined);
        tn_out_of_memory();
        error_push_step(STEP_RESEGMENT_JOIN_TEXT);
        return QX_STATUS_OUT_OF_MEMORY;
    }
    size_t at = 0;
    for (norm_token *t = list->head; t; t = t->next) {
        const size_t from = at;
        const bool custom = t->join_state == JOIN_CUSTOM && t->pronunciation;
        if (custom) joined[at++] = '{';
        memcpy(joined + at, t->text, strlen(t->text));
        at += strlen(t->text);
        if (custom) {
            joined[at++] = '|';
            memcpy(joined + at, t->pronunciation, strlen(t->pronunciation));
            at += strlen(t->pronunciation);
            joined[at++] = '}';
        }
        for (size_t k = from; k < at; k++) positions[k] = t->word_position;
    }
    joined[at] = '\0';
    qx_status_t st =
        tokenize_text_at(g->tokenizer, joined, positions, sep, space_tokens, lenient, match_symbols, 1, out);
    mem_free(positions);
    mem_free(joined);
    if (st != QX_STATUS_SUCCESS) error_push_step(STEP_TOKENIZE_TEXT);
    return st;
}

qx_status_t segmenter_flush(void *, int, int, token_list **out) {
    *out = nullptr;
    return QX_STATUS_SUCCESS;
}

void segmenter_destroy(void *state) { mem_free(state); }

const segmenter_ops GENERIC_SEGMENTER_OPS = {.feed = segmenter_feed,
                                            .resegment = segmenter_resegment,
                                            .flush = segmenter_flush,
                                            .destroy = segmenter_destroy,
                                            .state_size = sizeof(generic_segmenter_state),
                                            .feed_word = nullptr,
                                            .reset = nullptr,
                                            .copy_kept = nullptr};

}  // extern "C"
