// Tokenizer, custom-pronunciation parsing and the generic input segmenter.
#include "textnorm/tokenizer.h"

#include <string.h>

#include "base/containers.h"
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
    if (r && r->characters.in_inventory) return r->characters.in_inventory(lang, p, n, known);
    *known = alphabet_index(lang, p, n) >= 0;
    return QX_STATUS_SUCCESS;
}

// The text of a custom-pronunciation token written back as markup.
size_t token_markup_length(const norm_token *t) {
    if (t->join_state == JOIN_CUSTOM && t->pronunciation) return strlen(t->text) + strlen(t->pronunciation) + 3;
    return strlen(t->text);
}

// A text being cleaned of its custom-pronunciation markup: the cleaned
// bytes written so far, where each came from, and where the markup stands.
struct text_cleaner {
    uint32_t lang;
    const language_info *info;
    const char *text;
    size_t len;
    int leading_space, keep_markup;
    bool lenient;
    char *out;
    size_t olen;
    int32_t *map;  // NULL: not wanted
    size_t i;      // the next byte of the text
    bool inside, in_pron, done;
    int32_t word_count;  // bytes of the markup's written word so far
    size_t phon_start, phon_len;
};

// Writes the text's bytes [from, from + n) to the cleaned text.
void cleaner_copy(text_cleaner *c, size_t from, size_t n) {
    memcpy(c->out + c->olen, c->text + from, n);
    if (c->map)
        for (size_t k = 0; k < n; k++) c->map[c->olen + k] = (int32_t)(from + k);
    c->olen += n;
}

// Writes one byte in place of the text's byte at the cleaner.
void cleaner_put(text_cleaner *c, char ch) {
    if (c->map) c->map[c->olen] = (int32_t)c->i;
    c->out[c->olen++] = ch;
}

// A space, unless the cleaned text ends with one (or, at its start, unless
// a leading space is asked for).
void cleaner_put_space(text_cleaner *c) {
    if (c->olen == 0 ? c->leading_space != 0 : c->out[c->olen - 1] != ' ') cleaner_put(c, ' ');
}

// The closing brace of a custom pronunciation.
void close_markup(text_cleaner *c) {
    c->in_pron = c->inside = false;
    c->word_count = 0;
    if (c->keep_markup) cleaner_put(c, '}');
}

// Writes the phoneme just read, which the model must know.
qx_status_t end_phoneme(text_cleaner *c) {
    if (c->phon_len == 0) return formatting_error();
    if (!phoneme_known(c->info, c->text + c->phon_start, c->phon_len)) {
        char *ph = (char *)mem_alloc(c->phon_len + 1);
        if (!ph) return tn_out_of_memory();
        memcpy(ph, c->text + c->phon_start, c->phon_len);
        ph[c->phon_len] = '\0';
        error_push(&ERR_TN_PHONEME, ph);
        mem_free(ph);
        return QX_STATUS_INVALID_ARGUMENT;
    }
    cleaner_copy(c, c->phon_start, c->phon_len);
    c->phon_len = 0;
    return QX_STATUS_SUCCESS;
}

// One byte of a pronunciation: phonemes end at a space, the closing brace
// or the end of the text.
qx_status_t clean_pronunciation_byte(text_cleaner *c) {
    const char ch = c->i < c->len ? c->text[c->i] : '\0';
    if (ch != '}' && ch != ' ' && ch != '\0') {
        if (ch == '{' || ch == '|') {
            if (c->keep_markup) cleaner_put(c, ch);
        } else {
            if (c->phon_len == 0) c->phon_start = c->i;
            c->phon_len++;
        }
        c->i++;
        return QX_STATUS_SUCCESS;
    }
    qx_status_t st = end_phoneme(c);
    if (st != QX_STATUS_SUCCESS) return st;
    if (ch == ' ') {
        cleaner_put_space(c);
    } else if (ch == '}') {
        close_markup(c);
    } else {
        c->done = true;
        return QX_STATUS_SUCCESS;
    }
    c->i++;
    return QX_STATUS_SUCCESS;
}

// A space or a markup character outside a pronunciation: a bar starts the
// pronunciation of a written word of at least two bytes (strict).
qx_status_t clean_markup_byte(text_cleaner *c, char ch) {
    if (ch == ' ') {
        cleaner_put_space(c);
    } else if (ch == '{') {
        c->inside = true;
        if (c->keep_markup) cleaner_put(c, ch);
    } else if (ch == '}') {
        if (!c->inside) return formatting_error();
        close_markup(c);
    } else {
        if (!c->inside) {
            if (!c->lenient) return formatting_error();
        } else {
            if (!c->lenient && c->word_count <= 1) return formatting_error();
            c->in_pron = true;
        }
        if (c->keep_markup) cleaner_put(c, ch);
    }
    c->i++;
    return QX_STATUS_SUCCESS;
}

// Only well-formed sequences pass: a truncated or malformed one is refused
// (strict) or skipped a byte at a time (lenient).
qx_status_t skip_malformed(text_cleaner *c) {
    if (!c->lenient) {
        error_push(&ERR_ARG_INVALID, "text");
        return QX_STATUS_INVALID_ARGUMENT;
    }
    c->i++;
    return QX_STATUS_SUCCESS;
}

// Keeps a character of n bytes that the language knows. One outside its
// inventory is kept in lenient mode outside markup: the cleaned text never
// loses what was said.
qx_status_t keep_character(text_cleaner *c, int n) {
    bool known = false;
    qx_status_t st = character_known(c->lang, c->text + c->i, n, &known);
    if (st != QX_STATUS_SUCCESS) return st;
    if (!known && (!c->lenient || c->inside)) {
        char ch[5] = {0};
        memcpy(ch, c->text + c->i, (size_t)n);
        error_push(&ERR_TN_CHARACTER, ch);
        return QX_STATUS_INVALID_ARGUMENT;
    }
    cleaner_copy(c, c->i, (size_t)n);
    c->i += (size_t)n;
    return QX_STATUS_SUCCESS;
}

// One character outside a pronunciation.
qx_status_t clean_character(text_cleaner *c) {
    const char ch = c->i < c->len ? c->text[c->i] : '\0';
    int n = 1;
    if ((unsigned char)ch < 0x80) {
        if (c->inside) c->word_count++;
        if (ch == '\0') {
            c->done = true;
            return QX_STATUS_SUCCESS;
        }
        if (ch == ' ' || ch == '{' || ch == '}' || ch == '|') return clean_markup_byte(c, ch);
    } else {
        n = utf8_char_len_strict(c->text + c->i);
        if (n == 0) return skip_malformed(c);
        if (c->inside) c->word_count += n;
    }
    return keep_character(c, n);
}

}  // namespace

// parse_custom_pronunciation; `map`, when given (room for the text's length),
// gets for each byte of the cleaned text the index of the text byte it came
// from.
static qx_status_t clean_text(uint32_t lang, const language_info *info, const char *text, int leading_space,
                              int keep_markup, char **out_cleaned, int32_t *map) {
    if (out_cleaned) *out_cleaned = nullptr;
    const size_t len = strlen(text);
    if (len == 0) return QX_STATUS_SUCCESS;
    text_cleaner c = {};
    c.lang = lang;
    c.info = info;
    c.text = text;
    c.len = len;
    c.leading_space = leading_space;
    c.keep_markup = keep_markup;
    c.lenient = out_cleaned != nullptr;
    c.map = map;
    c.out = (char *)mem_calloc(len + 1, 1);
    if (!c.out) return tn_out_of_memory();
    qx_status_t st = QX_STATUS_SUCCESS;
    while (st == QX_STATUS_SUCCESS && !c.done) st = c.in_pron ? clean_pronunciation_byte(&c) : clean_character(&c);
    if (st == QX_STATUS_SUCCESS && c.inside) st = formatting_error();
    if (st != QX_STATUS_SUCCESS || !c.lenient) {
        mem_free(c.out);
        return st;
    }
    c.out[c.olen] = '\0';
    *out_cleaned = c.out;
    return QX_STATUS_SUCCESS;
}

qx_status_t parse_custom_pronunciation(uint32_t lang, const language_info *info, const char *text, int leading_space,
                                       int keep_markup, char **out_cleaned) {
    return clean_text(lang, info, text, leading_space, keep_markup, out_cleaned, nullptr);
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

// Cleans the input of its markup (lenient) or checks it (strict). With
// positions and lenient, *map gets the input byte each cleaned byte came from.
static qx_status_t clean_for_tokens(tokenizer_state *s, const char *input, const int32_t *input_positions,
                                    int space_tokens, int lenient, char **cleaned, int32_t **map) {
    if (input_positions && lenient) {
        *map = (int32_t *)mem_alloc((strlen(input) + 1) * sizeof(int32_t));
        if (!*map) return tn_out_of_memory();
    }
    qx_status_t st = clean_text(s->language, s->info, input, space_tokens, 1, lenient ? cleaned : nullptr, *map);
    if (st != QX_STATUS_SUCCESS) {
        mem_free(*map);
        *map = nullptr;
        error_push_step(STEP_PARSE_CUSTOM_PRONUNCIATION);
    }
    return st;
}

enum boundary_kind { BOUNDARY_PLAIN, BOUNDARY_CUSTOM_START, BOUNDARY_CUSTOM_END };

// A text being cut into tokens: the bytes [start, pos) are the word so far.
struct token_scan {
    tokenizer_state *s;
    const char *text;
    size_t len;
    const int32_t *positions;  // NULL: none known
    char sep;
    int space_tokens, lenient, match_symbols, split_quotes;
    token_list *list;
    size_t start, pos;
    bool inside_custom;
    int32_t opens, closes, bars;
};

// The character at the scan's position, as the cut sees it.
struct scan_char {
    char c;
    bool at_end;
    int clen;  // its bytes (a matched symbol's bytes)
    boundary_kind kind;
    bool boundary, split, punct;
};

// Tokens appended after `from` (NULL: the whole list) take the position of
// the bytes [a, b).
static void place_tokens(const token_scan *sc, norm_token *from, size_t a, size_t b) {
    if (!sc->positions) return;
    const int32_t p = span_position(sc->positions, a, b);
    for (norm_token *t = from ? from->next : sc->list->head; t; t = t->next) t->word_position = p;
}

// A character outside custom markup: a separator, the end, or a symbol,
// quote or punctuation mark followed by a space or the end ends a word.
static qx_status_t read_plain_char(token_scan *sc, scan_char *ch) {
    const bool is_sep = !ch->at_end && ch->c == sc->sep;
    int symbol = 0, punct = 0;
    bool quote = false;
    if (!ch->at_end && !is_sep) {
        const char *at = sc->text + sc->pos;
        qx_status_t st;
        if (sc->match_symbols) {
            int32_t slen = 0;
            if ((st = match_symbol_prefix(sc->s->language, at, &symbol, &slen)) != QX_STATUS_SUCCESS) {
                error_push_step(STEP_SYMBOL_MATCH);
                return st;
            }
            if (symbol) ch->clen = slen;
        }
        if (sc->split_quotes) {
            const uint32_t cp = utf8_decode(at, utf8_char_len(at));
            quote = cp == '\'' || cp == 0x2018 || cp == 0x2019;
        }
        char buf[16] = {0};
        memcpy(buf, at, (size_t)(ch->clen < 15 ? ch->clen : 15));
        if ((st = is_punctuation(sc->s->language, buf, &punct)) != QX_STATUS_SUCCESS) {
            error_push_step(STEP_PUNCTUATION_TEST);
            return st;
        }
    }
    ch->split = symbol || quote || punct;
    ch->punct = punct != 0;
    ch->boundary = is_sep || ch->at_end ||
                   (ch->split && (sc->text[sc->pos + 1] == ' ' || sc->text[sc->pos + 1] == '\0'));
    if (!ch->boundary) sc->pos += (size_t)ch->clen;
    return QX_STATUS_SUCCESS;
}

// Reads the character at the scan's position: braces and bars are counted,
// and a character that ends no word is passed over.
static qx_status_t read_char(token_scan *sc, scan_char *ch) {
    ch->c = sc->text[sc->pos];
    ch->at_end = sc->pos == sc->len;
    ch->clen = ch->at_end ? 0 : utf8_char_len(sc->text + sc->pos);
    if (!ch->at_end && ch->clen == 0) {
        error_push_step(STEP_UTF8_LEAD_BYTE);
        return QX_STATUS_INVALID_ARGUMENT;
    }
    ch->kind = BOUNDARY_PLAIN;
    ch->boundary = ch->split = ch->punct = false;
    if (ch->c == '{' && !ch->at_end) {
        sc->opens++;
        if (sc->pos > sc->start) {
            ch->kind = BOUNDARY_CUSTOM_START;
            ch->boundary = true;
        } else {
            sc->inside_custom = true;
            sc->pos++;
        }
        return QX_STATUS_SUCCESS;
    }
    if (ch->c == '}' && !ch->at_end) {
        sc->closes++;
        sc->inside_custom = false;
        ch->kind = BOUNDARY_CUSTOM_END;
        ch->boundary = true;
        return QX_STATUS_SUCCESS;
    }
    if (ch->c == '|' && !ch->at_end) sc->bars++;
    if (sc->inside_custom && !ch->at_end && (unsigned char)ch->c < 0x80) {
        sc->pos++;
        return QX_STATUS_SUCCESS;
    }
    if (sc->inside_custom && ch->at_end && sc->pos > sc->start) {
        ch->kind = BOUNDARY_CUSTOM_START;
        ch->boundary = true;
        return QX_STATUS_SUCCESS;
    }
    return read_plain_char(sc, ch);
}

// The text before markup that starts inside a word is cut as plain text
// (lenient only); the markup starts a new word.
static qx_status_t cut_before_custom(token_scan *sc, bool at_end) {
    if (!sc->lenient) {
        error_push(&ERR_ARG_INVALID, "text");
        return QX_STATUS_INVALID_ARGUMENT;
    }
    norm_token *before = sc->list->tail;
    qx_status_t st = tokenize_span(sc->s, (int32_t)sc->start, (int32_t)sc->pos, sc->text, sc->sep, sc->space_tokens,
                                   sc->match_symbols, sc->list);
    if (st != QX_STATUS_SUCCESS) {
        error_push_step(STEP_TOKENIZE_BEFORE_CUSTOM);
        return st;
    }
    place_tokens(sc, before, sc->start, sc->pos);
    sc->start = sc->pos;
    if (at_end) sc->inside_custom = false;
    return QX_STATUS_SUCCESS;
}

// The custom-pronunciation token that ends at a closing brace; markup it
// cannot make is cut as plain text (lenient).
static qx_status_t cut_custom(token_scan *sc, int space_follow) {
    norm_token *before = sc->list->tail, *t = nullptr;
    qx_status_t st = token_new_in((int32_t)sc->start, (int32_t)sc->pos - 1, sc->text, (int32_t)sc->len, 0, 1,
                                  space_follow, &t);
    if (st == QX_STATUS_INVALID_ARGUMENT && sc->lenient) {
        st = tokenize_span(sc->s, (int32_t)sc->start, (int32_t)sc->pos, sc->text, sc->sep, sc->space_tokens,
                           sc->match_symbols, sc->list);
    } else if (st == QX_STATUS_SUCCESS) {
        token_list_push(sc->list, t);
    }
    if (st != QX_STATUS_SUCCESS) {
        error_push_step(STEP_NEW_TOKEN);
        return st;
    }
    place_tokens(sc, before, sc->start, sc->pos + 1);
    return QX_STATUS_SUCCESS;
}

// The word that ends at a boundary: a custom-pronunciation token, or the
// pieces of a plain word.
static qx_status_t cut_word(token_scan *sc, const scan_char *ch) {
    if (sc->pos <= sc->start) return QX_STATUS_SUCCESS;
    const int space_follow = sc->text[sc->pos] == ' ';
    int dash_follow = 0;
    if (!ch->at_end && is_dash_char((int32_t)sc->pos, sc->text, &dash_follow) != QX_STATUS_SUCCESS) {
        error_push_step(STEP_DASH_TEST);
        return QX_STATUS_INVALID_ARGUMENT;
    }
    if (ch->kind == BOUNDARY_CUSTOM_END) return cut_custom(sc, space_follow);
    return split_word(sc->s, sc->text + sc->start, sc->pos - sc->start,
                      sc->positions ? sc->positions + sc->start : nullptr, sc->match_symbols, sc->split_quotes,
                      space_follow, dash_follow, sc->list);
}

// The character that made the boundary: a separator becomes a space token
// (with space tokens) and a split character a token of its own; the next
// word starts after it.
static qx_status_t cut_boundary_char(token_scan *sc, const scan_char *ch) {
    const char *text = sc->text;
    const size_t pos = sc->pos;
    norm_token *before = sc->list->tail;
    if (sc->space_tokens && ch->c == sc->sep && ch->kind == BOUNDARY_PLAIN) {
        norm_token *t = nullptr;
        qx_status_t st =
            token_new_in((int32_t)pos, (int32_t)pos, text, (int32_t)sc->len, 0, 0, text[pos + 1] == ' ', &t);
        if (st != QX_STATUS_SUCCESS) {
            error_push_step(STEP_NEW_TOKEN);
            return st;
        }
        token_list_push(sc->list, t);
    } else if (ch->split && ch->kind == BOUNDARY_PLAIN) {
        norm_token *t = nullptr;
        qx_status_t st = token_new_in((int32_t)pos, (int32_t)pos + ch->clen - 1, text, (int32_t)sc->len, ch->punct, 0,
                                      text[pos + (size_t)ch->clen] == ' ', &t);
        if (st != QX_STATUS_SUCCESS) {
            error_push_step(STEP_NEW_TOKEN);
            return st;
        }
        if (text[pos + (size_t)ch->clen]) {
            int dash = 0;
            if (is_dash_char((int32_t)pos + ch->clen, text, &dash) == QX_STATUS_SUCCESS) t->dash_after = (uint8_t)dash;
        }
        token_list_push(sc->list, t);
    }
    const size_t next = pos + (size_t)(ch->clen > 0 ? ch->clen : 1);
    place_tokens(sc, before, pos, next);
    sc->pos = sc->start = next;
    return QX_STATUS_SUCCESS;
}

// Cuts the whole text into the scan's list; strict text must have its
// braces and bars in pairs.
static qx_status_t cut_tokens(token_scan *sc) {
    while (sc->pos <= sc->len) {
        scan_char ch;
        qx_status_t st = read_char(sc, &ch);
        if (st != QX_STATUS_SUCCESS) return st;
        if (!ch.boundary) continue;
        if (ch.kind == BOUNDARY_CUSTOM_START) {
            if ((st = cut_before_custom(sc, ch.at_end)) != QX_STATUS_SUCCESS) return st;
            continue;
        }
        if ((st = cut_word(sc, &ch)) != QX_STATUS_SUCCESS) return st;
        if (ch.at_end) break;
        if ((st = cut_boundary_char(sc, &ch)) != QX_STATUS_SUCCESS) return st;
    }
    if (!sc->lenient && (sc->opens != sc->closes || sc->closes != sc->bars)) {
        error_push(&ERR_TN_PRONUNCIATION);
        return QX_STATUS_INVALID_ARGUMENT;
    }
    return QX_STATUS_SUCCESS;
}

// The tokens of a cleaned text that is not empty (*out NULL: none).
static qx_status_t tokens_of(tokenizer_state *s, const char *text, const int32_t *positions, char sep,
                             int space_tokens, int lenient, int match_symbols, int split_quotes, token_list **out) {
    token_list *list = nullptr;
    if (token_list_new(&list) != QX_STATUS_SUCCESS) {
        error_push_step(STEP_BUILD_TOKEN_LIST);
        return QX_STATUS_OUT_OF_MEMORY;
    }
    token_scan sc = {s,    text, strlen(text), positions, sep,   space_tokens, lenient, match_symbols,
                     split_quotes, list, 0,    0,         false, 0,            0,       0};
    qx_status_t st = cut_tokens(&sc);
    if (st != QX_STATUS_SUCCESS || list->count == 0) {
        token_list_free(list);
        return st;
    }
    *out = list;
    return QX_STATUS_SUCCESS;
}

// tokenize_text over a text whose bytes come from the fed words given by
// `input_positions` (one per byte; NULL: none): each token gets the position
// of the last fed word its bytes came from.
static qx_status_t tokenize_text_at(tokenizer_state *s, const char *input, const int32_t *input_positions, char sep,
                                    tokenize_options options, token_list **out) {
    const int space_tokens = options.space_tokens, lenient = options.lenient;
    const int match_symbols = options.match_symbols, split_quotes = options.split_quotes;
    *out = nullptr;
    char *cleaned = nullptr;
    int32_t *map = nullptr;
    qx_status_t st = clean_for_tokens(s, input, input_positions, space_tokens, lenient, &cleaned, &map);
    if (st != QX_STATUS_SUCCESS) return st;
    const char *text = lenient ? cleaned : input;
    if (text && text[0]) {
        // The positions of the cleaned text's bytes, in place of the map.
        if (map)
            for (size_t k = 0, n = strlen(text); k < n; k++) map[k] = input_positions[map[k]];
        st = tokens_of(s, text, map ? map : input_positions, sep, space_tokens, lenient, match_symbols, split_quotes,
                       out);
    }
    mem_free(map);
    mem_free(cleaned);
    return st;
}

qx_status_t tokenize_text(tokenizer_state *s, const char *input, char sep, tokenize_options options, token_list **out) {
    return tokenize_text_at(s, input, nullptr, sep, options, out);
}

qx_status_t tokenize_text_placed(tokenizer_state *s, const char *text, const int32_t *positions, char sep,
                                 tokenize_options options, token_list **out) {
    return tokenize_text_at(s, text, positions, sep, options, out);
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
    st = tokenize_text(
        s, clean, sep,
        tokenize_options{}.with_space_tokens(space_tokens).with_lenient(true).with_match_symbols(match_symbols), &sub);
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
// *plain false for any other text. A failed lookup (out of memory) is a
// failure, not an answer.
static qx_status_t plain_words(const tokenizer_state *s, const char *text, qx_vector<text_span> *words,
                               bool *plain) {
    *plain = false;
    words->clear();
    if (!text[0]) return QX_STATUS_SUCCESS;
    const char *word = text;
    for (const char *p = text;; ) {
        const unsigned char u = (unsigned char)*p;
        if (u == ' ' || u == '\0') {
            if (p == word) return QX_STATUS_SUCCESS;  // a blank at the start, at the end or after another
            words->push_back({word, (size_t)(p - word)});
            if (u == '\0') {
                *plain = true;
                return QX_STATUS_SUCCESS;
            }
            word = ++p;
            continue;
        }
        if (u == '{' || u == '}' || u == '|') return QX_STATUS_SUCCESS;
        const int n = u < 0x80 ? 1 : utf8_char_len_strict(p);
        if (n == 0) return QX_STATUS_SUCCESS;
        char ch[16] = {0};
        memcpy(ch, p, (size_t)n);
        int punct = 0;
        const qx_status_t st = is_punctuation(s->language, ch, &punct);
        if (st != QX_STATUS_SUCCESS || punct) return st;
        p += n;
    }
}

qx_status_t retokenize_output(tokenizer_state *s, token_list *list, token_list **out) {
    *out = nullptr;
    token_list *result = nullptr;
    if (token_list_new(&result) != QX_STATUS_SUCCESS) return QX_STATUS_OUT_OF_MEMORY;
    qx_vector<text_span> words;
    for (norm_token *t = list->head, *next = nullptr; t; t = next) {
        next = t->next;
        const bool keep = t->join_state == JOIN_CUSTOM || strcmp(t->text, " ") == 0 || !t->rendered;
        // Plain rendered words are cut here as the tokenizer would cut them.
        bool plain = false;
        qx_status_t st = keep ? QX_STATUS_SUCCESS
                              : tn_catch_out_of_memory([&] { return plain_words(s, t->rendered, &words, &plain); });
        if (st != QX_STATUS_SUCCESS) {
            token_list_free(result);
            return st;
        }
        token_list *parts = nullptr;
        if (!keep && !plain) {
            const tokenize_options options = tokenize_options{}.with_space_tokens(true).with_lenient(true);
            st = tokenize_text(s, t->rendered, ' ', options, &parts);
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
                token_clear_rule_marks(t);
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
    return tokenize_text(s, text, ' ', tokenize_options{}, out);
}

const tokenizer_ops TOKENIZER_OPS = {tokenize_text, retokenize_output, word_separator, tokenizer_destroy,
                                     tokenize_words};

qx_status_t segmenter_feed(void *state, const char *text, char sep, int space_tokens, int lenient, int match_symbols,
                           token_list **out) {
    auto *g = (generic_segmenter_state *)state;
    return tokenize_text(
        g->tokenizer, text, sep,
        tokenize_options{}.with_space_tokens(space_tokens).with_lenient(lenient).with_match_symbols(match_symbols),
        out);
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
    const tokenize_options options = tokenize_options{}
                                         .with_space_tokens(space_tokens)
                                         .with_lenient(lenient)
                                         .with_match_symbols(match_symbols)
                                         .with_split_quotes(true);
    qx_status_t st = tokenize_text_at(g->tokenizer, joined, positions, sep, options, out);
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

constexpr segmenter_ops GENERIC_SEGMENTER_OPS = segmenter_ops{}
    .with_feed(segmenter_feed)
    .with_resegment(segmenter_resegment)
    .with_flush(segmenter_flush)
    .with_destroy(segmenter_destroy)
    .with_state_size(sizeof(generic_segmenter_state))
    .with_feed_word(nullptr)
    .with_reset(nullptr)
    .with_copy_kept(nullptr);

