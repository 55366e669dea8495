// The Japanese input segmenter: text is held until a run of one script is
// complete, then cut into words by the word analyser; the analyser is loaded
// at run time, and a machine without it fails only where it is needed.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "base/errors.h"
#include "base/memory.h"
#include "engine/model/language_info.h"
#include "textnorm/chars.h"
#include "textnorm/cjk/japanese/ja_word_analyser.h"
#include "textnorm/cjk/japanese/japanese.h"
#include "tests/support/allocation_failures.h"
#include "tests/support/error_stack.h"
#include "tests/textnorm/normalizer_harness.h"

namespace {

// A segmenter of its own, as the pipeline holds one; its model knows the
// phonemes t and o.
struct Segmenter {
    char phoneme_t[2] = "t", phoneme_o[2] = "o";
    char *phonemes[2] = {phoneme_t, phoneme_o};
    language_symbols symbols = {2, phonemes};
    language_info info = {};
    tokenizer_state tokenizer = {};
    ja_segmenter_state *state = nullptr;
    Segmenter() {
        snprintf(info.code, sizeof info.code, "ja");
        info.symbols = &symbols;
        tokenizer.language = LANG_JA;
        tokenizer.info = &info;
        state = (ja_segmenter_state *)mem_calloc(1, sizeof(ja_segmenter_state));
        state->tokenizer = &tokenizer;
    }
    ~Segmenter() { ja_segmenter_destroy(state); }
    qx_status_t feed(const char *text, std::vector<std::string> *out) {
        token_list *list = nullptr;
        qx_status_t st = ja_segmenter_feed(state, text, ' ', 1, 1, 0, &list);
        collect(list, out);
        return st;
    }
    qx_status_t flush(std::vector<std::string> *out) {
        token_list *list = nullptr;
        qx_status_t st = ja_segmenter_flush(state, 1, 1, &list);
        collect(list, out);
        return st;
    }
    static void collect(token_list *list, std::vector<std::string> *out) {
        for (norm_token *t = list ? list->head : nullptr; t; t = t->next) out->push_back(t->text);
        token_list_free(list);
    }
    std::string pending() const { return state->pending_text ? state->pending_text : ""; }
    // The words handed out by feeds and the flush, spaces left out, each as
    // its text or {text|pronunciation}.
    qx_status_t feed_all(const std::vector<const char *> &texts, std::vector<std::string> *words) {
        for (const char *text : texts) {
            token_list *list = nullptr;
            qx_status_t st = ja_segmenter_feed(state, text, ' ', 1, 1, 0, &list);
            markup(list, words);
            if (st != QX_STATUS_SUCCESS) return st;
        }
        token_list *list = nullptr;
        qx_status_t st = ja_segmenter_flush(state, 1, 1, &list);
        markup(list, words);
        return st;
    }
    static void markup(token_list *list, std::vector<std::string> *out) {
        for (norm_token *t = list ? list->head : nullptr; t; t = t->next) {
            if (strcmp(t->text, " ") == 0) continue;
            out->push_back(t->pronunciation ? std::string("{") + t->text + "|" + t->pronunciation + "}" : t->text);
        }
        token_list_free(list);
    }
};

std::string joined(const std::vector<std::string> &words) {
    std::string s;
    for (const std::string &w : words) s += w;
    return s;
}

bool analyser_present() {
    ja_word_analyser *a = nullptr;
    error_stack_begin_call();
    if (ja_word_analyser_open(&a) != QX_STATUS_SUCCESS) return false;
    ja_word_analyser_close(a);
    return true;
}

// The analyser is installed by the set-up script; without it these cases
// cannot run.
#define REQUIRE_ANALYSER()                                                    \
    do {                                                                      \
        if (!analyser_present()) GTEST_SKIP() << "no Japanese word analyser"; \
    } while (0)

TEST(JapaneseSegmenter, OneScriptRunStaysPendingUntilTheScriptChanges) {
    REQUIRE_ANALYSER();
    Segmenter s;
    std::vector<std::string> out;
    ASSERT_EQ(s.feed("き", &out), QX_STATUS_SUCCESS);
    ASSERT_EQ(s.feed("ょう", &out), QX_STATUS_SUCCESS);
    ASSERT_EQ(s.feed("は", &out), QX_STATUS_SUCCESS);
    EXPECT_TRUE(out.empty());
    EXPECT_EQ(s.pending(), "きょうは");
    // An ideograph after hiragana ends the run: everything is cut at once and
    // kept back, so the next text can still re-cut its last words.
    ASSERT_EQ(s.feed("東", &out), QX_STATUS_SUCCESS);
    EXPECT_EQ(s.pending(), "");
    ASSERT_NE(s.state->kept_tokens, nullptr);
    ASSERT_EQ(s.flush(&out), QX_STATUS_SUCCESS);
    EXPECT_EQ(joined(out), "きょう は 東") << joined(out);
    EXPECT_NE(out.back(), " ");  // no trailing space token
    EXPECT_EQ(s.state->kept_tokens, nullptr);
}

// Fed words: when a new run starts after a kept sentence mark, the word
// before the mark goes out at once, and once only; the text after it is cut
// as if it had waited (the same tokens as the segmenter fed the same words
// and never handing it out early would give: the text, in order).
TEST(JapaneseSegmenter, TheWordBeforeAKeptMarkGoesOutWhenANewRunStarts) {
    REQUIRE_ANALYSER();
    const std::vector<const char *> words = {"行き", "まし", "た", "。", "二", "千", "年", "に", "雨"};
    for (bool flush_early : {false, true}) {
        Segmenter s;
        std::vector<std::string> out;
        size_t handed_out_at = 0;  // how many words were fed when "た" went out
        const size_t fed = flush_early ? 5 : words.size();
        for (size_t i = 0; i < fed; i++) {
            token_list *list = nullptr;
            ASSERT_EQ(JA_SEGMENTER_OPS.feed_word(s.state, words[i], (int32_t)i, 0, 1, &list), QX_STATUS_SUCCESS);
            Segmenter::markup(list, &out);
            if (!handed_out_at && std::find(out.begin(), out.end(), "た") != out.end()) handed_out_at = i + 1;
        }
        EXPECT_EQ(handed_out_at, 5u) << joined(out);  // with "二", while "。" is still kept
        ASSERT_EQ(s.flush(&out), QX_STATUS_SUCCESS);
        std::string text;
        for (size_t i = 0; i < fed; i++) text += words[i];
        EXPECT_EQ(joined(out), text);
        EXPECT_EQ(std::count(out.begin(), out.end(), "た"), 1) << joined(out);
        EXPECT_EQ(s.state->kept_tokens, nullptr);
    }
}

TEST(JapaneseSegmenter, TenCharactersOfOneScriptAreCut) {
    REQUIRE_ANALYSER();
    Segmenter s;
    std::vector<std::string> out;
    ASSERT_EQ(s.feed("ひらがなひらがな", &out), QX_STATUS_SUCCESS);
    EXPECT_EQ(s.pending(), "ひらがなひらがな");
    ASSERT_EQ(s.feed("ひら", &out), QX_STATUS_SUCCESS);
    EXPECT_EQ(s.pending(), "");
    ASSERT_EQ(s.flush(&out), QX_STATUS_SUCCESS);
    EXPECT_EQ(joined(out).find(' ') != std::string::npos, true);
}

TEST(JapaneseSegmenter, LatinTextWaitsForAJapaneseCharacterAndAnother) {
    REQUIRE_ANALYSER();
    Segmenter s;
    std::vector<std::string> out;
    ASSERT_EQ(s.feed("abc", &out), QX_STATUS_SUCCESS);
    ASSERT_EQ(s.feed("de", &out), QX_STATUS_SUCCESS);
    EXPECT_EQ(s.pending(), "abcde");
    ASSERT_EQ(s.feed("猫", &out), QX_STATUS_SUCCESS);
    EXPECT_EQ(s.pending(), "abcde猫");
    ASSERT_EQ(s.feed("1", &out), QX_STATUS_SUCCESS);  // a one-byte character after an ideograph
    EXPECT_EQ(s.pending(), "");
    ASSERT_EQ(s.flush(&out), QX_STATUS_SUCCESS);
    EXPECT_EQ(joined(out), "abcde 猫 1");
}

TEST(JapaneseSegmenter, FlushCutsWhatIsPendingAndKept) {
    REQUIRE_ANALYSER();
    Segmenter s;
    std::vector<std::string> out;
    ASSERT_EQ(s.feed("すもももももももものうち", &out), QX_STATUS_SUCCESS);
    ASSERT_EQ(s.feed("です", &out), QX_STATUS_SUCCESS);
    ASSERT_EQ(s.flush(&out), QX_STATUS_SUCCESS);
    std::string text;
    for (const std::string &w : out)
        if (w != " ") text += w;
    EXPECT_EQ(text, "すもももももももものうちです");
    EXPECT_NE(out.back(), " ");
}

TEST(JapaneseSegmenter, MiddleDotsNeverReachTheRules) {
    REQUIRE_ANALYSER();
    Segmenter s;
    std::vector<std::string> out;
    ASSERT_EQ(s.feed("テレビ・ゲーム゠です", &out), QX_STATUS_SUCCESS);
    ASSERT_EQ(s.flush(&out), QX_STATUS_SUCCESS);
    for (const std::string &w : out) {
        EXPECT_NE(w, "・");
        EXPECT_NE(w, "゠");
    }
    EXPECT_NE(joined(out).find("テレビ"), std::string::npos);
}

TEST(JapaneseSegmenter, FullWidthFormsAreFolded) {
    REQUIRE_ANALYSER();
    Segmenter s;
    std::vector<std::string> out;
    ASSERT_EQ(s.feed("ＡＢＣ１２３です", &out), QX_STATUS_SUCCESS);
    ASSERT_EQ(s.flush(&out), QX_STATUS_SUCCESS);
    EXPECT_NE(joined(out).find("ABC123"), std::string::npos) << joined(out);
}

// A custom pronunciation is one token whose pronunciation ends at its last
// phoneme, fed in one text or across several, and also when a later text cuts
// it again with the words kept before it.
TEST(JapaneseSegmenter, CustomPronunciationsFedWholeAndAcrossFeeds) {
    REQUIRE_ANALYSER();
    const struct {
        std::vector<const char *> feeds;
        std::vector<std::string> words;
    } CASES[] = {
        {{"{東|t o}です。"}, {"{東|t o}", "です", "。"}},
        {{"{東|t o}", "です", "。"}, {"{東|t o}", "です", "。"}},
        {{"{東|t o}で", "す。"}, {"{東|t o}", "です", "。"}},
        {{"{東|", "t o", "}です。"}, {"{東|t o}", "です", "。"}},
        {{"{", "東", "|t", " o}", "です", "。"}, {"{東|t o}", "です", "。"}},
        {{"{東|t o}。"}, {"{東|t o}", "。"}},
        {{"{東|t o}", "。"}, {"{東|t o}", "。"}},
        {{"今日は", "{東|t o}", "です"}, {"今日", "は", "{東|t o}", "です"}},
        {{"{東|t o}{西|o}", "です"}, {"{東|t o}", "{西|o}", "です"}},
    };
    for (const auto &c : CASES) {
        Segmenter s;
        std::vector<std::string> words;
        error_stack_begin_call();
        ASSERT_EQ(s.feed_all(c.feeds, &words), QX_STATUS_SUCCESS) << c.feeds[0];
        EXPECT_EQ(words, c.words) << c.feeds[0];
        EXPECT_EQ(s.state->kept_tokens, nullptr);
    }
}

TEST(JapaneseSegmenter, InvalidTextIsRefusedAndThePendingTextKept) {
    Segmenter s;
    std::vector<std::string> out;
    ASSERT_EQ(s.feed("abc", &out), QX_STATUS_SUCCESS);
    error_stack_begin_call();
    EXPECT_EQ(s.feed("\xE3\x81", &out), QX_STATUS_INVALID_ARGUMENT);
    EXPECT_EQ(s.pending(), "abc");
    EXPECT_EQ(s.feed("", &out), QX_STATUS_SUCCESS);
    EXPECT_EQ(s.pending(), "abc");
}

// The words of a parse, of a short text and of long ones (which the analyser
// gets in pieces): the begin and end markers around them, the words in the
// text's order and inside it, only blanks left out between them, and a second
// parse of the same text gives the same words.
TEST(JapaneseWordAnalyser, WordsCoverShortAndLongTextsInOrder) {
    REQUIRE_ANALYSER();
    ja_word_analyser *a = nullptr;
    ASSERT_EQ(ja_word_analyser_open(&a), QX_STATUS_SUCCESS);
    const std::string sentence = "私は東京のアパートに三百円で住んでいます。 S.A.M³ab.c/1.234 ";
    struct word {
        int32_t offset, length, char_type, status;
        std::string features;
        bool operator==(const word &o) const {
            return offset == o.offset && length == o.length && char_type == o.char_type && status == o.status &&
                   features == o.features;
        }
    };
    auto parse = [&](const std::string &text, std::vector<word> *out) {
        const ja_morpheme *m = nullptr;
        int32_t count = 0;
        out->clear();
        if (ja_word_analyser_parse(a, text.c_str(), &m, &count) != QX_STATUS_SUCCESS) return false;
        for (int32_t i = 0; i < count; i++)
            out->push_back(
                {m[i].offset, m[i].length, m[i].char_type, m[i].status, m[i].features ? m[i].features : "(null)"});
        return true;
    };
    // Sentences, and runs of one kind of character longer than the analyser
    // reads at once: 128k digits, kanji numerals and katakana.
    std::vector<std::string> texts;
    for (size_t bytes : {100, 5000, 70000}) {
        std::string text;
        while (text.size() < bytes) text += sentence;
        texts.push_back(text);
    }
    texts.push_back(std::string(131072, '7'));
    for (const char *unit : {"十", "アパート"}) {
        std::string text;
        while (text.size() < 90000) text += unit;
        texts.push_back(text);
    }
    for (const std::string &text : texts) {
        const size_t bytes = text.size();
        std::vector<word> words, again;
        ASSERT_TRUE(parse(text, &words)) << bytes;
        ASSERT_GE(words.size(), 3u) << bytes;
        EXPECT_EQ(words.front().status, 2) << bytes;
        EXPECT_EQ(words.back().status, 3) << bytes;
        size_t end = 0;
        for (size_t i = 1; i + 1 < words.size(); i++) {
            const word &w = words[i];
            ASSERT_LE(w.status, 1) << bytes << " word " << i;
            ASSERT_GT(w.length, 0) << bytes << " word " << i;
            ASSERT_EQ((size_t)w.offset, text.find_first_not_of(' ', end)) << bytes << " word " << i;
            ASSERT_LE((size_t)(w.offset + w.length), text.size()) << bytes << " word " << i;
            EXPECT_TRUE(utf8_is_valid(text.substr((size_t)w.offset, (size_t)w.length).c_str())) << bytes << " word " << i;
            EXPECT_NE(w.features, "(null)") << bytes << " word " << i;
            end = (size_t)(w.offset + w.length);
        }
        EXPECT_EQ(text.find_first_not_of(' ', end), std::string::npos) << bytes;
        ASSERT_TRUE(parse(text, &again)) << bytes;
        EXPECT_TRUE(again == words) << bytes;
    }
    ja_word_analyser_close(a);
}

// With the analyser library missing, the segmenter's cut fails with a record
// that says so; the normaliser cuts its words where the script changes and
// still works.
TEST(JapaneseSegmenter, MissingAnalyserFailsOnlyWhereItIsNeeded) {
    ja_word_analyser_set_library("libqx-no-such-analyser.so.0");
    {
        Segmenter s;
        std::vector<std::string> out;
        ASSERT_EQ(s.feed("きょうは", &out), QX_STATUS_SUCCESS);  // still pending: nothing to cut
        error_stack_begin_call();
        EXPECT_EQ(s.feed("東", &out), QX_STATUS_RUNTIME_ERROR);
        const std::vector<std::string> stack = error_stack_messages();
        bool named = false;
        for (const std::string &m : stack) named = named || m.find("Japanese word analyser unavailable") != std::string::npos;
        EXPECT_TRUE(named);
        error_stack_begin_call();
        EXPECT_EQ(s.flush(&out), QX_STATUS_SUCCESS);  // nothing pending or kept
    }
    {
        tn_harness::Normalizer n("ja", false);
        ASSERT_EQ(n.status(), QX_STATUS_SUCCESS);
        const tn_harness::Result r = n.run(tn_harness::words_of("二 十 三 です"), {});
        EXPECT_EQ(r.status, QX_STATUS_SUCCESS);
        EXPECT_EQ(r.text, "23です");
        tn_harness::Normalizer f("ja", false);
        f.pipeline()->mode = 0;
        EXPECT_EQ(f.run(tn_harness::words_of("5km"), {}).text, "ゴキロメートル");
        // Written to spoken, a word mixing Japanese and digits is cut where
        // the script changes, which finds the month and the day too; the
        // analyser's failure leaves no record behind.
        error_stack_begin_call();
        const tn_harness::Result mixed = f.run(tn_harness::words_of("今日は5月20日です"), {});
        EXPECT_EQ(mixed.status, QX_STATUS_SUCCESS);
        EXPECT_EQ(mixed.text, "今日はゴガツハツカです");
        EXPECT_TRUE(error_stack_messages().empty());
        // With blanks between the words, 一時 after 十 goes on its number, and
        // digits written before 万 keep it, as with the analyser; after 万,
        // 億 or 兆, 一時 and 一部 stay whole.
        tn_harness::Normalizer spaced("ja", true);
        EXPECT_EQ(spaced.run(tn_harness::words_of("十 一時 に 8 万 円"), {}).text, "11時 に 8 万 円");
        EXPECT_EQ(spaced.run(tn_harness::words_of("二 万 一時 に 三 兆 一部 を 百 一番"), {}).text,
                  "20000 一時 に 3000000000000 一部 を 101番");
    }
    ja_word_analyser_set_library(nullptr);
}

// Every allocation of a normaliser's build fails once in turn: a failed
// segmenter names the Japanese segmenter's step for Japanese and the generic
// one for every other language, never the other's.
TEST(JapaneseSegmenter, FailedAllocationNamesTheLanguagesSegmenter) {
    const char *const japanese = "028e490", *const generic = "7968177";
    for (const char *code : tn_harness::every_language()) {
        const bool is_japanese = std::string(code) == "ja";
        std::string failures;
        for (qx_test::allocation_failures &f : qx_test::allocation_failures()) {
            error_stack_begin_call();
            const qx_status_t status = f.run([&] { return tn_harness::Normalizer(code).status(); });
            if (!f.fired()) {
                ASSERT_EQ(status, QX_STATUS_SUCCESS) << code;
                break;
            }
            for (const std::string &m : error_stack_messages()) failures += m + "\n";
        }
        EXPECT_NE(failures.find(is_japanese ? japanese : generic), std::string::npos) << code << "\n" << failures;
        EXPECT_EQ(failures.find(is_japanese ? generic : japanese), std::string::npos) << code;
    }
}

}  // namespace
