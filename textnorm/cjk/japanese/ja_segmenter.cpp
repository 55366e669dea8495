// The Japanese input segmenter: buffers text until a run of one script is
// complete, cuts it into words with the word analyser, and keeps the last
// words back so the next text can re-cut them.
#include <string.h>

#include <string>

#include "base/errors.h"
#include "base/memory.h"
#include "textnorm/chars.h"
#include "textnorm/cjk/japanese/ja_word_analyser.h"
#include "textnorm/cjk/japanese/japanese.h"

namespace {

enum script { SCRIPT_OTHER, SCRIPT_HIRAGANA, SCRIPT_KATAKANA, SCRIPT_IDEOGRAPH };

script script_of(uint32_t cp) {
    if (cp >= 0x30A0 && cp <= 0x30FF) return SCRIPT_KATAKANA;
    if (cp >= 0x3040 && cp <= 0x309F) return SCRIPT_HIRAGANA;
    if (cp >= 0x4E00 && cp <= 0x9FFF) return SCRIPT_IDEOGRAPH;
    return SCRIPT_OTHER;
}

bool is_kana_or_ideograph(const char *p, int n) {
    if (n != 3) return false;
    const uint32_t cp = utf8_decode(p, n);
    return (cp >= 0x3040 && cp <= 0x30FF) || (cp >= 0x4E00 && cp <= 0x9FFF);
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

// The kept token that the next text is cut together with: the last word but
// one (spaces not counted), or the first token when there is none.
norm_token *context_token(token_list *kept) {
    if (!kept || !kept->head) return nullptr;
    norm_token *last = kept->tail;
    while (last && last->join_state == JOIN_SPACE) last = last->prev;
    norm_token *before = last ? token_prev_word(last) : nullptr;
    return before ? before : kept->head;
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

// A copy that the render step analyses afresh, like a newly cut token.
qx_status_t fresh_copy(const norm_token *t, token_list *out) {
    norm_token *copy = nullptr;
    qx_status_t st = token_clone(t, &copy);
    if (st != QX_STATUS_SUCCESS) return st;
    copy->committed = 0;
    copy->token_class = CLASS_NONE;
    copy->table_index = -1;
    mem_free(copy->rendered);
    copy->rendered = nullptr;
    mem_free(copy->second_rendered);
    copy->second_rendered = nullptr;
    token_list_push(out, copy);
    return QX_STATUS_SUCCESS;
}

// Appends a new unclassified piece holding text[at, at + n).
qx_status_t push_piece(token_list *pieces, const char *text, size_t n, int punctuation) {
    char *piece = (char *)mem_alloc(n + 1);
    if (!piece) return ja_out_of_memory();
    memcpy(piece, text, n);
    piece[n] = '\0';
    norm_token *p = nullptr;
    qx_status_t st = token_new_piece(piece, nullptr, punctuation, 0, 0, 0, &p);
    if (st == QX_STATUS_SUCCESS) token_list_push(pieces, p);
    return st;
}

// A run of kana and ideographs: one piece, or with the word analyser (s not
// NULL) one piece per word of it.
qx_status_t push_japanese_run(ja_segmenter_state *s, token_list *pieces, const char *run, size_t n) {
    if (!s) return push_piece(pieces, run, n, 0);
    const std::string text(run, n);
    const ja_morpheme *m = nullptr;
    int32_t count = 0;
    qx_status_t st = parse_words(s, text.c_str(), &m, &count);
    size_t covered = 0;
    for (int32_t i = 0; i < count && st == QX_STATUS_SUCCESS; i++) {
        if (m[i].status > 1 || m[i].offset < 0 || (size_t)m[i].offset < covered || m[i].length <= 0) continue;
        const size_t at = (size_t)m[i].offset, end = at + (size_t)m[i].length;
        if (at > covered) st = push_piece(pieces, run + covered, at - covered, 0);
        if (st == QX_STATUS_SUCCESS) st = push_piece(pieces, run + at, end - at, 0);
        covered = end;
    }
    if (st == QX_STATUS_SUCCESS && covered < n) st = push_piece(pieces, run + covered, n - covered, 0);
    return st;
}

// One piece per run of kana and ideographs (per word of it with the word
// analyser, when s is given); the other runs are cut at punctuation marks,
// which become pieces of their own. The pieces share the word's source text
// and count as its pieces.
qx_status_t cut_by_script(ja_segmenter_state *s, const char *text, const norm_token *t, token_list *out) {
    token_list *pieces = nullptr;
    qx_status_t st = token_list_new(&pieces);
    if (st != QX_STATUS_SUCCESS) return st;
    auto push_run = [&](size_t from, size_t to, int japanese) {
        const size_t n = to - from;
        return japanese ? push_japanese_run(s, pieces, text + from, n) : push_piece(pieces, text + from, n, 0);
    };
    size_t at = 0, start = 0;
    const size_t length = strlen(text);
    int kind = -1;  // of the pending piece: 1 Japanese, 0 other
    while (at < length && st == QX_STATUS_SUCCESS) {
        const int n = utf8_char_len(text + at);
        const size_t step = n > 0 ? (size_t)n : 1;
        const int japanese = n > 0 && is_kana_or_ideograph(text + at, n) ? 1 : 0;
        int punctuation = 0;
        if (!japanese && n > 0) {
            const std::string ch(text + at, step);
            st = is_punctuation(LANG_JA, ch.c_str(), &punctuation);
            if (st != QX_STATUS_SUCCESS) break;
        }
        if (kind >= 0 && (punctuation || japanese != kind)) {
            st = push_run(start, at, kind);
            kind = -1;
        }
        if (st != QX_STATUS_SUCCESS) break;
        if (punctuation) {
            st = push_piece(pieces, text + at, step, 1);
            start = at + step;
        } else if (kind < 0) {
            kind = japanese;
            start = at;
        }
        at += step;
    }
    if (st == QX_STATUS_SUCCESS && kind >= 0) st = push_run(start, length, kind);
    if (st != QX_STATUS_SUCCESS) {
        token_list_free(pieces);
        return st;
    }
    int32_t i = 0;
    const int32_t n = pieces->count;
    char *source = t->source_text ? tn_text_share(t->source_text) : tn_text_new(t->text, strlen(t->text));
    if (!source) {
        token_list_free(pieces);
        return ja_out_of_memory();
    }
    for (norm_token *p = pieces->head; p; p = p->next, i++) {
        tn_text_release(p->source_text);
        p->source_text = tn_text_share(source);
        p->word_position = t->word_position;
        p->piece_index = i;
        p->pieces_after = n - 1 - i;
        if (!p->next) p->space_after = t->space_after;
    }
    tn_text_release(source);
    token_list_move_all(out, pieces);
    token_list_free(pieces);
    return QX_STATUS_SUCCESS;
}

}  // namespace

extern "C" {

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
            mem_free(t->text);
            t->text = folded;
        }
        t = next;
    }
    return QX_STATUS_SUCCESS;
}

qx_status_t tokenize_cjk_text(ja_segmenter_state *s, const char *text, int space_tokens, int lenient,
                              norm_token *context, token_list **out) {
    *out = nullptr;
    std::string joined;
    // The kept tokens from the context on are cut again with the new text.
    if (context && s->kept_tokens) {
        norm_token *t = context;
        while (t) {
            norm_token *next = t->next;
            if (t->join_state != JOIN_SPACE) {
                if (t->pronunciation) joined += std::string("{") + t->text + "|" + t->pronunciation + "}";
                else joined += t->text;
            }
            token_list_unlink(s->kept_tokens, t);
            token_free(t);
            t = next;
        }
    }
    joined += text;
    char *cleaned = nullptr;
    qx_status_t st = parse_custom_pronunciation(s->tokenizer->language, s->tokenizer->info, joined.c_str(),
                                                space_tokens, 1, lenient ? &cleaned : nullptr);
    if (st != QX_STATUS_SUCCESS) {
        error_push_step(STEP_PARSE_CUSTOM_PRONUNCIATION);
        error_push_step(STEP_JA_MORPHEMES);
        return st;
    }
    std::string work = lenient ? (cleaned ? cleaned : "") : joined;
    mem_free(cleaned);
    // Ideographic spaces count as plain ones.
    for (size_t p; (p = work.find("\xE3\x80\x80")) != std::string::npos;) work.replace(p, 3, " ");
    token_list *made = nullptr;
    if ((st = token_list_new(&made)) != QX_STATUS_SUCCESS) return st;
    auto fail = [&](qx_status_t status) {
        token_list_free(made);
        return status;
    };
    if (!work.empty() && !utf8_is_valid(work.c_str())) return fail(invalid_text());
    if (!work.empty()) {
        const ja_morpheme *m = nullptr;
        int32_t count = 0;
        if ((st = parse_words(s, work.c_str(), &m, &count)) != QX_STATUS_SUCCESS) return fail(st);
        const char *base = work.c_str();
        auto push = [&](norm_token *t) -> qx_status_t {
            if (space_tokens) t->space_after = 1;
            token_list_push(made, t);
            if (!space_tokens) return QX_STATUS_SUCCESS;
            qx_status_t r = token_list_append_space(made);
            if (r != QX_STATUS_SUCCESS) error_push_step(STEP_APPEND_SPACE_TOKEN);
            return r;
        };
        size_t covered = 0;  // bytes of the text already turned into tokens
        for (int32_t i = 0; i < count; i++) {
            if (m[i].status > 1 || m[i].offset < 0) continue;
            const size_t offset = (size_t)m[i].offset, length = (size_t)m[i].length;
            if (offset < covered || length == 0) continue;
            const char *surface = base + offset;
            if (surface[0] == '{') {
                const char *close = strchr(surface, '}');
                const char *bar = strchr(surface, '|');
                if (!close || !bar || bar > close) {
                    error_push(&ERR_ARG_INVALID, "text");
                    error_push_step(STEP_JA_CUSTOM_TOKEN);
                    return fail(QX_STATUS_INVALID_ARGUMENT);
                }
                norm_token *t = nullptr;
                st = token_new((int32_t)offset, (int32_t)(close - base), base, 0, 1, 0, &t);
                if (st == QX_STATUS_SUCCESS) st = push(t);
                if (st != QX_STATUS_SUCCESS) return fail(st);
                covered = (size_t)(close - base) + 1;
                continue;
            }
            if (surface[0] == '|' || surface[0] == '}') {
                error_push(&ERR_ARG_INVALID, "text");
                error_push_step(STEP_JA_MORPHEMES);
                return fail(QX_STATUS_INVALID_ARGUMENT);
            }
            const std::string word(surface, length);
            int punctuation = 0;
            if (utf8_char_len(surface) == (int)length && (st = is_punctuation(LANG_JA, word.c_str(), &punctuation))) {
                error_push_step(STEP_PUNCTUATION_TEST);
                return fail(st);
            }
            int kana = 0, ideograph = 0;
            if ((st = has_kana_or_cjk(surface, (int32_t)length, &kana, &ideograph)) != QX_STATUS_SUCCESS) {
                error_push_step(STEP_KANA_OR_CJK_TEST);
                return fail(st);
            }
            const int32_t type = m[i].char_type;
            const bool reading = ((type == 2 || type == 8) && m[i].status == 0) || type == 6 || type == 7 || kana ||
                                 ideograph;
            if (!kana && !ideograph) {
                // Latin letters, digits and signs up to the next Japanese word
                // are cut as written text.
                size_t end = offset + length;
                for (int32_t j = i + 1; j < count && m[j].status <= 1 && m[j].offset >= 0; j++) {
                    int k2 = 0, i2 = 0;
                    if (has_kana_or_cjk(base + m[j].offset, m[j].length, &k2, &i2) != QX_STATUS_SUCCESS || k2 || i2)
                        break;
                    end = (size_t)(m[j].offset + m[j].length);
                }
                const std::string stretch(surface, end - offset);
                token_list *cut = nullptr;
                st = tokenize_text(s->tokenizer, stretch.c_str(), ' ', space_tokens, lenient, 0, 0, &cut);
                if (st != QX_STATUS_SUCCESS) {
                    error_push_step(STEP_TOKENIZE_TEXT);
                    return fail(st);
                }
                append_list(&made, cut);
                if (space_tokens && (st = token_list_append_space(made)) != QX_STATUS_SUCCESS) return fail(st);
                covered = end;
                continue;
            }
            char *piece = mem_strdup(word.c_str());
            char *source = mem_strdup(word.c_str());
            norm_token *t = nullptr;
            if (!piece || !source) {
                mem_free(piece);
                mem_free(source);
                return fail(ja_out_of_memory());
            }
            st = token_new_piece(piece, source, punctuation, space_tokens, 0, 0, &t);
            if (st != QX_STATUS_SUCCESS) {
                error_push_step(STEP_NEW_TOKEN_PIECE);
                return fail(st);
            }
            if (reading) {
                t->token_class = CLASS_WORD;
                // The ninth feature is the reading; without one, the word.
                const char *f = m[i].features;
                for (int field = 0; f && field < 8; field++) {
                    f = strchr(f, ',');
                    if (f) f++;
                }
                std::string r = f ? std::string(f, strcspn(f, ",")) : word;
                if (r.empty() || r == "*") r = word;
                t->second_rendered = mem_strdup(r.c_str());
                if (!t->second_rendered) {
                    token_free(t);
                    return fail(ja_out_of_memory());
                }
            }
            if ((st = push(t)) != QX_STATUS_SUCCESS) return fail(st);
            covered = offset + length;
        }
    }
    // The kept tokens before the context go out; the new ones are kept.
    token_list *earlier = s->kept_tokens;
    s->kept_tokens = made->head ? made : nullptr;
    if (!made->head) token_list_free(made);
    if (earlier && !earlier->head) {
        token_list_free(earlier);
        earlier = nullptr;
    }
    *out = earlier;
    return QX_STATUS_SUCCESS;
}

qx_status_t ja_segmenter_feed(void *state, const char *text, char, int flag_a, int flag_b, int,
                              token_list **out) {
    *out = nullptr;
    auto *s = (ja_segmenter_state *)state;
    if (!text || !text[0]) return QX_STATUS_SUCCESS;
    std::string pending = s->pending_text ? s->pending_text : "";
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
    char *kept = mem_strdup(pending.c_str());
    if (!kept) return ja_out_of_memory();
    mem_free(s->pending_text);
    s->pending_text = kept;
    if (!stopped && seen < 10) return QX_STATUS_SUCCESS;  // the run may still grow
    token_list *cut = nullptr;
    qx_status_t st = tokenize_cjk_text(s, s->pending_text, flag_a, flag_b, context_token(s->kept_tokens), &cut);
    mem_free(s->pending_text);
    s->pending_text = nullptr;
    if (st != QX_STATUS_SUCCESS) {
        error_push_step(STEP_JA_RECUT_WITH_CONTEXT);
        return st;
    }
    if (cut && cut->head && (st = ja_normalize_segment_tokens(cut)) != QX_STATUS_SUCCESS) {
        error_push_step(STEP_JA_NORMALIZE_TOKENS);
        token_list_free(cut);
        return st;
    }
    if (cut && !cut->head) {
        token_list_free(cut);
        cut = nullptr;
    }
    *out = cut;
    return QX_STATUS_SUCCESS;
}

// The render step's re-segmentation: the committed tokens as they are, except
// that words fed whole are cut where the script changes, their written
// (non-Japanese) parts are cut at punctuation, and full-width forms are folded
// and middle dots dropped as for cut text. A word that no rule could tag as a
// whole mixes Japanese with written forms (今日は5月20日です): its Japanese is
// cut into words too, so that 日 after 20 is found as the day's counter.
qx_status_t ja_segmenter_take(void *state, token_list *list, char, int, int, int, token_list **out) {
    *out = nullptr;
    if (!list || !list->head) return QX_STATUS_SUCCESS;
    token_list *made = nullptr;
    qx_status_t st = token_list_new(&made);
    if (st != QX_STATUS_SUCCESS) return st;
    for (norm_token *t = list->head; t && st == QX_STATUS_SUCCESS; t = t->next) {
        if (!utf8_is_valid(t->text) || (t->pronunciation && !utf8_is_valid(t->pronunciation))) {
            st = invalid_text();
            break;
        }
        if (t->join_state != JOIN_PLAIN || t->token_class == CLASS_WORD || !t->text[0]) {
            st = fresh_copy(t, made);
            continue;
        }
        // Pieces the analysis cut from one fed word are put back together
        // first, so the word is analysed again as a whole.
        std::string word = t->text;
        norm_token *last = t;
        while (last->pieces_after > 0 && last->next && last->next->join_state == JOIN_PLAIN &&
               last->next->piece_index > 0 && last->next->source_text && last->source_text &&
               strcmp(last->next->source_text, last->source_text) == 0 && utf8_is_valid(last->next->text)) {
            last = last->next;
            word += last->text;
        }
        st = cut_by_script(t->token_class == CLASS_NONE ? (ja_segmenter_state *)state : nullptr, word.c_str(), last,
                           made);
        t = last;
    }
    // Words fed whole get the folding the segmenter gives what it cuts.
    if (st == QX_STATUS_SUCCESS && (st = ja_normalize_segment_tokens(made)) != QX_STATUS_SUCCESS)
        error_push_step(STEP_JA_NORMALIZE_TOKENS);
    if (st != QX_STATUS_SUCCESS || !made->head) {
        token_list_free(made);
        return st;
    }
    *out = made;
    return QX_STATUS_SUCCESS;
}

qx_status_t ja_segmenter_flush(void *state, int flag_a, int flag_b, token_list **out) {
    *out = nullptr;
    auto *s = (ja_segmenter_state *)state;
    qx_status_t st = QX_STATUS_SUCCESS;
    if (s->pending_text) {
        token_list *cut = nullptr;
        st = tokenize_cjk_text(s, s->pending_text, flag_a, flag_b, s->kept_tokens ? s->kept_tokens->head : nullptr,
                               &cut);
        mem_free(s->pending_text);
        s->pending_text = nullptr;
        if (st != QX_STATUS_SUCCESS) {
            error_push_step(STEP_JA_MORPHEMES);
            return st;
        }
        // Everything kept was cut again, so nothing comes back before it.
        token_list_free(cut);
    }
    token_list *kept = s->kept_tokens;
    s->kept_tokens = nullptr;
    if (!kept) return QX_STATUS_SUCCESS;
    if (kept->head && (st = ja_normalize_segment_tokens(kept)) != QX_STATUS_SUCCESS) {
        error_push_step(STEP_JA_NORMALIZE_TOKENS);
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
    mem_free(s->pending_text);
    ja_word_analyser_close((ja_word_analyser *)s->word_analyser);
    mem_free(s);
}

const segmenter_ops JA_SEGMENTER_OPS = {.feed = ja_segmenter_feed,
                                        .resegment = ja_segmenter_take,
                                        .flush = ja_segmenter_flush,
                                        .destroy = ja_segmenter_destroy,
                                        .state_size = sizeof(ja_segmenter_state)};

}  // extern "C"
