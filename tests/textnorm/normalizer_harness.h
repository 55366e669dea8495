// Drives a normaliser the way the engine does: words fed in steps (a blank
// before every word but an utterance's first, unless the language writes no
// blanks between words), output words built after each step, a flush at the
// end of the utterance.
#pragma once

#include <stdio.h>
#include <string.h>

#include <algorithm>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "base/errors.h"
#include "base/include/qx_vellith.h"
#include "base/memory.h"
#include "engine/model/language_info.h"
#include "textnorm/chars.h"
#include "textnorm/languages.h"
#include "textnorm/pipeline.h"

namespace tn_harness {

struct Word {
    std::string text;
    float start = 0, end = 0, confidence = 1;
    bool operator==(const Word &o) const {
        return text == o.text && start == o.start && end == o.end && confidence == o.confidence;
    }
};

struct Result {
    qx_status_t status = QX_STATUS_SUCCESS;
    std::string text;
    std::vector<Word> words;
};

class Normalizer {
  public:
    explicit Normalizer(const char *code = "en", bool word_spacing = true) : spacing_(word_spacing) {
        extra_.word_spacing = word_spacing ? 1 : 0;
        snprintf(info_.code, sizeof info_.code, "%s", code);
        info_.extra = &extra_;
        status_ = text_normalizer_build(&info_, &binding_, &tn_);
    }
    ~Normalizer() {
        qx_vellith_words_delete(pending_count_, pending_);
        text_normalizer_destroy(tn_);
        language_binding_destroy(binding_);
    }
    qx_status_t status() const { return status_; }
    // Written-to-spoken mode; the forward rules that need a word lexicon
    // (German noun forms, Italian articles) read `lexicon`, which may be NULL.
    void forward(void *lexicon = nullptr) {
        if (!tn_) return;
        tn_->mode = 0;
        binding_->analyser->analyser->lexicon = lexicon;
    }
    language_analyser *analyser() { return binding_ ? binding_->analyser->analyser : nullptr; }
    text_normalizer *pipeline() { return tn_; }
    // A failed step's words are aborted (to be fed again) instead of the
    // utterance being dropped.
    void abort_failed_steps() { abort_failed_ = true; }
    int32_t pending_count() const { return pending_count_; }
    // The next step runs with allocation k failing, counted from the step's
    // start or, `in_flush`, from the start of its flush; failure_fired() then
    // tells whether the step reached it.
    void fail_next_step_at(int64_t k, bool in_flush = false) {
        fail_at_ = k;
        fail_in_flush_ = in_flush;
    }
    bool failure_fired() const { return failure_fired_; }

    // One engine step over `words` (final: the utterance ends with it).
    // `pieces`: the words are pieces as the decoder writes them, fed as they
    // are: one with a leading blank starts a word, one without continues the
    // word before; each one's record is its text without the blank.
    qx_status_t step(const std::vector<Word> &words, bool final, Result *r, bool pieces = false) {
        token_list *out = nullptr;
        qx_status_t st = QX_STATUS_SUCCESS;
        const int32_t words_fed = text_normalizer_prepare_words(tn_);
        const int fed = fed_;
        const int64_t fail_at = fail_at_;
        fail_at_ = -1;
        if (fail_at >= 0 && !fail_in_flush_) mem_fail_after(fail_at);
        std::vector<qx_vellith_word_t> records;
        for (const Word &w : words) {
            const char *text = w.text.c_str();
            if (pieces) {
                st = text_normalizer_feed_piece(tn_, text, &out);
                while (*text == ' ') text++;
            } else {
                if (fed_ > 0 && spacing_) st = text_normalizer_feed_word(tn_, " ", &out);
                if (st == QX_STATUS_SUCCESS) st = text_normalizer_feed_word(tn_, text, &out);
            }
            if (st != QX_STATUS_SUCCESS) break;
            fed_++;
            records.push_back({(char *)text, w.start, w.end, w.confidence});
        }
        if (st == QX_STATUS_SUCCESS && final) {
            if (fail_at >= 0 && fail_in_flush_) mem_fail_after(fail_at);
            st = text_normalizer_flush(tn_, &out);
        }
        if (st == QX_STATUS_SUCCESS) {
            char *text = nullptr;
            int32_t count = 0;
            qx_vellith_word_t *made = nullptr;
            st = output_words_from_tokens(out, text_normalizer_words_fed(tn_), &pending_count_, &pending_,
                                          (int32_t)records.size(), records.data(), spacing_ ? 1 : 0, &text, &count,
                                          &made);
            if (st == QX_STATUS_SUCCESS) {
                r->text += text;
                for (int32_t i = 0; i < count; i++)
                    r->words.push_back({made[i].word, made[i].start_sec, made[i].end_sec, made[i].confidence});
                qx_vellith_transcript_delete(text);
                qx_vellith_words_delete(count, made);
            }
        }
        if (fail_at >= 0) {
            failure_fired_ = mem_failure_fired() != 0;
            mem_fail_after(-1);
        }
        token_list_free(out);
        if (st != QX_STATUS_SUCCESS && abort_failed_) {
            // As the engine does: the step's words are aborted, to be fed
            // again; the words held from before it stay.
            text_normalizer_abort_words(tn_, words_fed);
            fed_ = fed;
        } else if (final || st != QX_STATUS_SUCCESS) {
            text_normalizer_reset(tn_);
            qx_vellith_words_delete(pending_count_, pending_);
            pending_ = nullptr;
            pending_count_ = 0;
            fed_ = 0;
        }
        if (st != QX_STATUS_SUCCESS) r->status = st;
        return st;
    }

    // The utterance fed in steps of the given sizes (the rest in a last step),
    // then flushed.
    Result run(const std::vector<Word> &words, const std::vector<size_t> &steps) {
        Result r;
        size_t at = 0;
        for (size_t n : steps) {
            std::vector<Word> part(words.begin() + (long)at, words.begin() + (long)(at + n));
            if (step(part, false, &r) != QX_STATUS_SUCCESS) return r;
            at += n;
        }
        step(std::vector<Word>(words.begin() + (long)at, words.end()), true, &r);
        return r;
    }

    // The utterance fed in `steps` (which cover all its words; the last one
    // ends the utterance), stopping at the first failure. after_step(fed) runs
    // after every step with the number of words fed so far. `pieces`: as step.
    template <class F>
    Result feed(const std::vector<Word> &words, const std::vector<size_t> &steps, F after_step, bool pieces = false) {
        Result r;
        size_t at = 0;
        for (size_t i = 0; i < steps.size() && r.status == QX_STATUS_SUCCESS; i++) {
            std::vector<Word> part(words.begin() + (long)at, words.begin() + (long)(at + steps[i]));
            step(part, i + 1 == steps.size(), &r, pieces);
            at += steps[i];
            after_step(at);
        }
        return r;
    }
    Result feed(const std::vector<Word> &words, const std::vector<size_t> &steps) {
        return feed(words, steps, [](size_t) {});
    }

  private:
    bool spacing_;
    language_extra extra_ = {};
    language_info info_ = {};
    language_binding *binding_ = nullptr;
    text_normalizer *tn_ = nullptr;
    qx_status_t status_;
    qx_vellith_word_t *pending_ = nullptr;
    int32_t pending_count_ = 0;
    int fed_ = 0;
    bool abort_failed_ = false;
    int64_t fail_at_ = -1;
    bool fail_in_flush_ = false;
    bool failure_fired_ = false;
};

// The codes of every language of the build's languages record, in its
// order: the tests that run in every language take them from here.
inline std::vector<const char *> every_language() {
    std::vector<const char *> codes;
    for (uint32_t l = 0; l < LANG_COUNT; l++) codes.push_back(norm_language_code(l));
    return codes;
}

// Plain tokens with the given texts, each its own source, no blank after any.
inline token_list *plain_list(const std::vector<std::string> &texts) {
    token_list *l = nullptr;
    EXPECT_EQ(token_list_new(&l), QX_STATUS_SUCCESS);
    for (const auto &s : texts) {
        norm_token *t = nullptr;
        EXPECT_EQ(token_new(0, (int32_t)s.size() - 1, s.c_str(), 0, 0, 0, &t), QX_STATUS_SUCCESS);
        token_list_push(l, t);
    }
    return l;
}

// A token list for rule tests, freed with it: each token with its class and a
// blank after it, its original text upper-cased when `upper`.
struct TokenList {
    token_list *list = nullptr;
    TokenList(std::initializer_list<std::pair<const char *, uint32_t>> tokens, bool upper = false) {
        EXPECT_EQ(token_list_new(&list), QX_STATUS_SUCCESS);
        for (const auto &t : tokens) {
            norm_token *tok = nullptr;
            EXPECT_EQ(token_new(0, (int32_t)strlen(t.first) - 1, t.first, 0, 0, 1, &tok), QX_STATUS_SUCCESS);
            if (upper) {
                EXPECT_EQ(utf8_upper_in_place(tok->original_text), QX_STATUS_SUCCESS);
            }
            tok->token_class = t.second;
            token_list_push(list, tok);
        }
    }
    ~TokenList() { token_list_free(list); }
};

// Cuts length words into engine steps of 1 to max_step words, drawn from rng.
template <class Rng>
inline std::vector<size_t> random_steps(Rng &rng, size_t length, size_t max_step) {
    std::vector<size_t> steps;
    for (size_t at = 0; at < length;) {
        const size_t k = 1 + rng() % max_step;
        steps.push_back(k < length - at ? k : length - at);
        at += steps.back();
    }
    return steps;
}

// A random word as the engine would feed it: blanks taken out, "x" for a
// word left empty.
inline std::string fed_word(const std::string &w) {
    std::string out;
    for (char c : w)
        if (c != ' ') out += c;
    return out.empty() ? "x" : out;
}

// Appends the UTF-8 form of cp; a surrogate, which has none, becomes "x".
inline void append_code_point(std::string &w, uint32_t cp) {
    if (cp >= 0xD800 && cp <= 0xDFFF) cp = 'x';
    char buf[4];
    w.append(buf, (size_t)utf8_encode(cp, buf));
}

// 1 to max_count random bytes from 1 to 255: malformed UTF-8 most of the time.
template <class Rng>
inline std::string random_bytes(Rng &rng, int max_count) {
    std::string w;
    const int n = 1 + (int)(rng() % (unsigned)max_count);
    for (int i = 0; i < n; i++) w += (char)(1 + rng() % 255);
    return w;
}

// 1 to 4 well-formed code points from U+0020 to U+3000F.
template <class Rng>
inline std::string random_code_points(Rng &rng) {
    std::string w;
    const int n = 1 + (int)(rng() % 4);
    for (int i = 0; i < n; i++) append_code_point(w, 0x20 + rng() % 0x2FFF0);
    return w;
}

// Words of a line; word k (from 0) spans k + 1 .. k + 1.5 with confidence
// (k + 1) / 16, so spans and means show which words an output came from.
inline std::vector<Word> words_of(const std::string &line) {
    std::vector<Word> out;
    size_t i = 0;
    while (i < line.size()) {
        size_t j = line.find(' ', i);
        if (j == std::string::npos) j = line.size();
        if (j > i) {
            const float k = (float)out.size();
            out.push_back({line.substr(i, j - i), k + 1, k + 1.5f, (k + 1) / 16});
        }
        i = j + 1;
    }
    return out;
}

// The output words as word@start-end (whole seconds), separated by blanks:
// with words_of, the positions of the input words each one covers.
inline std::string word_spans(const Result &r) {
    std::string s;
    for (const Word &w : r.words) {
        if (!s.empty()) s += ' ';
        s += w.text + "@" + std::to_string((int)w.start) + "-" + std::to_string((int)w.end);
    }
    return s;
}

// Engine steps for n words fed every way: all at once, one word per step, and
// split in two at every position.
inline std::vector<std::vector<size_t>> feeds(size_t n) {
    std::vector<std::vector<size_t>> out = {{}, std::vector<size_t>(n, 1)};
    for (size_t k = 1; k < n; k++) out.push_back({k});
    return out;
}

// The line fed at once gives `expected`, and fed every other way the same
// text and the same output words.
inline void check_fed_every_way(Normalizer &n, const char *in, const char *expected) {
    error_stack_begin_call();
    const std::vector<Word> words = words_of(in);
    const Result whole = n.run(words, {});
    ASSERT_EQ(whole.status, QX_STATUS_SUCCESS) << in;
    EXPECT_EQ(whole.text, expected) << in;
    for (const auto &steps : feeds(words.size())) {
        const Result r = n.run(words, steps);
        ASSERT_EQ(r.status, QX_STATUS_SUCCESS) << in;
        EXPECT_EQ(r.text, whole.text) << in << " in " << steps.size() << " steps";
        EXPECT_EQ(r.words, whole.words) << in << " in " << steps.size() << " steps";
    }
}

// The character boundaries inside a word, where a decoder may cut it.
inline std::vector<size_t> inner_boundaries(const std::string &w) {
    std::vector<size_t> at;
    for (size_t i = 1; i < w.size(); i++)
        if (((unsigned char)w[i] & 0xC0) != 0x80) at.push_back(i);
    return at;
}

// The line's words fed as pieces, with word spacing: each word cut after
// each of its characters in turn (the others whole), and every word cut at
// every character; a piece a step, and all in one step. Each way gives the
// text and words of the line fed whole.
inline void check_pieces_read_as_whole(Normalizer &n, const char *line) {
    error_stack_begin_call();
    const std::vector<Word> words = words_of(line);
    const Result whole = n.run(words, {});
    ASSERT_EQ(whole.status, QX_STATUS_SUCCESS) << line;
    auto texts = [](const Result &r) {
        std::string s;
        for (const Word &w : r.words) s += (s.empty() ? "" : " ") + w.text;
        return s;
    };
    // Each way: where each word is cut.
    std::vector<std::vector<size_t>> inside;
    for (const Word &w : words) inside.push_back(inner_boundaries(w.text));
    std::vector<std::vector<std::vector<size_t>>> ways = {inside};
    for (size_t k = 0; k < words.size(); k++)
        for (size_t at : inside[k]) {
            ways.push_back(std::vector<std::vector<size_t>>(words.size()));
            ways.back()[k] = {at};
        }
    for (const auto &cut : ways) {
        std::vector<Word> pieces;
        std::string shown;
        for (size_t k = 0; k < words.size(); k++) {
            size_t from = 0;
            for (size_t c = 0; c <= cut[k].size(); c++) {
                const size_t to = c < cut[k].size() ? cut[k][c] : words[k].text.size();
                const std::string piece = (k > 0 && from == 0 ? " " : "") + words[k].text.substr(from, to - from);
                pieces.push_back({piece, words[k].start, words[k].end, words[k].confidence});
                shown += (shown.empty() ? "" : "|") + piece;
                from = to;
            }
        }
        const std::vector<size_t> at_once = {pieces.size()}, one_each(pieces.size(), 1);
        for (const std::vector<size_t> &steps : {at_once, one_each}) {
            const Result r = n.feed(pieces, steps, [](size_t) {}, true);
            ASSERT_EQ(r.status, QX_STATUS_SUCCESS) << shown;
            EXPECT_EQ(r.text, whole.text) << shown << " in " << steps.size() << " steps";
            EXPECT_EQ(texts(r), texts(whole)) << shown << " in " << steps.size() << " steps";
        }
    }
}

// The words, all appended to the history in one go and rendered together at
// the flush, as nothing had been committed before the end (a blank between
// the words).
inline Result all_at_once(Normalizer &n, const std::vector<Word> &words) {
    text_normalizer *tn = n.pipeline();
    Result r;
    token_list *list = nullptr;
    EXPECT_EQ(token_list_new(&list), QX_STATUS_SUCCESS);
    std::vector<qx_vellith_word_t> records;
    for (size_t i = 0; i < words.size(); i++) {
        for (const char *text : {" ", words[i].text.c_str()}) {
            if (text[0] == ' ' && i == 0) continue;
            norm_token *t = nullptr;
            EXPECT_EQ(token_new(0, (int32_t)strlen(text) - 1, text, 0, 0, 0, &t), QX_STATUS_SUCCESS);
            t->word_position = text[0] == ' ' ? -1 : (int32_t)i;
            token_list_push(list, t);
        }
        records.push_back({(char *)words[i].text.c_str(), words[i].start, words[i].end, words[i].confidence});
    }
    tn->words_fed = (int32_t)words.size();
    token_list *out = nullptr;
    r.status = text_normalizer_append(tn, list, &out);
    if (r.status == QX_STATUS_SUCCESS) r.status = text_normalizer_flush(tn, &out);
    char *text = nullptr;
    int32_t count = 0, pending_count = 0;
    qx_vellith_word_t *made = nullptr, *pending = nullptr;
    if (r.status == QX_STATUS_SUCCESS)
        r.status = output_words_from_tokens(out, (int32_t)words.size(), &pending_count, &pending, (int32_t)records.size(),
                                            records.data(), 1, &text, &count, &made);
    if (r.status == QX_STATUS_SUCCESS) {
        r.text = text;
        for (int32_t i = 0; i < count; i++)
            r.words.push_back({made[i].word, made[i].start_sec, made[i].end_sec, made[i].confidence});
    }
    qx_vellith_transcript_delete(text);
    qx_vellith_words_delete(count, made);
    qx_vellith_words_delete(pending_count, pending);
    token_list_free(out);
    text_normalizer_reset(tn);
    return r;
}

// One fuzzed utterance's outcome: a failure may only be the refusal of
// malformed text, and the normaliser is then made ready for the next
// utterance; a result is valid UTF-8 and leaves nothing pending. True when the
// utterance went through.
inline bool check_fuzzed_utterance(Normalizer &n, const Result &r, int utterance) {
    if (r.status != QX_STATUS_SUCCESS) {
        EXPECT_EQ(r.status, QX_STATUS_INVALID_ARGUMENT) << "utterance " << utterance;
        Result ignored;
        n.step({}, true, &ignored);
        return false;
    }
    EXPECT_TRUE(utf8_is_valid(r.text.c_str())) << "utterance " << utterance;
    for (const Word &w : r.words) EXPECT_TRUE(utf8_is_valid(w.text.c_str()));
    EXPECT_EQ(n.pending_count(), 0);
    return true;
}

// Random pieces as the decoder writes them, fed to a normaliser of `code`
// (`forward`: written text) with and without word spacing: `utterances`
// utterances of 1 to `max_length` words made by make_word(), the first
// without a blank and each later one with a leading blank about half the
// time (without one it continues the word before), each word one piece; or,
// with `most_pieces` above 1, each later one with a leading blank, and each
// cut at random characters into one to that many pieces. Fed in one step and
// in random steps, an utterance gives the same text and words (or the same
// refusal of malformed text), and its words, joined with a blank where the
// language writes blanks, are its text. It gives the text of the same words
// fed whole (a piece for each word between blanks) too, where the pipeline
// joins the pieces of a word (a segmenter that takes the words as they come
// cuts its text where they were cut), and for the words cut here.
template <class Rng, class MakeWord>
inline void check_random_pieces(const char *code, bool forward, Rng &rng, MakeWord make_word, int utterances,
                                size_t max_length, size_t most_pieces = 1) {
    static const gender_lexicon EMPTY_LEXICON = {};
    for (bool spacing : {true, false}) {
        Normalizer n(code, spacing);
        ASSERT_EQ(n.status(), QX_STATUS_SUCCESS) << code;
        if (forward) n.forward((void *)&EMPTY_LEXICON);
        for (int utterance = 0; utterance < utterances; utterance++) {
            std::vector<Word> pieces, joined;
            const size_t length = 1 + rng() % max_length;
            for (size_t i = 0; i < length; i++) {
                const std::string word = make_word();
                const bool blank = i > 0 && (most_pieces > 1 || rng() % 2);
                // The cuts, rising, at distinct character boundaries.
                std::vector<size_t> cuts;
                if (most_pieces > 1) {
                    std::vector<size_t> at = inner_boundaries(word);
                    for (size_t k = rng() % most_pieces; k > 0 && !at.empty(); k--) {
                        const size_t pick = rng() % at.size();
                        cuts.push_back(at[pick]);
                        at.erase(at.begin() + (long)pick);
                    }
                    std::sort(cuts.begin(), cuts.end());
                }
                cuts.push_back(word.size());
                for (size_t c = 0, from = 0; c < cuts.size(); from = cuts[c++]) {
                    const std::string piece = (c == 0 && blank ? " " : "") + word.substr(from, cuts[c] - from);
                    pieces.push_back({piece, (float)pieces.size() + 1, (float)pieces.size() + 1.5f, 0.5f});
                }
                if (blank || joined.empty()) joined.push_back({blank ? " " : "", (float)i + 1, (float)i + 1.5f, 0.5f});
                joined.back().text += word;
            }
            // Long texts are shown by their ends.
            auto shown = [](const std::string &t) {
                return t.size() <= 240 ? t : t.substr(0, 120) + " ... " + t.substr(t.size() - 100);
            };
            std::string cut;
            for (const Word &p : pieces) cut += (cut.empty() ? "[" : "|") + p.text;
            const std::string what = std::string(code) + (forward ? " written" : " spoken") +
                                     (spacing ? ", spaced" : ", unspaced") + ": " + shown(cut) + "]";
            error_stack_begin_call();
            const Result whole = n.feed(pieces, {pieces.size()}, [](size_t) {}, true);
            const Result steps = n.feed(pieces, random_steps(rng, pieces.size(), 3), [](size_t) {}, true);
            const bool as_whole = most_pieces > 1 || !n.pipeline()->segmenter->ops->feed_word;
            const Result words = as_whole ? n.feed(joined, {joined.size()}, [](size_t) {}, true) : whole;
            ASSERT_EQ(steps.status, whole.status) << what;
            ASSERT_EQ(words.status, whole.status) << what;
            if (whole.status != QX_STATUS_SUCCESS) {
                EXPECT_EQ(whole.status, QX_STATUS_INVALID_ARGUMENT) << what;
                continue;
            }
            EXPECT_TRUE(steps.text == whole.text) << what << "\n one step: " << shown(whole.text)
                                                  << "\n in steps: " << shown(steps.text);
            EXPECT_TRUE(steps.words == whole.words) << what << "\n one step: " << shown(word_spans(whole))
                                                    << "\n in steps: " << shown(word_spans(steps));
            EXPECT_TRUE(words.text == whole.text) << what << "\n in pieces: " << shown(whole.text)
                                                  << "\n words whole: " << shown(words.text);
            std::string texts, whole_texts;
            for (const Word &w : whole.words) texts += (texts.empty() || !spacing ? "" : " ") + w.text;
            for (const Word &w : words.words) whole_texts += (whole_texts.empty() || !spacing ? "" : " ") + w.text;
            EXPECT_TRUE(texts == whole.text) << what << "\n text: " << shown(whole.text)
                                             << "\n words: " << shown(texts);
            EXPECT_TRUE(whole_texts == texts) << what << "\n words in pieces: " << shown(texts)
                                              << "\n words whole: " << shown(whole_texts);
            EXPECT_EQ(n.pending_count(), 0) << what;
        }
    }
}

}  // namespace tn_harness
