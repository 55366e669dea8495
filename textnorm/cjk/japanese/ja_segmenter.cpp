// The Japanese input segmenter: buffers text until a run of one script is
// complete, cuts it into words with the word analyser, and keeps the last
// words back so the next text can re-cut them.
#include <string.h>

#include <algorithm>

#include "base/containers.h"
#include "base/errors.h"
#include "base/memory.h"
#include "textnorm/chars.h"
#include "textnorm/cjk/japanese/ja_word_analyser.h"
#include "textnorm/cjk/japanese/japanese.h"

namespace {

// The most bytes of kept words a new text is cut together with.
const size_t JA_RECUT_LIMIT = 256;

enum script { SCRIPT_OTHER, SCRIPT_HIRAGANA, SCRIPT_KATAKANA, SCRIPT_IDEOGRAPH };

script script_of(uint32_t cp) {
    if (cp >= 0x30A0 && cp <= 0x30FF) return SCRIPT_KATAKANA;
    if (cp >= 0x3040 && cp <= 0x309F) return SCRIPT_HIRAGANA;
    if (cp >= 0x4E00 && cp <= 0x9FFF) return SCRIPT_IDEOGRAPH;
    return SCRIPT_OTHER;
}

qx_status_t invalid_text() {
    error_push(&ERR_ARG_INVALID, "text");
    return QX_STATUS_INVALID_ARGUMENT;
}

// The words of a text from the word analyser, opened on first use.
qx_status_t parse_words(ja_segmenter_state *s, const char *text, const ja_morpheme **words, int32_t *count) {
    if (!s->word_analyser) {
        ja_word_analyser *a = nullptr;
        qx_status_t st = ja_word_analyser_open(&a);
        if (st != QX_STATUS_SUCCESS) {
            error_push(&ERR_NO_TEXT_311);
            error_push_step(STEP_JA_MORPHEMES);
            return st;
        }
        s->word_analyser = a;
    }
    qx_status_t st = ja_word_analyser_parse((ja_word_analyser *)s->word_analyser, text, words, count);
    if (st != QX_STATUS_SUCCESS) {
        error_push(&ERR_NO_TEXT_311);
        error_push_step(STEP_JA_MORPHEMES);
    }
    return st;
}

// The non-space token before t (NULL: none).
norm_token *word_before(norm_token *t) {
    norm_token *p = t ? t->prev : nullptr;
    while (p && token_is_blank(p)) p = p->prev;
    return p;
}

// The first token of the fed word of token t (t when its fed word is not
// known).
norm_token *fed_word_start(norm_token *t) {
    for (norm_token *p = word_before(t); p && t->word_position >= 0 && p->word_position == t->word_position;
         p = word_before(t))
        t = p;
    return t;
}

// The kept token that the next text is cut together with: the last word but
// one (spaces not counted), or the first token when there is none. What goes
// out before it ends with a fed word: a fed word's tokens go out together, so
// the output words match the fed words.
norm_token *context_token(token_list *kept) {
    if (!kept || !kept->head) return nullptr;
    norm_token *last = kept->tail;
    while (last && token_is_blank(last)) last = last->prev;
    norm_token *context = word_before(last);
    return context ? fed_word_start(context) : kept->head;
}

// Whether a blank lies between fed words, not inside one (a fed word may hold
// blanks): the tokens of a fed word go out together, or the words after its
// first part would find their fed word taken.
bool ends_fed_word(norm_token *blank) {
    const norm_token *before = word_before(blank), *after = blank->next;
    while (after && token_is_blank(after)) after = after->next;
    int32_t last = blank->word_position;
    if (before && before->word_position > last) last = before->word_position;
    return last < 0 || !after || after->word_position < 0 || after->word_position != last;
}

// Moves the tokens of `from` into `*into` (made when NULL).
void append_list(token_list **into, token_list *from) {
    if (!from) return;
    if (!*into) {
        *into = from;
        return;
    }
    token_list_move_all(*into, from);
    token_list_free(from);
}

// The kanji numerals: 〇 and 零, the digits 一 to 九 (at 2 to 10), then the
// multipliers 十, 百 and 千 (at 11 to 13) and the group words 万, 億 and 兆.
const char *const NUMERALS[] = {"〇", "零", "一", "二", "三", "四", "五", "六", "七", "八",
                                "九", "十", "百", "千", "万", "億", "兆"};
const int FIRST_DIGIT = 2, FIRST_MULTIPLIER = 11, FIRST_GROUP = 14;

// The kanji numeral at byte `at` of `text` (`length` bytes): its index in
// NUMERALS, or -1.
int numeral_at(const char *text, size_t length, size_t at) {
    if (length - at < 3) return -1;
    for (int k = 0; k < (int)(sizeof NUMERALS / sizeof *NUMERALS); k++)
        if (text[at] == NUMERALS[k][0] && memcmp(text + at, NUMERALS[k], 3) == 0) return k;
    return -1;
}

// The bytes of the kanji numerals that `text` starts with.
size_t numeral_prefix(const char *text, size_t length) {
    size_t at = 0;
    while (at < length && numeral_at(text, length, at) >= 0) at += 3;
    return at;
}

// Whether a token's text is kanji numerals only.
bool all_numerals(const norm_token *t) {
    const size_t n = strlen(t->text);
    return n > 0 && numeral_prefix(t->text, n) == n;
}

// Whether a token is kanji numerals ending in 万, 億 or 兆 (most tokens are
// passed over on their last character).
bool ends_in_group(const norm_token *t) {
    const size_t n = strlen(t->text);
    return n >= 3 && numeral_at(t->text, n, n - 3) >= FIRST_GROUP && numeral_prefix(t->text, n) == n;
}

// Whether the word after token t starts with 一: the next token's, or when
// t is the last word, the text to come (`next`; NULL: not known yet, and it
// may). With blanks between the words (`blanks`) a 一 in t's own fed word is
// the last digit of the number said, not such a word (二万一 一部分).
bool one_after(const norm_token *t, const char *next, bool blanks) {
    const norm_token *word = t->next;
    while (word && token_is_blank(word)) word = word->next;
    if (word)
        return strncmp(word->text, "一", 3) == 0 && !(blanks && word->word_position == t->word_position);
    return !next || strncmp(next + strspn(next, " "), "一", 3) == 0;
}

// The first token of the fed word before the kanji numerals ending in token
// t (of the numerals' own when none is before them): the analyser cuts 万一
// (in case) as a word where the text starts with it, not after 3 or 二. A
// word there right after other kanji numerals goes back to their start
// (二万 一部分 五万: 二): the analyser cuts a word by the numerals before it
// (三十一一気: 一 気, but 一気 where the text starts with it).
norm_token *number_start(norm_token *t) {
    for (;;) {
        while (word_before(t) && all_numerals(word_before(t))) t = word_before(t);
        norm_token *before = word_before(t) ? fed_word_start(word_before(t)) : nullptr;
        if (!before) return fed_word_start(t);
        norm_token *numerals = word_before(before);
        if (!numerals || !all_numerals(numerals)) return before;
        t = numerals;
    }
}

// The analyser cuts a 一 said right after 万, 億 or 兆 now as the number's
// last digit (二万一部分: 二 万 一 部分), now as the start of a word (二万一緒:
// 二 万 一緒), by the number before it and the words after it. So that spoken
// text fed in parts is cut as the whole text is, such a number is kept and
// cut again with the next text until the 一 is more than two fed words before
// the context of the next cut (without blanks between the words) or the last
// blank (with them). The start of kanji numerals ending in 万, 億 or 兆, from
// three fed words before `context` on, that a 一 follows (one_after; `next`:
// the text to come; `blanks`: blanks between the words) (number_start), or
// NULL when there are none.
norm_token *number_before_one(norm_token *context, const char *next, bool blanks) {
    norm_token *from = context;
    for (int k = 0; k < 3 && word_before(from); k++) from = fed_word_start(word_before(from));
    for (norm_token *t = from; t; t = t->next)
        if (!token_is_blank(t) && ends_in_group(t) && one_after(t, next, blanks)) return number_start(t);
    return nullptr;
}

// The token the next text (`next`; NULL: not known yet) is cut together
// with, without blanks between the words: the context token, or (spoken
// text) the start of a number before a 一 near it when that comes first.
norm_token *recut_context(const ja_segmenter_state *s, token_list *kept, const char *next) {
    norm_token *context = context_token(kept);
    norm_token *number = context && s->keep_forms ? number_before_one(context, next, false) : nullptr;
    for (norm_token *t = number; t; t = t->next)
        if (t == context) return number;
    return context;
}

// A word of two to sixteen kanji numerals and nothing else (a longer run is
// no number the rules could read).
bool is_numeral_run(const qx_string &word) {
    return word.size() > 3 && word.size() <= 16 * 3 && numeral_prefix(word.data(), word.size()) == word.size();
}

// A text of one or more 〇 (U+3007) and nothing else.
bool is_zero_run(const char *text, size_t length) {
    if (length == 0 || length % 3 != 0) return false;
    for (size_t at = 0; at < length; at += 3)
        if (strncmp(text + at, "\xE3\x80\x87", 3) != 0) return false;
    return true;
}

// The name of a month, 一月 to 十二月: its numerals and 月.
bool is_month_name(const qx_string &word) {
    static const char *const MONTHS[] = {"一月", "二月", "三月", "四月", "五月",   "六月",
                                         "七月", "八月", "九月", "十月", "十一月", "十二月"};
    // A name is two or three characters ending in 月 (last byte 88): most
    // words are passed over on their length and last byte.
    if ((word.size() != 6 && word.size() != 9) || word.back() != '\x88') return false;
    for (const char *m : MONTHS)
        if (word == m) return true;
    return false;
}

// Words of a text cut where the script changes, for a machine without the
// word analyser: runs of hiragana, of katakana, of ideographs and of other
// characters, blanks between them skipped, a Japanese punctuation mark
// alone; each an unknown word of its script's character type.
void cut_by_script(const char *text, qx_vector<ja_morpheme> *out) {
    const size_t length = strlen(text);
    int kind = -1;  // of the open run: 2 ideographs, 6 hiragana, 7 katakana, 0 other
    size_t start = 0;
    auto close = [&](size_t end) {
        if (kind >= 0 && end > start) out->push_back({(int32_t)start, (int32_t)(end - start), kind, 1, ""});
        kind = -1;
    };
    for (size_t at = 0; at < length;) {
        const int n = utf8_char_len(text + at) > 0 ? utf8_char_len(text + at) : 1;
        const qx_string ch(text + at, (size_t)n);
        int k = 0;
        if (n == 3) {
            const script sc = script_of(utf8_decode(text + at, n));
            k = sc == SCRIPT_IDEOGRAPH ? 2 : sc == SCRIPT_HIRAGANA ? 6 : sc == SCRIPT_KATAKANA ? 7 : 0;
        }
        int punctuation = 0;
        if (k == 0 && is_punctuation(LANG_JA, ch.c_str(), &punctuation) != QX_STATUS_SUCCESS) punctuation = 0;
        if (ch == " " || ch == "\t" || ch == "\n" || ch == "\r") {
            close(at);
        } else if (punctuation && n == 3) {
            close(at);
            out->push_back({(int32_t)at, n, 0, 1, ""});
        } else if (k != kind) {
            close(at);
            kind = k;
            start = at;
        }
        at += (size_t)n;
    }
    close(length);
}

// A space token at the end of `made` (none after another one), placed at
// `position`; the token before it is followed by a space.
qx_status_t push_space(token_list *made, int32_t position) {
    if (made->tail && token_is_blank(made->tail)) return QX_STATUS_SUCCESS;
    qx_status_t st = token_list_append_space(made);
    if (st != QX_STATUS_SUCCESS) {
        error_push_step(STEP_APPEND_SPACE_TOKEN);
        return st;
    }
    made->tail->word_position = position;
    if (made->tail->prev) made->tail->prev->space_after = 1;
    return QX_STATUS_SUCCESS;
}

// The tokens from `first` on, each run between two blanks made the pieces
// of one word: they share its text as their source and count as its pieces,
// so its readings are joined as a fed word's are.
qx_status_t mark_words(norm_token *first) {
    for (norm_token *t = first; t;) {
        if (token_is_blank(t)) {
            t = t->next;
            continue;
        }
        norm_token *end = t;
        qx_string word;
        int32_t n = 0;
        const qx_status_t st = tn_catch_out_of_memory([&] {
            for (; end && !token_is_blank(end); end = end->next, n++) word += end->text;
            return QX_STATUS_SUCCESS;
        });
        if (st != QX_STATUS_SUCCESS) return st;
        if (n > 1) {
            char *source = tn_text_new(word.c_str(), word.size());
            if (!source) return tn_out_of_memory();
            int32_t i = 0;
            for (norm_token *p = t; p != end; p = p->next, i++) {
                tn_text_release(p->source_text);
                p->source_text = tn_text_share(source);
                p->piece_index = i;
                p->pieces_after = n - 1 - i;
            }
            tn_text_release(source);
        }
        t = end;
    }
    return QX_STATUS_SUCCESS;
}

// Drops the kept tokens already handed out that lie before `until` (NULL:
// all of them).
void drop_handed_out(ja_segmenter_state *s, const norm_token *until) {
    while (s->kept_out > 0 && s->kept_tokens && s->kept_tokens->head && s->kept_tokens->head != until) {
        norm_token *t = s->kept_tokens->head;
        token_list_unlink(s->kept_tokens, t);
        token_free(t);
        s->kept_out--;
    }
}

// A text being cut into words: the work text (cleaned, ideographic spaces
// made plain), the fed word of each of its bytes, and the tokens made.
struct japanese_cut {
    ja_segmenter_state *s;
    int space_tokens, lenient;
    bool blanks;  // blanks of the text are text
    qx_string work;
    qx_vector<int32_t> work_at;
    size_t covered;         // bytes of the work text already turned into tokens
    size_t handed_out_end;  // bytes of it already handed out
    token_list *made;
};

// Joins the kept tokens from the context on (taken from the kept list) and
// the new text; *handed_out gets the joined bytes already handed out.
void join_with_kept(ja_segmenter_state *s, norm_token *context, const char *text, const int32_t *positions,
                    qx_string *joined, qx_vector<int32_t> *at_word, size_t *handed_out) {
    *handed_out = 0;
    // Spoken text without blanks between the words: after a number that a 一
    // follows or may follow (number_before_one), the blanks a piece starts
    // with are left out, as they are when they come while the number is
    // still pending: the analyser cuts the two as it does the whole text.
    size_t skip = 0;
    if (s->keep_forms && !s->blank_words && context && s->kept_tokens &&
        number_before_one(s->kept_tokens->tail, text, false))
        skip = strspn(text, " ");
    if (context && s->kept_tokens) {
        norm_token *t = context;
        for (int32_t k = 0; t; k++) {
            norm_token *next = t->next;
            if (token_is_blank(t)) {
                // Blanks of the text are text; a space after every word is not.
                if (s->text_blanks) *joined += ' ';
            } else if (t->pronunciation) {
                *joined += qx_string("{") + t->text + "|" + t->pronunciation + "}";
            } else {
                *joined += t->text;
            }
            at_word->resize(joined->size(), t->word_position);
            if (k < s->kept_out) *handed_out = joined->size();
            token_list_unlink(s->kept_tokens, t);
            token_free(t);
            t = next;
        }
    }
    s->kept_out = 0;
    const size_t text_length = strlen(text);
    *joined += text + skip;
    for (size_t k = skip; k < text_length; k++) at_word->push_back(positions ? positions[k] : -1);
}

// The work text of the joined text: cleaned of markup (lenient), with
// ideographic spaces as plain ones.
qx_status_t make_work_text(japanese_cut *c, const qx_string &joined, const qx_vector<int32_t> &at_word,
                           size_t handed_out) {
    char *cleaned = nullptr;
    qx_vector<int32_t> map(joined.size() + 1, 0);
    qx_status_t st = clean_text_mapped(c->s->tokenizer->language, c->s->tokenizer->info, joined.c_str(),
                                       c->space_tokens, 1, c->lenient ? &cleaned : nullptr, map.data());
    if (st != QX_STATUS_SUCCESS) {
        error_push_step(STEP_PARSE_CUSTOM_PRONUNCIATION);
        error_push_step(STEP_JA_MORPHEMES);
        return st;
    }
    const bool lenient = c->lenient != 0;
    const qx_string cleaned_text = lenient ? qx_string_taken(cleaned) : joined;
    qx_vector<int32_t> cleaned_at(cleaned_text.size());
    for (size_t k = 0; k < cleaned_text.size(); k++) cleaned_at[k] = at_word[lenient ? (size_t)map[k] : k];
    c->covered = 0;
    for (size_t k = 0; k < cleaned_text.size();) {
        if ((lenient ? (size_t)map[k] : k) < handed_out) c->covered = c->work.size() + 1;
        if (cleaned_text[k] == '\xE3' && cleaned_text.compare(k, 3, "\xE3\x80\x80") == 0) {
            c->work += ' ';
            c->work_at.push_back(cleaned_at[k]);
            k += 3;
        } else {
            c->work += cleaned_text[k];
            c->work_at.push_back(cleaned_at[k]);
            k++;
        }
    }
    c->handed_out_end = c->covered;
    return QX_STATUS_SUCCESS;
}

// Appends a word token: a space after every word (space_tokens, without
// text blanks), or as the text has them.
qx_status_t push_word(japanese_cut *c, norm_token *t) {
    if (c->space_tokens && !c->blanks) t->space_after = 1;
    token_list_push(c->made, t);
    if (!c->space_tokens || c->blanks) return QX_STATUS_SUCCESS;
    qx_status_t r = token_list_append_space(c->made);
    if (r != QX_STATUS_SUCCESS) error_push_step(STEP_APPEND_SPACE_TOKEN);
    return r;
}

// Cuts the work bytes [from, from + length) as written text.
qx_status_t cut_written(japanese_cut *c, size_t from, size_t length) {
    const qx_string text(c->work.c_str() + from, length);
    token_list *cut = nullptr;
    qx_status_t r =
        tokenize_text_placed(c->s->tokenizer, text.c_str(), c->work_at.data() + from, ' ',
                             tokenize_options{}.with_space_tokens(c->space_tokens).with_lenient(c->lenient), &cut);
    if (r != QX_STATUS_SUCCESS) {
        error_push_step(STEP_TOKENIZE_TEXT);
        return r;
    }
    append_list(&c->made, cut);
    return QX_STATUS_SUCCESS;
}

// Text the analyser passed over between words: blanks become a space token,
// anything else is cut as written text. Without text blanks it is dropped.
qx_status_t push_gap(japanese_cut *c, size_t from, size_t to) {
    if (!c->blanks || from >= to) return QX_STATUS_SUCCESS;
    const qx_string gap(c->work.c_str() + from, to - from);
    if (gap.find_first_not_of(" \t\r\n") == qx_string::npos) {
        if (c->space_tokens && gap.find(' ') != qx_string::npos)
            return push_space(c->made, span_position(c->work_at.data(), from, to));
        return QX_STATUS_SUCCESS;
    }
    return cut_written(c, from, to - from);
}

// The words of the work bytes [from, to) from the analyser. Without the
// analyser the pipeline's text is cut where the script changes: cruder
// words, but nothing is refused (and the analyser's failure leaves no
// record).
qx_status_t words_of_segment(japanese_cut *c, size_t from, size_t to, qx_vector<ja_morpheme> *words) {
    const qx_string part(c->work.c_str() + from, to - from);
    const ja_morpheme *parsed = nullptr;
    int32_t parsed_count = 0;
    error_mark before;
    if (c->blanks && !c->s->word_analyser) error_stack_prepare(&before);
    qx_status_t st = parse_words(c->s, part.c_str(), &parsed, &parsed_count);
    // Out of memory is a failure, whether or not the analyser is there.
    if (st != QX_STATUS_SUCCESS && st != QX_STATUS_OUT_OF_MEMORY && c->blanks && !c->s->word_analyser) {
        error_stack_abort(&before);
        cut_by_script(part.c_str(), words);
        st = QX_STATUS_SUCCESS;
    } else {
        words->assign(parsed, parsed + parsed_count);
    }
    if (st != QX_STATUS_SUCCESS) return st;
    for (ja_morpheme &w : *words)
        if (w.offset >= 0) w.offset += (int32_t)from;
    return QX_STATUS_SUCCESS;
}

// Latin letters, digits and signs from word i (at [offset, end)) up to the
// next Japanese word are cut as written text; *last gets the last word of
// the stretch.
qx_status_t cut_written_stretch(japanese_cut *c, const qx_vector<ja_morpheme> &m, int32_t i, size_t offset,
                                size_t end, int32_t *last) {
    const char *base = c->work.c_str();
    const int32_t count = (int32_t)m.size();
    int32_t j = i + 1;
    for (; j < count && m[j].status <= 1 && m[j].offset >= 0; j++) {
        int k2 = 0, i2 = 0;
        if (has_kana_or_cjk(base + m[j].offset, m[j].length, &k2, &i2) != QX_STATUS_SUCCESS || k2 || i2 ||
            is_zero_run(base + m[j].offset, (size_t)m[j].length))
            break;
        end = (size_t)(m[j].offset + m[j].length);
    }
    qx_status_t st = cut_written(c, offset, end - offset);
    if (st != QX_STATUS_SUCCESS) return st;
    if (c->space_tokens && !c->blanks && (st = token_list_append_space(c->made)) != QX_STATUS_SUCCESS) return st;
    c->covered = end;
    // The words of the stretch lie before `end`: the next word to look at is
    // the one that ended it (a long stretch is walked once, not twice).
    *last = j - 1;
    return QX_STATUS_SUCCESS;
}

// The reading of a word from the analyser: its ninth feature, or the text
// when it has none.
qx_string reading_of(const char *features, const qx_string &text) {
    const char *f = features;
    for (int field = 0; f && field < 8; field++) {
        f = strchr(f, ',');
        if (f) f++;
    }
    qx_string r = f ? qx_string(f, strcspn(f, ",")) : text;
    if (r.empty() || r == "*") r = text;
    return r;
}

// The tokens of a Japanese word at the work bytes [offset, offset + length):
// one, or one per character for numerals, but for the last `tail` bytes,
// which are one token.
qx_status_t push_word_pieces(japanese_cut *c, const ja_morpheme &w, size_t offset, size_t length, int punctuation,
                             bool reading, bool numerals, size_t tail) {
    const char *surface = c->work.c_str() + offset;
    for (size_t from = 0; from < length;) {
        const size_t n = !numerals ? length : from + tail == length ? tail : (size_t)utf8_char_len(surface + from);
        const qx_string text(surface + from, n);
        const qx_string r = reading ? reading_of(numerals ? nullptr : w.features, text) : qx_string();
        char *piece = mem_strdup(text.c_str());
        char *source = mem_strdup(text.c_str());
        norm_token *t = nullptr;
        if (!piece || !source) {
            mem_free(piece);
            mem_free(source);
            return tn_out_of_memory();
        }
        qx_status_t st = token_new_piece(piece, source, punctuation, c->space_tokens && !c->blanks, 0, 0, &t);
        if (st != QX_STATUS_SUCCESS) {
            error_push_step(STEP_NEW_TOKEN_PIECE);
            return st;
        }
        t->word_position = span_position(c->work_at.data(), offset + from, offset + from + n);
        if (reading) {
            t->token_class = CLASS_WORD;
            t->second_rendered = mem_strdup(r.c_str());
            if (!t->second_rendered) {
                token_free(t);
                return tn_out_of_memory();
            }
        }
        if ((st = push_word(c, t)) != QX_STATUS_SUCCESS) return st;
        from += n;
    }
    return QX_STATUS_SUCCESS;
}

// The kanji numeral 一 at p.
bool is_one(const char *p) { return memcmp(p, "一", 3) == 0; }

// Spoken text: the analyser cuts 一番 (first), 一部 (a part) and 一時 (once)
// after 万, 億 or 兆 now whole (二億一番), now in two (億一番です), where the
// 一 would go on the number. Whether word i, kanji numerals that end in 一,
// ends in such a 一: 番, 部 or 時 is the next word, right after it, and 万, 億
// or 兆 comes right before the 一. Out of line: few words get this far.
__attribute__((noinline)) bool one_goes_with_next(const japanese_cut *c, const qx_vector<ja_morpheme> &m, int32_t i) {
    const char *work = c->work.c_str();
    const size_t offset = (size_t)m[i].offset, length = (size_t)m[i].length;
    if (!c->s->keep_forms || i + 1 >= (int32_t)m.size()) return false;
    const ja_morpheme &next = m[i + 1];
    if (next.status > 1 || next.offset != (int32_t)(offset + length) || next.length != 3) return false;
    const char *after = work + next.offset;
    if (memcmp(after, "番", 3) != 0 && memcmp(after, "部", 3) != 0 && memcmp(after, "時", 3) != 0) return false;
    if (numeral_prefix(work + offset, length) != length) return false;
    // The numeral before the 一: in the word, or last in the word before it
    // (blanks between), a word of numerals alone.
    if (length > 3) return numeral_at(work, offset + length, offset + length - 6) >= FIRST_GROUP;
    if (i == 0) return false;
    const ja_morpheme &before = m[i - 1];
    if (before.status > 1 || before.offset < 0) return false;
    const size_t end = (size_t)(before.offset + before.length);
    if (end > offset || strspn(work + end, " \t\r\n") < offset - end ||
        numeral_prefix(work + before.offset, (size_t)before.length) != (size_t)before.length)
        return false;
    return numeral_at(work, end, end - 3) >= FIRST_GROUP;
}

// Cuts word i of the analyser's words (*i: the last word it took).
qx_status_t cut_analysed_word(japanese_cut *c, const qx_vector<ja_morpheme> &m, int32_t *i) {
    const ja_morpheme &w = m[*i];
    if (w.status > 1 || w.offset < 0) return QX_STATUS_SUCCESS;
    size_t offset = (size_t)w.offset, length = (size_t)w.length;
    // A word reaching past the text handed out keeps the rest.
    if (offset < c->covered && offset + length > c->covered && c->covered == c->handed_out_end) {
        length -= c->covered - offset;
        offset = c->covered;
    }
    if (offset < c->covered || length == 0) return QX_STATUS_SUCCESS;
    qx_status_t st;
    if ((st = push_gap(c, c->covered, offset)) != QX_STATUS_SUCCESS) return st;
    c->covered = offset;
    const char *surface = c->work.c_str() + offset;
    if (surface[0] == '|' || surface[0] == '}') {
        error_push(&ERR_ARG_INVALID, "text");
        error_push_step(STEP_JA_MORPHEMES);
        return QX_STATUS_INVALID_ARGUMENT;
    }
    const qx_string word(surface, length);
    int punctuation = 0;
    if (utf8_char_len(surface) == (int)length && (st = is_punctuation(LANG_JA, word.c_str(), &punctuation))) {
        error_push_step(STEP_PUNCTUATION_TEST);
        return st;
    }
    int kana = 0, ideograph = 0;
    if ((st = has_kana_or_cjk(surface, (int32_t)length, &kana, &ideograph)) != QX_STATUS_SUCCESS) {
        error_push_step(STEP_KANA_OR_CJK_TEST);
        return st;
    }
    const int32_t type = w.char_type;
    // 〇 among numerals (二〇〇〇) is a numeral, not written text; its class
    // is left to the rules (alone it may be a sign).
    const bool zeros = is_zero_run(surface, length);
    const bool reading =
        !zeros && (((type == 2 || type == 8) && w.status == 0) || type == 6 || type == 7 || kana || ideograph);
    if (!kana && !ideograph && !zeros) return cut_written_stretch(c, m, *i, offset, offset + length, i);
    // A word of a few kanji numerals alone (三百, 万万), and the name of a
    // month (三月), is one token per character, as the numerals are when said
    // one at a time: the number rules read them.
    const bool numerals = zeros || is_numeral_run(word) || is_month_name(word);
    // Kanji numerals whose 一 makes one word with the word after them (above):
    // the numerals before the 一 one token each, the 一 and that word one.
    const bool one_word = type == 8 && length >= 3 && is_one(surface + length - 3) && one_goes_with_next(c, m, *i);
    if (one_word) length += 3;
    if ((st = push_word_pieces(c, w, offset, length, punctuation, reading, numerals || one_word, one_word ? 6 : 0)) !=
        QX_STATUS_SUCCESS)
        return st;
    c->covered = offset + length;
    if (one_word) ++*i;
    return QX_STATUS_SUCCESS;
}

// The custom-pronunciation markup that opens at `brace`: one token, whose
// text ends at the pronunciation's last byte (the closing brace is markup);
// *next gets the byte after it.
qx_status_t cut_custom_markup(japanese_cut *c, size_t brace, size_t *next) {
    qx_status_t st = push_gap(c, c->covered, brace);
    if (st != QX_STATUS_SUCCESS) return st;
    const size_t close = c->work.find('}', brace), bar = c->work.find('|', brace);
    if (close == qx_string::npos || bar == qx_string::npos || bar > close) {
        error_push(&ERR_ARG_INVALID, "text");
        error_push_step(STEP_JA_CUSTOM_TOKEN);
        return QX_STATUS_INVALID_ARGUMENT;
    }
    if (close + 1 > c->covered) {
        norm_token *t = nullptr;
        st = token_new((int32_t)brace, (int32_t)close - 1, c->work.c_str(), 0, 1, 0, &t);
        if (st == QX_STATUS_SUCCESS) {
            t->word_position = span_position(c->work_at.data(), brace, close + 1);
            st = push_word(c, t);
        }
        if (st != QX_STATUS_SUCCESS) return st;
    }
    *next = close + 1;
    c->covered = std::max(c->covered, *next);
    return QX_STATUS_SUCCESS;
}

// Cuts the work text: custom pronunciation markup apart from the words
// around it, the text between two of them by the analyser.
qx_status_t cut_work_text(japanese_cut *c) {
    qx_status_t st;
    if (!c->work.empty() && !utf8_is_valid(c->work.c_str())) return invalid_text();
    for (size_t segment = 0; segment < c->work.size();) {
        const size_t brace = c->work.find('{', segment);
        const size_t segment_end = brace == qx_string::npos ? c->work.size() : brace;
        qx_vector<ja_morpheme> words;
        if (segment_end > segment && (st = words_of_segment(c, segment, segment_end, &words)) != QX_STATUS_SUCCESS)
            return st;
        for (int32_t i = 0; i < (int32_t)words.size(); i++)
            if ((st = cut_analysed_word(c, words, &i)) != QX_STATUS_SUCCESS) return st;
        if (brace == qx_string::npos) break;
        if ((st = cut_custom_markup(c, brace, &segment)) != QX_STATUS_SUCCESS) return st;
    }
    return push_gap(c, c->covered, c->work.size());
}

// Moves the tokens of `list` up to its last blank between fed words to
// *into (made when NULL); with blanks between the words they are marked as
// words. Spoken text with blanks between the words: a number that a 一
// follows or may follow near that blank (number_before_one; `next`: the text
// to come, NULL when not known yet) stays, to be cut again with the words
// after it, as the whole text is (二万 一部分 の gives 20001部分 の however it
// is fed).
qx_status_t move_out_to_blank(ja_segmenter_state *s, token_list *list, const char *next, token_list **into) {
    norm_token *last_blank = list->tail;
    while (last_blank && (!token_is_blank(last_blank) || !ends_fed_word(last_blank))) last_blank = last_blank->prev;
    if (!last_blank) return QX_STATUS_SUCCESS;
    norm_token *number = s->blank_words && s->keep_forms ? number_before_one(last_blank, next, true) : nullptr;
    norm_token *stays = nullptr;
    for (norm_token *t = number; t && !stays; t = t->next)
        if (t == last_blank) stays = number;
    if (stays == list->head) return QX_STATUS_SUCCESS;
    qx_status_t st = *into ? QX_STATUS_SUCCESS : token_list_new(into);
    if (st != QX_STATUS_SUCCESS) return st;
    norm_token *first = nullptr;
    while (list->head != stays) {
        norm_token *t = list->head;
        token_list_unlink(list, t);
        token_list_push(*into, t);
        if (!first) first = t;
        if (t == last_blank) break;
    }
    return s->blank_words ? mark_words(first) : QX_STATUS_SUCCESS;
}

// The kept tokens before the context go out (*out); the new ones are kept.
// A blank of the text ends every word before it, so with text blanks what
// comes before the last blank goes out too, the blank included.
qx_status_t keep_made(ja_segmenter_state *s, token_list *made, bool blanks, token_list **out) {
    token_list *earlier = s->kept_tokens;
    const qx_status_t st = blanks ? move_out_to_blank(s, made, nullptr, &earlier) : QX_STATUS_SUCCESS;
    if (st != QX_STATUS_SUCCESS) {
        // The list freed may be the state's own kept list: let go of it.
        if (earlier == s->kept_tokens) s->kept_tokens = nullptr;
        token_list_free(earlier);
        token_list_free(made);
        return st;
    }
    s->kept_tokens = made->head ? made : nullptr;
    if (!made->head) token_list_free(made);
    if (earlier && !earlier->head) {
        token_list_free(earlier);
        earlier = nullptr;
    }
    *out = earlier;
    return QX_STATUS_SUCCESS;
}

// Cuts text (the fed word of each byte in `positions`, NULL: none known)
// together with the kept tokens from `context` on. The kept tokens before the
// context go to *out; the new tokens are kept. Kept tokens already handed out
// are cut with the rest, as the text around them is, but give no new tokens.
qx_status_t cut_text(ja_segmenter_state *s, const char *text, const int32_t *positions, int space_tokens, int lenient,
                     norm_token *context, token_list **out) {
    *out = nullptr;
    drop_handed_out(s, context);
    qx_string joined;
    qx_vector<int32_t> at_word;
    size_t handed_out = 0;  // bytes of the joined text already handed out
    join_with_kept(s, context, text, positions, &joined, &at_word, &handed_out);
    japanese_cut c = {s, space_tokens, lenient, s->text_blanks != 0, {}, {}, 0, 0, nullptr};
    qx_status_t st = make_work_text(&c, joined, at_word, handed_out);
    if (st != QX_STATUS_SUCCESS) return st;
    if ((st = token_list_new(&c.made)) != QX_STATUS_SUCCESS) return st;
    if ((st = tn_catch_out_of_memory([&] { return cut_work_text(&c); })) != QX_STATUS_SUCCESS) {
        token_list_free(c.made);
        return st;
    }
    return keep_made(s, c.made, c.blanks, out);
}

void clear_pending(ja_segmenter_state *s) {
    mem_free(s->pending_text);
    s->pending_text = nullptr;
    mem_free(s->pending_positions);
    s->pending_positions = nullptr;
}

// Folds the forms of tokens handed out, unless the text goes out as said.
qx_status_t normalise_out(ja_segmenter_state *s, token_list *list) {
    if (s->keep_forms || !list || !list->head) return QX_STATUS_SUCCESS;
    qx_status_t st = ja_normalize_segment_tokens(list);
    if (st != QX_STATUS_SUCCESS) error_push_step(STEP_JA_NORMALIZE_TOKENS);
    return st;
}

// The script of the character at p ("other" for any but a three-byte one).
script script_at(const char *p) {
    return utf8_char_len(p) == 3 ? script_of(utf8_decode(p, 3)) : SCRIPT_OTHER;
}

// The script of the last character of a text that is not empty.
script last_script(const char *text) { return script_at(utf8_prev_char(text + strlen(text), text)); }

// A new run of text (`first`: its first character) starts after the kept
// words. When they are a word ending in kana or an ideograph and then a
// punctuation mark of another fed word, and the run is of another script than
// the mark, no later text is read with that word: it goes out now. It stays
// kept (handed out) and is cut with the next text all the same, so that text
// is cut as it would be with it; it gives no token then.
qx_status_t hand_out_word_before_mark(ja_segmenter_state *s, const char *first, token_list **out) {
    *out = nullptr;
    token_list *kept = s->kept_tokens;
    if (s->blank_words || !kept || s->kept_out > 0) return QX_STATUS_SUCCESS;
    for (const norm_token *t = kept->head; t; t = t->next)
        if (!token_is_blank(t) && t->word_position < 0) return QX_STATUS_SUCCESS;
    norm_token *last = kept->tail;
    while (last && token_is_blank(last)) last = last->prev;
    if (!last || !last->text[0] || last_script(last->text) == script_at(first)) return QX_STATUS_SUCCESS;
    for (norm_token *p = word_before(last); p && p->word_position == last->word_position; p = word_before(last))
        last = p;
    norm_token *before = word_before(last);
    if (!before || word_before(before) || !before->text[0] || last_script(before->text) == SCRIPT_OTHER)
        return QX_STATUS_SUCCESS;
    int mark = 0;
    qx_status_t st = is_punctuation(LANG_JA, last->text, &mark);
    if (st != QX_STATUS_SUCCESS) {
        error_push_step(STEP_PUNCTUATION_TEST);
        return st;
    }
    if (!mark) return QX_STATUS_SUCCESS;
    int32_t count = 0;
    for (const norm_token *t = kept->head; t != last; t = t->next) count++;
    if (count == 0) return QX_STATUS_SUCCESS;
    token_list *list = nullptr;
    st = token_list_new(&list);
    for (norm_token *t = kept->head; t != last && st == QX_STATUS_SUCCESS; t = t->next) {
        norm_token *copy = nullptr;
        if ((st = token_clone(t, &copy)) == QX_STATUS_SUCCESS) token_list_push(list, copy);
    }
    if (st == QX_STATUS_SUCCESS) st = normalise_out(s, list);
    if (st != QX_STATUS_SUCCESS) {
        token_list_free(list);
        return st;
    }
    s->kept_out = count;
    *out = list;
    return QX_STATUS_SUCCESS;
}

// The kept token that the pending text is cut together with (NULL: none).
// With blanks between the words that is the first one: a number kept for a
// 一 that may follow it (move_out_to_blank) goes out first (to *out) where
// the text does not start with one.
qx_status_t pending_context(ja_segmenter_state *s, token_list **out, norm_token **context) {
    *out = nullptr;
    *context = nullptr;
    if (!s->kept_tokens) return QX_STATUS_SUCCESS;
    if (!s->blank_words) {
        *context = recut_context(s, s->kept_tokens, s->pending_text);
        return QX_STATUS_SUCCESS;
    }
    const qx_status_t st = s->keep_forms ? move_out_to_blank(s, s->kept_tokens, s->pending_text, out)
                                         : QX_STATUS_SUCCESS;
    if (!s->kept_tokens->head) {
        token_list_free(s->kept_tokens);
        s->kept_tokens = nullptr;
    }
    if (st != QX_STATUS_SUCCESS) {
        token_list_free(*out);
        *out = nullptr;
        return st;
    }
    *context = s->kept_tokens ? s->kept_tokens->head : nullptr;
    return QX_STATUS_SUCCESS;
}

// Adds text from the fed word `position` to the pending text and cuts it
// once a run of one script is complete or ten characters long.
qx_status_t feed_text(ja_segmenter_state *s, const char *text, int32_t position, int space_tokens, int lenient,
                      token_list **out) {
    *out = nullptr;
    if (!text || !text[0]) return QX_STATUS_SUCCESS;
    const size_t old_length = s->pending_text ? strlen(s->pending_text) : 0, added = strlen(text);
    qx_string pending = s->pending_text ? s->pending_text : "";
    pending += text;
    // Scan at most ten characters: a change of script, or any other kind of
    // character after a kana or ideograph, ends the run.
    int seen = 0;
    bool stopped = false, three_byte_seen = false;
    script first = SCRIPT_OTHER;
    for (size_t at = 0; at < pending.size() && seen < 10;) {
        const int n = utf8_char_len_strict(pending.c_str() + at);
        if (n == 0) return invalid_text();
        if (n == 3) {
            const script sc = script_of(utf8_decode(pending.c_str() + at, n));
            if (!three_byte_seen) {
                three_byte_seen = true;
                first = sc;
            } else if (sc != first) {
                stopped = true;
                break;
            }
        } else if (three_byte_seen) {
            stopped = true;
            break;
        }
        seen++;
        at += (size_t)n;
    }
    // The rest of the pending text is checked too: what is kept is valid.
    if (!utf8_is_valid(pending.c_str())) return invalid_text();
    // Custom pronunciation markup is cut whole: an open brace waits for its
    // closing one.
    int open = 0;
    for (char c : pending) open += c == '{' ? 1 : c == '}' && open > 0 ? -1 : 0;
    if (open > 0) stopped = false, seen = 0;
    char *kept = mem_strdup(pending.c_str());
    auto *at_word = (int32_t *)mem_alloc((pending.size() + 1) * sizeof(int32_t));
    if (!kept || !at_word) {
        mem_free(kept);
        mem_free(at_word);
        return tn_out_of_memory();
    }
    if (old_length) {
        if (s->pending_positions) memcpy(at_word, s->pending_positions, old_length * sizeof(int32_t));
        else
            for (size_t k = 0; k < old_length; k++) at_word[k] = -1;
    }
    for (size_t k = 0; k < added; k++) at_word[old_length + k] = position;
    clear_pending(s);
    s->pending_text = kept;
    s->pending_positions = at_word;
    if (!stopped && seen < 10) {
        // The run may still grow; when it has just started, what it cannot
        // change goes out.
        return old_length == 0 && position >= 0 ? hand_out_word_before_mark(s, s->pending_text, out)
                                                : QX_STATUS_SUCCESS;
    }
    // Kept words are cut again with the new text, up to a length: a run
    // that never ends (digits fed for minutes) is not cut again and again.
    // Words between blanks go out whole: what follows the last blank is
    // kept and cut again in full.
    token_list *before = nullptr;
    norm_token *context = nullptr;
    qx_status_t st = pending_context(s, &before, &context);
    size_t recut = 0;
    for (const norm_token *t = context; t; t = t->next) recut += strlen(t->text);
    if (recut > JA_RECUT_LIMIT) context = nullptr;
    token_list *cut = nullptr;
    if (st == QX_STATUS_SUCCESS)
        st = cut_text(s, s->pending_text, s->pending_positions, space_tokens, lenient, context, &cut);
    clear_pending(s);
    if (st == QX_STATUS_SUCCESS && before) {
        if (cut) token_list_move_all(before, cut);
        token_list_free(cut);
        cut = before;
        before = nullptr;
    }
    if (st != QX_STATUS_SUCCESS) {
        token_list_free(before);
        error_push_step(STEP_JA_RECUT_WITH_CONTEXT);
        return st;
    }
    // The new tokens before the context of the next cut go out now, as the
    // next cut would hand them out: they wait for no more text.
    norm_token *stays = s->blank_words ? nullptr : recut_context(s, s->kept_tokens, nullptr);
    if (stays && stays != s->kept_tokens->head && !cut && (st = token_list_new(&cut)) != QX_STATUS_SUCCESS)
        return st;
    while (stays && s->kept_tokens->head != stays) {
        norm_token *t = s->kept_tokens->head;
        token_list_unlink(s->kept_tokens, t);
        token_list_push(cut, t);
    }
    if ((st = normalise_out(s, cut)) != QX_STATUS_SUCCESS) {
        token_list_free(cut);
        return st;
    }
    *out = cut;
    return QX_STATUS_SUCCESS;
}

qx_status_t feed_word(void *state, const char *word, int32_t position, int space_tokens, int fold, token_list **out) {
    auto *s = (ja_segmenter_state *)state;
    s->text_blanks = 1;
    s->blank_words = space_tokens ? 1 : 0;
    s->keep_forms = fold ? 0 : 1;
    // A transcript word is text, never markup: its braces and bars are
    // dropped, as the pipeline drops them from the tokens of every language.
    qx_string text = word ? word : "";
    text.erase(std::remove_if(text.begin(), text.end(), [](char c) { return c == '{' || c == '|' || c == '}'; }),
               text.end());
    return feed_text(s, text.c_str(), position, space_tokens, 1, out);
}

void reset(void *state) {
    auto *s = (ja_segmenter_state *)state;
    token_list_free(s->kept_tokens);
    s->kept_tokens = nullptr;
    s->kept_out = 0;
    clear_pending(s);
}

qx_status_t copy_kept(void *to_state, const void *from_state) {
    auto *to = (ja_segmenter_state *)to_state;
    const auto *from = (const ja_segmenter_state *)from_state;
    token_list *kept = nullptr;
    char *text = nullptr;
    int32_t *positions = nullptr;
    qx_status_t st = from->kept_tokens ? token_list_new(&kept) : QX_STATUS_SUCCESS;
    if (st == QX_STATUS_SUCCESS && kept) st = token_list_copy_all(from->kept_tokens, kept);
    if (st == QX_STATUS_SUCCESS && from->pending_text) {
        const size_t n = strlen(from->pending_text);
        text = mem_strdup(from->pending_text);
        if (text && from->pending_positions) {
            positions = (int32_t *)mem_alloc((n + 1) * sizeof(int32_t));
            if (positions) memcpy(positions, from->pending_positions, n * sizeof(int32_t));
        }
        if (!text || (from->pending_positions && !positions)) st = tn_out_of_memory();
    }
    if (st != QX_STATUS_SUCCESS) {
        token_list_free(kept);
        mem_free(text);
        mem_free(positions);
        return st;
    }
    reset(to);
    to->kept_tokens = kept;
    to->pending_text = text;
    to->pending_positions = positions;
    to->text_blanks = from->text_blanks;
    to->keep_forms = from->keep_forms;
    to->blank_words = from->blank_words;
    to->kept_out = from->kept_out;
    return QX_STATUS_SUCCESS;
}

}  // namespace

qx_status_t ja_normalize_segment_tokens(token_list *list) {
    for (norm_token *t = list->head; t;) {
        norm_token *next = t->next;
        char *wide = nullptr, *folded = nullptr;
        qx_status_t st = fold_fullwidth(t->text, &wide);
        if (st != QX_STATUS_SUCCESS) {
            error_push_step(STEP_JA_FOLD_FULLWIDTH);
            return st;
        }
        st = fold_typographic_dup(wide, &folded);
        mem_free(wide);
        if (st != QX_STATUS_SUCCESS) {
            error_push_step(STEP_FOLD_PIECE_TEXT);
            return st;
        }
        if (strcmp(folded, "゠") == 0 || strcmp(folded, "・") == 0) {
            mem_free(folded);
            token_list_unlink(list, t);
            token_free(t);
        } else {
            token_set_text(t, folded);
        }
        t = next;
    }
    return QX_STATUS_SUCCESS;
}

qx_status_t ja_segmenter_feed(void *state, const char *text, char, int space_tokens, int lenient, int,
                              token_list **out) {
    return feed_text((ja_segmenter_state *)state, text, -1, space_tokens, lenient, out);
}

// Gives the token `n` bytes of `text` as its text and its original text.
qx_status_t retext(norm_token *t, const char *text, size_t n) {
    char *own = (char *)mem_alloc(n + 1), *original = tn_text_new(text, n);
    if (!own || !original) {
        mem_free(own);
        tn_text_release(original);
        return tn_out_of_memory();
    }
    memcpy(own, text, n);
    own[n] = '\0';
    token_set_text(t, own);
    tn_text_release(t->original_text);
    t->original_text = original;
    return QX_STATUS_SUCCESS;
}

// The analyser reads 一番 (first), 一部 (a part) and 一時 (once) as words,
// also right after 十, 百 or 千, where 十一番 is number eleven. A word (the
// last token of `made`) that starts with a kanji digit right after kanji
// numerals ending in 十, 百 or 千 goes on their number: its numerals are cut
// off, one token each, and the rest of it is a word. After 万, 億 or 兆 the
// word stays whole (二万 一部: twenty thousand, in part). With blanks between
// the words (`spaced`) a number goes on over a blank only where it starts a
// word (猫十 一部 stays 猫10 一部); without them a blank (a piece's) is no
// end of the number, and goes.
qx_status_t cut_numerals_going_on(token_list *made, bool spaced) {
    norm_token *word = made->tail;
    const char *text = word->text;
    // The digits 一 to 九 start with E4 B8, E4 B9, E4 BA, E5 85 or E5 9B:
    // most words are passed over on these bytes, and a numeral alone too.
    const unsigned char b0 = (unsigned char)text[0], b1 = b0 ? (unsigned char)text[1] : 0;
    if (!(b0 == 0xE4 && b1 >= 0xB8 && b1 <= 0xBA) && !(b0 == 0xE5 && (b1 == 0x85 || b1 == 0x9B)))
        return QX_STATUS_SUCCESS;
    if (!text[2] || !text[3] || word->join_state == JOIN_CUSTOM) return QX_STATUS_SUCCESS;
    const norm_token *before = word_before(word);
    const size_t length = strlen(text);
    const int first = numeral_at(text, length, 0);
    if (first < FIRST_DIGIT || first >= FIRST_MULTIPLIER || !before) return QX_STATUS_SUCCESS;
    const size_t lead = numeral_prefix(text, length);
    if (lead == length) return QX_STATUS_SUCCESS;
    if (!all_numerals(before)) return QX_STATUS_SUCCESS;
    const size_t n = strlen(before->text);
    const int last = numeral_at(before->text, n, n - 3);
    if (last < FIRST_MULTIPLIER || last >= FIRST_GROUP) return QX_STATUS_SUCCESS;
    if (word->prev != before && spaced) {
        const norm_token *start = before;
        while (start->prev && !token_is_blank(start->prev) && all_numerals(start->prev)) start = start->prev;
        if (start->prev && !token_is_blank(start->prev)) return QX_STATUS_SUCCESS;
    }
    token_list *digits = nullptr;
    qx_status_t st = token_list_new(&digits);
    for (size_t at = 0; at < lead && st == QX_STATUS_SUCCESS; at += 3) {
        norm_token *digit = nullptr;
        if ((st = token_clone_as(word, "", nullptr, &digit)) != QX_STATUS_SUCCESS) break;
        token_list_push(digits, digit);
        digit->space_after = 0;
        st = retext(digit, text + at, 3);
    }
    if (st == QX_STATUS_SUCCESS) st = retext(word, text + lead, length - lead);
    if (st != QX_STATUS_SUCCESS) {
        token_list_free(digits);
        return st;
    }
    token_list_unlink(made, word);
    while (!spaced && made->tail != before) {
        norm_token *blank = made->tail;
        token_list_unlink(made, blank);
        token_free(blank);
    }
    token_list_move_all(made, digits);
    token_list_free(digits);
    token_list_push(made, word);
    return QX_STATUS_SUCCESS;
}

// The text was cut when it was fed: the render step gets the committed tokens
// as new tokens to render, not rendered nor committed yet and not classified
// (a word keeps the reading it was cut with). Written to spoken, the history's
// analysis may have merged or split written (non-Japanese) text: each run of
// it is cut again as the segmenter cut it, so the render analyses the tokens
// the segmenter made. Nothing is folded here.
qx_status_t ja_segmenter_take(void *state, token_list *list, char, int, int, int, token_list **out) {
    *out = nullptr;
    auto *s = (ja_segmenter_state *)state;
    if (!list || !list->head) return QX_STATUS_SUCCESS;
    token_list *made = nullptr;
    qx_status_t st = token_list_new(&made);
    if (st != QX_STATUS_SUCCESS) return st;
    auto written = [&](const norm_token *t) {
        if (t->join_state == JOIN_CUSTOM || token_is_blank(t) || !t->text[0] || s->keep_forms) return false;
        int kana = 0, ideograph = 0;
        return has_kana_or_cjk(t->text, (int32_t)strlen(t->text), &kana, &ideograph) == QX_STATUS_SUCCESS &&
               !kana && !ideograph;
    };
    auto mixed = [&](const norm_token *t) {
        if (t->join_state == JOIN_CUSTOM || token_is_blank(t) || !t->text[0]) return false;
        bool japanese = false, other = false;
        for (const char *p = t->text; *p;) {
            const int n = utf8_char_len(p);
            if (n == 0) return false;
            const script sc = n == 3 ? script_of(utf8_decode(p, n)) : SCRIPT_OTHER;
            if (sc == SCRIPT_OTHER) other = true;
            else japanese = true;
            p += n;
        }
        return japanese && other;
    };
    // The tokens are made into `made`, which a failed allocation of the
    // texts below must not leave behind.
    const qx_status_t thrown = tn_catch_out_of_memory([&] {
        for (const norm_token *t = list->head; t && st == QX_STATUS_SUCCESS;) {
            if (!utf8_is_valid(t->text) || (t->pronunciation && !utf8_is_valid(t->pronunciation))) {
                st = invalid_text();
                break;
            }
            if (mixed(t)) {
                // A token the segmenter did not cut (one appended whole) mixing
                // Japanese with written forms: cut as the segmenter cuts text.
                ja_segmenter_state scratch = *s;
                scratch.kept_tokens = nullptr;
                scratch.kept_out = 0;
                scratch.pending_text = nullptr;
                scratch.pending_positions = nullptr;
                const qx_vector<int32_t> at_word(strlen(t->text), t->word_position);
                token_list *earlier = nullptr;
                st = cut_text(&scratch, t->text, at_word.data(), 0, 1, nullptr, &earlier);
                s->word_analyser = scratch.word_analyser;
                token_list_free(earlier);
                if (st == QX_STATUS_SUCCESS) st = normalise_out(s, scratch.kept_tokens);
                for (norm_token *c = scratch.kept_tokens ? scratch.kept_tokens->head : nullptr; c; c = c->next) {
                    mem_free(c->second_rendered);
                    c->second_rendered = nullptr;
                }
                if (st == QX_STATUS_SUCCESS) append_list(&made, scratch.kept_tokens);
                else token_list_free(scratch.kept_tokens);
                t = t->next;
                continue;
            }
            if (!written(t)) {
                norm_token *copy = nullptr;
                if ((st = token_clone(t, &copy)) != QX_STATUS_SUCCESS) break;
                copy->committed = 0;
                token_clear_rendered(copy);
                copy->token_class = copy->second_rendered && copy->join_state == JOIN_PLAIN ? CLASS_WORD : CLASS_NONE;
                copy->table_index = -1;
                // The reading told the word's class; the render gives the text.
                mem_free(copy->second_rendered);
                copy->second_rendered = nullptr;
                token_list_push(made, copy);
                // Spoken numerals that go on a number (十 一番) are its own.
                if (s->keep_forms && (st = cut_numerals_going_on(made, s->blank_words)) != QX_STATUS_SUCCESS)
                    break;
                t = t->next;
                continue;
            }
            // A run of written tokens and the blanks between them.
            qx_string text;
            qx_vector<int32_t> at_word;
            while (t && (written(t) || (token_is_blank(t) && t->next && written(t->next)))) {
                text += token_is_blank(t) ? " " : t->text;
                at_word.resize(text.size(), t->word_position);
                t = t->next;
            }
            // A blank after the run is cut with it: its last word is followed by
            // a space, as when the segmenter cut it.
            if (t && token_is_blank(t)) {
                text += ' ';
                at_word.resize(text.size(), t->word_position);
                t = t->next;
            }
            token_list *cut = nullptr;
            st = tokenize_text_placed(s->tokenizer, text.c_str(), at_word.data(), ' ',
                                      tokenize_options{}.with_space_tokens(true).with_lenient(true), &cut);
            if (st != QX_STATUS_SUCCESS) error_push_step(STEP_TOKENIZE_TEXT);
            else append_list(&made, cut);
        }
        return QX_STATUS_SUCCESS;
    });
    if (thrown != QX_STATUS_SUCCESS) st = thrown;
    // Cut again, the tokens between two blanks are still one word's pieces;
    // a token before a blank is followed by a space.
    if (st == QX_STATUS_SUCCESS && s->blank_words) st = mark_words(made->head);
    for (norm_token *t = made->head; t && st == QX_STATUS_SUCCESS; t = t->next)
        if (t->next && token_is_blank(t->next)) t->space_after = 1;
    if (st != QX_STATUS_SUCCESS || !made->head) {
        token_list_free(made);
        return st;
    }
    *out = made;
    return QX_STATUS_SUCCESS;
}

qx_status_t ja_segmenter_flush(void *state, int space_tokens, int lenient, token_list **out) {
    *out = nullptr;
    auto *s = (ja_segmenter_state *)state;
    qx_status_t st = QX_STATUS_SUCCESS;
    token_list *cut = nullptr;
    if (s->pending_text) {
        token_list *before = nullptr;
        norm_token *context = nullptr;
        st = pending_context(s, &before, &context);
        if (st == QX_STATUS_SUCCESS)
            st = cut_text(s, s->pending_text, s->pending_positions, space_tokens, lenient, context, &cut);
        clear_pending(s);
        if (st != QX_STATUS_SUCCESS) {
            token_list_free(before);
            error_push_step(STEP_JA_MORPHEMES);
            return st;
        }
        if (before) {
            if (cut) token_list_move_all(before, cut);
            token_list_free(cut);
            cut = before;
        }
        // The kept tokens were cut again from the context on: what comes back
        // is what lies before the context (a number kept for a 一 that did
        // not come) and what the text's blanks ended (with text blanks), and
        // it goes before the rest.
    }
    drop_handed_out(s, nullptr);
    token_list *kept = s->kept_tokens;
    s->kept_tokens = nullptr;
    // The last word ends with the text.
    if (kept && s->blank_words && (st = mark_words(kept->head)) != QX_STATUS_SUCCESS) {
        token_list_free(kept);
        token_list_free(cut);
        return st;
    }
    if (cut) {
        if (kept) token_list_move_all(cut, kept);
        token_list_free(kept);
        kept = cut;
    }
    if (!kept) return QX_STATUS_SUCCESS;
    if ((st = normalise_out(s, kept)) != QX_STATUS_SUCCESS) {
        token_list_free(kept);
        return st;
    }
    if (kept->tail && strcmp(kept->tail->text, " ") == 0) {
        norm_token *space = kept->tail;
        token_list_unlink(kept, space);
        token_free(space);
        if (kept->tail) kept->tail->space_after = 0;
    }
    if (!kept->head) {
        token_list_free(kept);
        return QX_STATUS_SUCCESS;
    }
    *out = kept;
    return QX_STATUS_SUCCESS;
}

void ja_segmenter_destroy(void *state) {
    auto *s = (ja_segmenter_state *)state;
    if (!s) return;
    token_list_free(s->kept_tokens);
    clear_pending(s);
    ja_word_analyser_close((ja_word_analyser *)s->word_analyser);
    mem_free(s);
}

constexpr segmenter_ops JA_SEGMENTER_OPS = segmenter_ops{}
    .with_feed(ja_segmenter_feed)
    .with_resegment(ja_segmenter_take)
    .with_flush(ja_segmenter_flush)
    .with_destroy(ja_segmenter_destroy)
    .with_state_size(sizeof(ja_segmenter_state))
    .with_feed_word(feed_word)
    .with_reset(reset)
    .with_copy_kept(copy_kept);

