// Held stretches: where a fed word goes on (no range ends inside it), the
// trial renders, on a scratch pipeline, that find where a range of written
// text may end and where a long held stretch may be cut, and when a cut is
// tried again.
#include <string.h>

#include <utility>

#include "base/containers.h"
#include "engine/model/language_info.h"
#include "textnorm/pipeline/units.h"

namespace {

qx_string trimmed(const qx_string &s) {
    const size_t from = s.find_first_not_of(' '), to = s.find_last_not_of(' ');
    return from == qx_string::npos ? qx_string() : s.substr(from, to - from + 1);
}

// The text of output tokens as the transcript gives it, with a blank for
// each space token, appended to `text`.
void append_output_text(const token_list *out, qx_string *text) {
    for (const norm_token *t = out ? out->head : nullptr; t; t = t->next) {
        if (t->rendered && t->rendered[0]) *text += t->rendered;
        else if (t->join_state == JOIN_SPACE) *text += ' ';
    }
}

// Whether `part`, trimmed, starts `whole`. A reading in two parts, trimmed,
// starts with its first part trimmed (when that holds more than blanks), so
// a first part that fails this cannot read as the whole.
bool may_start(const qx_string &part, const qx_string &whole) {
    const size_t from = part.find_first_not_of(' ');
    if (from == qx_string::npos) return true;
    const size_t n = part.find_last_not_of(' ') + 1 - from;
    return whole.compare(0, n, part, from, n) == 0;
}

// Where a reading parts between fed words: at each gap between two rendered
// tokens (the first not glued to the next), the fed words [first, second]
// every token before which comes from an earlier word and every token after
// which from one of them or a later one.
typedef qx_vector<std::pair<int32_t, int32_t>> word_gaps;
void add_word_gaps(const token_list *out, word_gaps *gaps) {
    qx_vector<const norm_token *> shown;
    for (const norm_token *t = out ? out->head : nullptr; t; t = t->next)
        if (t->rendered && t->rendered[0]) shown.push_back(t);
    qx_vector<int32_t> after(shown.size() + 1, INT32_MAX);
    for (size_t i = shown.size(); i-- > 0;) {
        const int32_t p = shown[i]->word_position;
        after[i] = p >= 0 && p < after[i + 1] ? p : after[i + 1];
    }
    int32_t before = -1;
    for (size_t i = 0; i < shown.size(); i++) {
        if (i > 0 && !shown[i - 1]->glue_next && before < after[i]) gaps->push_back({before + 1, after[i]});
        before = shown[i]->word_position > before ? shown[i]->word_position : before;
    }
}

// What the history tokens [from, to) read as, by `append` of the output, when
// the render step gets them in one range, or in two split before `cut` (NULL:
// one range). The renders run on a scratch pipeline whose render history
// holds copies of the newest rendered tokens: the pipeline itself is left as
// it was.
// `aside`: the tokens set aside go before [from, to). A range to the end of
// the history (`to` NULL) ends with the word being fed, as it stands. `gaps`
// (read in one range only; NULL: not wanted): where the reading parts between
// fed words. `whole` (split only; NULL: not given): the trimmed reading in one
// range; when the first part, trimmed, does not start it, the split cannot
// read the same and the second part is not rendered.
typedef void (*append_output_fn)(const token_list *out, qx_string *text);
qx_status_t trial_render(const text_normalizer *tn, const norm_token *from, const norm_token *cut,
                                const norm_token *to, bool aside, append_output_fn append, qx_string *text,
                                word_gaps *gaps = nullptr, const qx_string *whole = nullptr) {
    text->clear();
    text_normalizer scratch = *tn;
    const norm_token *context = tn->render_history->tail;
    for (int i = 1; i < TN_TRIAL_SPAN && context && context->prev; i++) context = context->prev;
    qx_status_t st = token_list_copy_range(context, nullptr, &scratch.render_history);
    const norm_token *bounds[3] = {from, cut ? cut : to, to};
    const int parts = cut ? 2 : 1;
    for (int part = 0; part < parts && st == QX_STATUS_SUCCESS; part++) {
        token_list *copy = nullptr, *out = nullptr, *range = nullptr;
        if (part == 0 && aside && tn->aside.head) st = token_list_copy_range(tn->aside.head, nullptr, &copy);
        if (st == QX_STATUS_SUCCESS) st = token_list_copy_range(bounds[part], bounds[part + 1], &range);
        if (copy && range) token_list_move_all(copy, range);
        if (copy) token_list_free(range);
        else copy = range;
        norm_token *fed = nullptr;
        if (st == QX_STATUS_SUCCESS && part + 1 == parts && !to && tn->word_length > 0) {
            st = token_new_in(0, (int32_t)tn->word_length - 1, tn->word_text, (int32_t)tn->word_length, 0, 0, 0,
                              &fed);
            if (st == QX_STATUS_SUCCESS) {
                fed->word_position = tn->word_position;
                tokens_strip_markup(fed);
                token_list_push(copy, fed);
            }
        }
        if (st == QX_STATUS_SUCCESS) st = text_normalizer_render(&scratch, copy, &out);
        if (st == QX_STATUS_SUCCESS)
            st = tn_catch_out_of_memory([&] {
                append(out, text);
                if (gaps && !cut) add_word_gaps(out, gaps);
                return QX_STATUS_SUCCESS;
            });
        token_list_free(out);
        token_list_free(copy);
        if (part == 0 && cut && whole && !may_start(*text, *whole)) break;
    }
    token_list_free(scratch.render_history);
    return st;
}

// The text of [from, to) rendered in one range or split before `cut`.
qx_status_t trial_text(const text_normalizer *tn, const norm_token *from, const norm_token *cut,
                              const norm_token *to, qx_string *text, const qx_string *whole = nullptr) {
    return trial_render(tn, from, cut, to, false, append_output_text, text, nullptr, whole);
}

// What output tokens read as for comparing two renders: the rendered texts
// with the fed word each came from and whether it is glued to the next (what
// the output words are made of), a blank for each space token.
void append_output_reading(const token_list *out, qx_string *reading) {
    for (const norm_token *t = out ? out->head : nullptr; t; t = t->next) {
        if (t->rendered && t->rendered[0]) {
            *reading += t->rendered;
            *reading += '\x1f';
            *reading += qx_to_string(t->word_position);
            *reading += t->glue_next ? "+\x1e" : "\x1e";
        } else if (t->join_state == JOIN_SPACE) {
            *reading += ' ';
        }
    }
}

// What the history tokens [from, to) read as (append_output_reading) when
// the render step gets them in one range, or in two split before `cut`
// (NULL: one range); from the history's first token, after the tokens set
// aside.
qx_status_t trial_reading(const text_normalizer *tn, const norm_token *from, const norm_token *cut,
                                 const norm_token *to, qx_string *reading, word_gaps *gaps = nullptr,
                                 const qx_string *whole = nullptr) {
    const bool aside = from == tn->history->head;
    const qx_status_t st = trial_render(tn, from, cut, to, aside, append_output_reading, reading, gaps, whole);
    *reading = trimmed(*reading);
    return st;
}

// The words of the text among the fed words: a word fed in pieces counts
// once, at the position of its last piece, where its tokens are. The log
// marks the pieces that continue a word (its marks past the words fed so far
// belong to words fed again after a failure).

// The marks before the fed word at `end`: how many there are.
size_t joins_before(const fed_log &log, int32_t end) {
    size_t j = log.join_count;
    while (j > 0 && log.joins[j - 1] >= end) j--;
    return j;
}

// newest_word_end where the newest n fed words hold marks.
int32_t newest_word_end_joined(const text_normalizer *tn, int32_t n) {
    const fed_log &log = tn->log;
    size_t j = joins_before(log, tn->words_fed);
    int32_t end = tn->words_fed - 1;
    for (; n > 1 && end >= 0; n--) {
        // The word ending at `end` starts after the pieces that continue it.
        while (j > 0 && log.joins[j - 1] == end) {
            end--;
            j--;
        }
        end--;
    }
    return end;
}

// The position of the last piece of the nth newest word (n from 1); less
// than 0 when fewer were fed.
inline int32_t newest_word_end(const text_normalizer *tn, int32_t n) {
    const int32_t end = tn->words_fed - n;
    const size_t marks = tn->log.join_count;
    return marks == 0 || tn->log.joins[marks - 1] <= end ? end : newest_word_end_joined(tn, n);
}

// The words of the text fed after the word whose last piece is at `position`.
int32_t words_after(const text_normalizer *tn, int32_t position) {
    const fed_log &log = tn->log;
    size_t j = joins_before(log, tn->words_fed);
    int32_t words = tn->words_fed - 1 - position;
    for (; j > 0 && log.joins[j - 1] > position; j--) words--;
    return words;
}

// The words of the text fed so far.
int32_t text_words(const text_normalizer *tn) {
    return tn->words_fed - (int32_t)joins_before(tn->log, tn->words_fed);
}

}  // namespace

// Whether the model writes blanks between words.
bool word_spacing(const text_normalizer *tn) {
    const language_info *info = tn->binding->tokenizer->state->info;
    return info && info->extra && info->extra->word_spacing;
}

bool text_normalizer_word_goes_on(const text_normalizer *tn, const norm_token *t) {
    const norm_token *next = t->next;
    // The tokens of one fed word go on together, blanks inside it included.
    if (next && t->word_position >= 0 && next->word_position == t->word_position) return true;
    return word_spacing(tn) && !token_is_blank(t) && (!next || !token_is_blank(next));
}

// text_normalizer_stable_end, which also fails when its readings run out of
// memory.
static qx_status_t stable_end(const text_normalizer *tn, const norm_token *first, const norm_token *last,
                              const norm_token **end) {
    *end = nullptr;
    // Candidates: the complete tokens that end a fed word (its tokens go out
    // together) followed by enough words of the text, the newest ones.
    const norm_token *candidates[TN_FORWARD_TRIES];
    int count = 0;
    int32_t seen = -1;
    const int32_t ahead = newest_word_end(tn, TN_FORWARD_LOOKAHEAD);
    for (const norm_token *t = first;; t = t->next) {
        seen = t->word_position > seen ? t->word_position : seen;
        if (t->committed && t->next && seen < ahead && !text_normalizer_word_goes_on(tn, t)) {
            if (count == TN_FORWARD_TRIES) {
                memmove(candidates, candidates + 1, sizeof candidates - sizeof candidates[0]);
                count--;
            }
            candidates[count++] = t;
        }
        if (t == last) break;
    }
    // A cut is taken where the tokens around it read the same with it as
    // without it; the trial looks at TN_TRIAL_SPAN tokens on either side, or
    // fewer where they hold more than TN_TRIAL_TEXT bytes (but always the
    // token on each side), so a long word is tried again only next to a cut.
    qx_status_t st = QX_STATUS_SUCCESS;
    qx_string whole, split;
    for (int i = count - 1; i >= 0 && st == QX_STATUS_SUCCESS && !*end; i--) {
        const norm_token *cut = candidates[i]->next, *from = cut, *to = cut;
        size_t held = 0;
        for (int k = 0; k < TN_TRIAL_SPAN && from != first; k++) {
            const size_t n = strlen(from->prev->text);
            if (k > 0 && held + n > TN_TRIAL_TEXT) break;
            held += n;
            from = from->prev;
        }
        held = 0;
        for (int k = 0; k < TN_TRIAL_SPAN && to; k++) {
            const size_t n = strlen(to->text);
            if (k > 0 && held + n > TN_TRIAL_TEXT) break;
            held += n;
            to = to->next;
        }
        st = trial_text(tn, from, nullptr, to, &whole);
        whole = trimmed(whole);
        if (st == QX_STATUS_SUCCESS) st = trial_text(tn, from, cut, to, &split, &whole);
        if (st == QX_STATUS_SUCCESS && trimmed(split) == whole) *end = candidates[i];
    }
    return st;
}

int32_t text_normalizer_oldest_held(const text_normalizer *tn, const norm_token *first) {
    for (const norm_token *t = first == tn->history->head ? tn->aside.head : nullptr; t; t = t->next)
        if (t->word_position >= 0) return t->word_position;
    for (const norm_token *t = first; t; t = t->next)
        if (t->word_position >= 0) return t->word_position;
    return -1;
}

bool text_normalizer_held_too_long(const text_normalizer *tn, const norm_token *first) {
    // Pieces that continue a word count as fed words but not as words: a
    // stretch too short counting fed words is too short counting words.
    if (tn->words_fed <= TN_HOLD_WORDS) return false;
    const int32_t oldest = text_normalizer_oldest_held(tn, first);
    if (oldest < 0 || oldest >= tn->words_fed - TN_HOLD_WORDS) return false;
    return tn->log.join_count == 0 || oldest < newest_word_end(tn, TN_HOLD_WORDS);
}

bool text_normalizer_settle_due(const text_normalizer *tn, int32_t oldest) {
    // A word fed in pieces counts once: a try not due counting fed words is
    // not due counting words.
    return oldest > tn->settle_newest ||
           (tn->words_fed >= tn->settle_next && text_words(tn) >= tn->settle_next);
}

void text_normalizer_settle_failed(text_normalizer *tn, int32_t oldest) {
    const int32_t held = words_after(tn, oldest);
    tn->settle_newest = tn->words_fed - 1;
    tn->settle_next = text_words(tn) + (held < 4 * TN_HOLD_WORDS ? 1 : held / 4);
}

// text_normalizer_settled_cut, which also fails when its readings run out of
// memory.
static qx_status_t settled_cut(const text_normalizer *tn, const norm_token *first, const norm_token *earliest,
                               const norm_token **cut) {
    *cut = nullptr;
    // Spoken words whose end the next word may still regroup stay whole
    // until it comes.
    const auto waits = tn->binding->analyser->analyser->rules->spoken_cut_waits;
    if (tn->mode && waits && waits(tn->history->tail, tn->word_length > 0 ? tn->word_text : nullptr))
        return QX_STATUS_SUCCESS;
    // The newest fed word: the word being fed, or the newest in the history.
    int32_t newest = tn->word_length > 0 ? tn->word_position : -1;
    for (const norm_token *t = tn->history->tail; t && newest < 0; t = t->prev) newest = t->word_position;
    if (newest < 0) return QX_STATUS_SUCCESS;
    // The newest word that has enough fed words from it on (it and those
    // after it). A word fed in pieces counts once (its tokens take the
    // position of its last piece), as when it is fed whole: the trials then
    // read as many words after a cut either way, not a word's first pieces
    // alone (HUN of HUNDRED). A segmenter that cuts text across fed words
    // (Japanese) hands out tokens that span them: there every fed word counts.
    int32_t settled = newest - TN_SETTLE_WORDS + 1;
    if (!tn->segmenter->ops->feed_word) {
        int32_t words = tn->word_length > 0 ? 1 : 0, word = -1;
        settled = -1;
        for (const norm_token *t = tn->history->tail; t && settled < 0; t = t->prev) {
            if (t->word_position < 0 || t->word_position == word) continue;
            word = t->word_position;
            if (++words >= TN_SETTLE_WORDS) settled = word;
        }
    }
    // Candidates: the starts of fed words from `earliest` on (not `first`
    // itself) up to that word.
    int32_t before = -1;
    for (const norm_token *t = earliest->prev; t && before < 0; t = t->prev) before = t->word_position;
    qx_vector<const norm_token *> candidates;
    for (const norm_token *t = earliest; t; t = t->next) {
        if (t->word_position < 0) continue;
        const bool starts =
            t != first && t->word_position > before && t->prev && !text_normalizer_word_goes_on(tn, t->prev);
        before = t->word_position > before ? t->word_position : before;
        if (starts && t->word_position <= settled) candidates.push_back(t);
    }
    // The trials render the whole stretch: what a reading depends on (the
    // POINT before a run of decimal digits) may lie anywhere in it. Where the
    // whole reading parts between two words, it will most likely read the
    // same cut there: the newest such places are tried.
    if (candidates.empty()) return QX_STATUS_SUCCESS;
    qx_string whole, split;
    word_gaps gaps;
    qx_status_t st = trial_reading(tn, first, nullptr, nullptr, &whole, &gaps);
    int tries = 0;
    for (size_t i = candidates.size(); i-- > 0 && st == QX_STATUS_SUCCESS && !*cut && tries < TN_CUT_TRIES;) {
        const int32_t w = candidates[i]->word_position;
        bool parts = false;
        for (const auto &gap : gaps) parts = parts || (gap.first <= w && w <= gap.second);
        if (!parts) continue;
        tries++;
        st = trial_reading(tn, first, candidates[i], nullptr, &split, nullptr, &whole);
        if (st == QX_STATUS_SUCCESS && split == whole) *cut = candidates[i];
    }
    return st;
}


qx_status_t text_normalizer_stable_end(const text_normalizer *tn, const norm_token *first, const norm_token *last,
                                       const norm_token **end) {
    const qx_status_t st = tn_catch_out_of_memory([&] { return stable_end(tn, first, last, end); });
    if (st != QX_STATUS_SUCCESS) *end = nullptr;
    return st;
}

qx_status_t text_normalizer_settled_cut(const text_normalizer *tn, const norm_token *first, const norm_token *earliest,
                                        const norm_token **cut) {
    const qx_status_t st = tn_catch_out_of_memory([&] { return settled_cut(tn, first, earliest, cut); });
    if (st != QX_STATUS_SUCCESS) *cut = nullptr;
    return st;
}
