// Every allocation under the library's calls goes through its allocation
// functions, where the failure seam sees it. This program replaces the
// global operator new and delete to count the calls made while one of the
// library's calls runs: there must be none, in every language with text
// normalisation on, on the engine's road (init, process, flush, delete) and
// on the normaliser's (its build, fed words, flush, in both directions).
#include <gtest/gtest.h>

#include <dlfcn.h>
#include <execinfo.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <atomic>
#include <new>
#include <string>
#include <vector>

#include "base/include/qx_vellith.h"
#include "engine/model/language_info.h"
#include "textnorm/languages.h"
#include "textnorm/pipeline.h"
#include "textnorm/rules.h"
#include "tests/support/engine_fixture.h"

namespace {

// Counted only while a call of the library runs (any thread).
std::atomic<int> g_counting{0};
std::atomic<int64_t> g_news{0};

// The Japanese word analyser is a library of its own (MeCab, loaded when a
// cut first needs it), whose allocations are its own business.
bool from_word_analyser() {
    void *frames[48];
    const int depth = backtrace(frames, 48);
    for (int i = 0; i < depth; i++) {
        Dl_info info;
        if (dladdr(frames[i], &info) && info.dli_fname && strstr(info.dli_fname, "mecab")) return true;
    }
    return false;
}

void *counted_new(size_t size, size_t alignment = 0) {
    if (g_counting.load(std::memory_order_relaxed) && !from_word_analyser())
        g_news.fetch_add(1, std::memory_order_relaxed);
    if (size == 0) size = 1;
    void *p = nullptr;
    if (alignment > alignof(max_align_t)) {
        if (posix_memalign(&p, alignment, size) != 0) p = nullptr;
    } else {
        p = malloc(size);
    }
    return p;
}

// The operator new calls the library made while `call` ran.
template <class Call>
int64_t news_during(Call &&call) {
    const int64_t before = g_news.load();
    g_counting.store(1);
    call();
    g_counting.store(0);
    return g_news.load() - before;
}

}  // namespace

// The replacements take their memory from malloc and give it back with free.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

void *operator new(size_t size) {
    if (void *p = counted_new(size)) return p;
    throw std::bad_alloc();
}
void *operator new[](size_t size) {
    if (void *p = counted_new(size)) return p;
    throw std::bad_alloc();
}
void *operator new(size_t size, const std::nothrow_t &) noexcept { return counted_new(size); }
void *operator new[](size_t size, const std::nothrow_t &) noexcept { return counted_new(size); }
void *operator new(size_t size, std::align_val_t a) {
    if (void *p = counted_new(size, (size_t)a)) return p;
    throw std::bad_alloc();
}
void *operator new[](size_t size, std::align_val_t a) {
    if (void *p = counted_new(size, (size_t)a)) return p;
    throw std::bad_alloc();
}
void operator delete(void *p) noexcept { free(p); }
void operator delete[](void *p) noexcept { free(p); }
void operator delete(void *p, size_t) noexcept { free(p); }
void operator delete[](void *p, size_t) noexcept { free(p); }
void operator delete(void *p, std::align_val_t) noexcept { free(p); }
void operator delete[](void *p, std::align_val_t) noexcept { free(p); }
void operator delete(void *p, size_t, std::align_val_t) noexcept { free(p); }
void operator delete[](void *p, size_t, std::align_val_t) noexcept { free(p); }

namespace {

// The counter sees an operator new made while a call runs.
TEST(AllocationSeam, TheCounterSeesOperatorNew) {
    const int64_t n = news_during([] { delete new std::string(100, 'x'); });
    EXPECT_EQ(n, 2);
}

// Utterances of every kind the rules of a language read, spoken and written.
struct language_lines {
    const char *code;
    bool spacing;
    std::vector<const char *> spoken, written;
};

const std::vector<language_lines> LINES = {
    {"en", true,
     {"I SAW TWENTY ONE DOGS AND THREE HUNDRED FORTY FIVE CATS", "TWENTY THREE POINT FIVE PERCENT",
      "ONE HUNDRED PLUS TWO EQUALS ONE HUNDRED TWO", "MINUS FIVE TIMES SEVEN DIVIDED BY TWO",
      "THREE MILLION FOUR HUNDRED THOUSAND FIVE HUNDRED AND TWELVE", "NUMBER SEVEN AND ONE POINT FIVE FIVE FIVE FIVE"},
     {"I paid $23.50 for 4 kg on 12/05/2020 at 3:30 pm .", "Dr. Smith said 25% of 1,000 was -5 at No. 7",
      "call 555-1234 or visit www.example.com on May 3rd 1999", "the 1990s and 21st of June 2021 , 3/4 cup",
      "10-20 km/h , 5'11\" and 100°C @ 9am"}},
    {"de", true,
     {"ICH HABE ZWEI KOMMA FÜNF HUNDE UND DREIUNDZWANZIG PROZENT", "ZWEITAUSENDFÜNFHUNDERT MILLIARDEN PLUS DREI",
      "MINUS ACHT MAL NEUN GLEICH MINUS ZWEIUNDSIEBZIG"},
     {"Am 3. Mai kostet es 12,50 € und 5 km weit .", "Dr. Müller rief 0170 1234567 um 14:30 Uhr an",
      "1.000.000 Einwohner , 20 % und der 21. Juni 2021", "5-10 kg , 3/4 Liter und -5 °C"}},
    {"fr", true,
     {"J'AI VINGT DEUX CHIENS ET QUATRE-VINGT-DIX-NEUF CHATS", "DEUX VIRGULE CINQ POUR CENT PLUS TROIS",
      "MILLE DEUX CENT TRENTE QUATRE MOINS SOIXANTE ET ONZE"},
     {"1 maison 5km 90 km/h 5,50€ 14:30 PM 05/01/2020 3/4 1ER 10-20 www.exemple.fr M. (514) 555-1234",
      "A4 @ 3,14 et 25 % le 1er mai 2021"}},
    {"es", true,
     {"DOS MIL DOS PERROS Y VEINTITRÉS COMA CINCO POR CIENTO", "MENOS CINCO POR SIETE IGUAL A MENOS TREINTA Y CINCO"},
     {"El 3 de mayo pagué 12,50 € por 4 kg a las 15:30 .", "Sr. García llamó al 91 123 45 67 , 21º aniversario",
      "1.000.000 habitantes , 25 % y -5 °C , 3/4 taza"}},
    {"it", true,
     {"DUE MILIONI E TRECENTO VIRGOLA CINQUE PER CENTO", "MENO CINQUE PER SETTE UGUALE MENO TRENTACINQUE"},
     {"Il 3 maggio ho pagato 12,50 € per 4 kg alle 15:30 .", "Dott. Rossi , 1° posto , 3/4 di litro e -5 °C",
      "1.000.000 abitanti , 25 % , tel. 06 1234 5678"}},
    {"pt", true,
     {"DOIS MIL E DOIS CÃES E VINTE E TRÊS VÍRGULA CINCO POR CENTO", "MENOS CINCO VEZES SETE IGUAL A MENOS TRINTA E CINCO"},
     {"Em 3 de maio paguei R$ 12,50 por 4 kg às 15:30 .", "Sr. Silva , 1º lugar , 3/4 de litro e -5 °C",
      "1.000.000 habitantes , 25 % , € 2 milhões"}},
    {"ko", true,
     {"삼 점 오 명 그리고 오십 퍼센트", "이천 이십 사 년 마이너스 오 도"},
     {"2024년 3월 5일 오후 3시 30분 에 12,500원 을 냈다", "기온은-5~10도 , 50% , 010-1234-5678", "5-10km 와 3.5kg"}},
    {"ja", false,
     {"今日 は 二 十 五 日 です", "三 百 万 円 と 五 十 パーセント"},
     {"2024年3月5日 午後3時30分 に 12,500円 を 払った", "ヒャク B 七 〞 今日 は 25 日", "5-10km と 3.5kg , 50%"}},
};

// Feeds a line word by word as the engine does, then flushes: the operator
// new calls made inside the normaliser's calls.
int64_t normalise_line(text_normalizer *tn, bool spacing, const char *line) {
    std::vector<std::string> words;
    for (const char *p = line; *p;) {
        while (*p == ' ') p++;
        const char *e = p;
        while (*e && *e != ' ') e++;
        if (e > p) words.emplace_back(p, (size_t)(e - p));
        p = e;
    }
    std::vector<qx_vellith_word_t> records(words.size());
    for (size_t i = 0; i < words.size(); i++) records[i] = {(char *)words[i].c_str(), (float)i + 1, (float)i + 1.5f, 1};
    int32_t pending_count = 0;
    qx_vellith_word_t *pending = nullptr;
    int64_t news = 0;
    qx_status_t st = QX_STATUS_SUCCESS;
    for (size_t i = 0; i <= words.size() && st == QX_STATUS_SUCCESS; i++) {
        token_list *out = nullptr;
        char *text = nullptr;
        int32_t count = 0;
        qx_vellith_word_t *made = nullptr;
        news += news_during([&] {
            if (i < words.size()) {
                if (i > 0 && spacing) st = text_normalizer_feed_word(tn, " ", &out);
                if (st == QX_STATUS_SUCCESS) st = text_normalizer_feed_word(tn, words[i].c_str(), &out);
            } else {
                st = text_normalizer_flush(tn, &out);
            }
            if (st == QX_STATUS_SUCCESS)
                st = output_words_from_tokens(out, text_normalizer_words_fed(tn), &pending_count, &pending,
                                              i < words.size() ? 1 : 0, i < words.size() ? &records[i] : nullptr,
                                              spacing ? 1 : 0, &text, &count, &made);
            token_list_free(out);
            qx_vellith_transcript_delete(text);
            qx_vellith_words_delete(count, made);
        });
        EXPECT_EQ(st, QX_STATUS_SUCCESS) << line;
    }
    news += news_during([&] { text_normalizer_reset(tn); });
    qx_vellith_words_delete(pending_count, pending);
    return news;
}

// The row of a language of the languages record, or NULL.
template <class Row>
const Row *row_of(const std::vector<Row> &rows, const char *code) {
    for (const Row &row : rows)
        if (strcmp(row.code, code) == 0) return &row;
    return nullptr;
}

// The normaliser of every language of the languages record, both
// directions: its build and every fed word and flush.
TEST(AllocationSeam, TheNormaliserAllocatesOnlyThroughIt) {
    static const gender_lexicon EMPTY_LEXICON = {};
    for (uint32_t language = 0; language < LANG_COUNT; language++) {
        const language_lines *found = row_of(LINES, norm_language_code(language));
        ASSERT_NE(found, nullptr) << "no lines for " << norm_language_code(language);
        const language_lines &l = *found;
        for (const bool forward : {false, true}) {
            language_extra extra = {};
            extra.word_spacing = l.spacing ? 1 : 0;
            language_info info = {};
            snprintf(info.code, sizeof info.code, "%s", l.code);
            info.extra = &extra;
            language_binding *binding = nullptr;
            text_normalizer *tn = nullptr;
            qx_status_t st = QX_STATUS_SUCCESS;
            EXPECT_EQ(news_during([&] { st = text_normalizer_build(&info, &binding, &tn); }), 0) << l.code;
            ASSERT_EQ(st, QX_STATUS_SUCCESS) << l.code;
            if (forward) {
                tn->mode = 0;
                binding->analyser->analyser->lexicon = (void *)&EMPTY_LEXICON;
            }
            for (const char *line : forward ? l.written : l.spoken)
                EXPECT_EQ(normalise_line(tn, l.spacing, line), 0)
                    << l.code << (forward ? " written: " : " spoken: ") << line;
            EXPECT_EQ(news_during([&] {
                          text_normalizer_destroy(tn);
                          language_binding_destroy(binding);
                      }),
                      0)
                << l.code;
        }
    }
}

// An engine stream: every call from init to delete, flushing when a call
// raises the endpoint flag. Returns the operator new calls and the words.
int64_t stream(const std::string &model, float endpoint_seconds, const std::vector<int16_t> &audio,
               std::string *heard) {
    qx_vellith_t *e = nullptr;
    qx_status_t st = QX_STATUS_SUCCESS;
    int64_t news = news_during([&] { st = qx_vellith_init(model.c_str(), "cpu:1", endpoint_seconds, false, true, &e); });
    EXPECT_EQ(st, QX_STATUS_SUCCESS) << model;
    if (st != QX_STATUS_SUCCESS) return news;
    auto take = [&](char *text, int32_t n, qx_vellith_word_t *words) {
        for (int32_t i = 0; i < n; i++) *heard += std::string(words[i].word) + " ";
        qx_vellith_transcript_delete(text);
        qx_vellith_words_delete(n, words);
    };
    for (size_t at = 0; at + 512 <= audio.size(); at += 512) {
        char *text = nullptr;
        int32_t n = 0;
        qx_vellith_word_t *words = nullptr;
        bool endpoint = false;
        news += news_during([&] {
            st = qx_vellith_process(e, audio.data() + at, &text, &n, &words, endpoint_seconds > 0 ? &endpoint : nullptr);
        });
        EXPECT_EQ(st, QX_STATUS_SUCCESS);
        take(text, n, words);
        if (!endpoint) continue;
        news += news_during([&] { st = qx_vellith_flush(e, &text, &n, &words); });
        EXPECT_EQ(st, QX_STATUS_SUCCESS);
        take(text, n, words);
    }
    char *text = nullptr;
    int32_t n = 0;
    qx_vellith_word_t *words = nullptr;
    news += news_during([&] { st = qx_vellith_flush(e, &text, &n, &words); });
    EXPECT_EQ(st, QX_STATUS_SUCCESS);
    take(text, n, words);
    news += news_during([&] { qx_vellith_delete(e); });
    return news;
}

// The engine with normalisation on: the demo model on speech with pauses
// and endpoints, and a model of every language on its number words.
TEST(AllocationSeam, TheEngineAllocatesOnlyThroughIt) {
    qx_log_disable();
    using engine_fixture::append;
    using engine_fixture::silence;
    std::vector<int16_t> speech;
    for (const char *clip : {"million", "equals", "percent", "words"}) {
        append(speech, engine_fixture::read_wav(engine_fixture::repo_path(std::string("tests/data/demo/") + clip + ".wav")));
        append(speech, silence(1.6));
    }
    std::string heard;
    EXPECT_EQ(stream(engine_fixture::repo_path("models/en-demo.qx"), 0.5f, speech, &heard), 0) << heard;
    EXPECT_NE(heard.find("23.5%"), std::string::npos) << heard;

    struct language_words {
        const char *code;
        std::vector<std::string> words;  // heard as first, second, first (sorted)
        bool spacing;
    };
    const std::vector<language_words> rows = {
        {"en", {"five", "hundred"}, true},   {"de", {"fünf", "hundert"}, true},
        {"fr", {"cent", "cinq"}, true},      {"es", {"dos", "mil"}, true},
        {"it", {"due", "milioni"}, true},    {"pt", {"dois", "mil"}, true},
        {"ko", {"오십", "퍼센트"}, true},     {"ja", {"二", "十"}, false},
    };
    for (uint32_t language = 0; language < LANG_COUNT; language++) {
        const language_words *found = row_of(rows, norm_language_code(language));
        ASSERT_NE(found, nullptr) << "no words for " << norm_language_code(language);
        const language_words &row = *found;
        engine_fixture::tone_model_options o;
        o.language = row.code;
        o.words = row.words;
        o.word_spacing = row.spacing;
        const std::string model = engine_fixture::write_tone_model(o);
        std::string words;
        EXPECT_EQ(stream(model, 0.0f, engine_fixture::first_second_first(), &words), 0) << row.code << ": " << words;
        EXPECT_FALSE(words.empty()) << row.code;
        remove(model.c_str());
    }
}

}  // namespace
