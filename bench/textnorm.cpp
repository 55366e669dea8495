// Text normalisation: words per second through the English pipeline (number
// words and plain words, fed one per engine step; number words also on four
// threads at once, a normaliser each, as engines on several threads run),
// the cost of long words and long runs of words as their length grows
// (English, and every language in both directions over 16k, 32k and 64k
// characters; a Japanese word of digits up to 128k), the cost of failed steps
// fed again in a long utterance (and one long step aborted and fed again),
// mixed spoken utterances in every language, and the engine's cost per
// frame on the demo model with normalisation off and on.
#include <benchmark/benchmark.h>
#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#if defined(__GLIBC__)
#include <malloc.h>
#endif
#if defined(__linux__)
#include <sys/resource.h>
#endif

#include <chrono>
#include <string>
#include <vector>

#include "base/include/qx_vellith.h"
#include "base/memory.h"
#include "engine/model/language_info.h"
#include "textnorm/languages.h"
#include "textnorm/pipeline.h"
#include "textnorm/rules.h"

namespace {

const char *const NUMBERS =
    "TWENTY THREE POINT FIVE PERCENT ONE HUNDRED AND FIVE TIMES SEVEN EQUALS SEVEN HUNDRED THIRTY FIVE "
    "NUMBER NINE TWO THOUSAND THREE HUNDRED MINUS FORTY-TWO ONE MILLION TWO HUNDRED THOUSAND";
const char *const PLAIN =
    "PLEASE CALL ME TODAY AT THE OFFICE WHEN YOU HAVE A MOMENT AND WE CAN TALK ABOUT THE PLAN FOR THE WEEK "
    "THE WEATHER IS FINE AND THE TRAIN LEAVES SOON SO BRING YOUR COAT";

std::vector<std::string> split(const char *text) {
    std::vector<std::string> out;
    std::string w;
    for (const char *p = text;; p++) {
        if (*p == ' ' || !*p) {
            if (!w.empty()) out.push_back(w);
            w.clear();
            if (!*p) break;
        } else {
            w += *p;
        }
    }
    return out;
}

// A normaliser of one language, fed one word per engine step as the engine
// feeds it.
class Normaliser {
  public:
    Normaliser(const char *code, bool written) {
        extra_.word_spacing = 1;
        snprintf(info_.code, sizeof info_.code, "%s", code);
        info_.extra = &extra_;
        ok_ = text_normalizer_build(&info_, &binding_, &tn_) == QX_STATUS_SUCCESS;
        if (ok_ && written) {
            tn_->mode = 0;
            binding_->analyser->analyser->lexicon = (void *)&lexicon_;
        }
    }
    ~Normaliser() {
        qx_vellith_words_delete(pending_count_, pending_);
        text_normalizer_destroy(tn_);
        language_binding_destroy(binding_);
    }
    bool ok() const { return ok_; }
    // One utterance. The steps `fails` names fail at their first allocation
    // and are fed again after the normaliser forgot them, as the engine does.
    template <class Fails>
    void utterance(const std::vector<std::string> &words, Fails fails) {
        auto feed = [&](size_t i, token_list **out) {
            qx_status_t st = i > 0 ? text_normalizer_feed_word(tn_, " ", out) : QX_STATUS_SUCCESS;
            return st == QX_STATUS_SUCCESS ? text_normalizer_feed_word(tn_, words[i].c_str(), out) : st;
        };
        for (size_t i = 0; i <= words.size(); i++) {
            token_list *out = nullptr;
            qx_vellith_word_t record = {};
            int32_t n = 0;
            if (i < words.size()) {
                if (fails(i)) {
                    const int32_t fed = text_normalizer_prepare_words(tn_);
                    mem_fail_after(0);
                    const qx_status_t st = feed(i, &out);
                    mem_fail_after(-1);
                    token_list_free(out);
                    out = nullptr;
                    if (st != QX_STATUS_SUCCESS) text_normalizer_abort_words(tn_, fed);
                    else state_error_ = "a step meant to fail went through";
                }
                feed(i, &out);
                record = {(char *)words[i].c_str(), (float)i + 1, (float)i + 1.5f, 1.0f};
                n = 1;
            } else {
                text_normalizer_flush(tn_, &out);
            }
            char *transcript = nullptr;
            int32_t count = 0;
            qx_vellith_word_t *made = nullptr;
            output_words_from_tokens(out, text_normalizer_words_fed(tn_), &pending_count_, &pending_, n, &record, 1,
                                     &transcript, &count, &made);
            benchmark::DoNotOptimize(transcript);
            qx_vellith_transcript_delete(transcript);
            qx_vellith_words_delete(count, made);
            token_list_free(out);
        }
        text_normalizer_reset(tn_);
        qx_vellith_words_delete(pending_count_, pending_);
        pending_count_ = 0;
        pending_ = nullptr;
    }
    void utterance(const std::vector<std::string> &words) {
        utterance(words, [](size_t) { return false; });
    }
    // One utterance whose words from `first` on are fed in one step, which is
    // aborted after it was fed (as when the call fails after the normaliser)
    // and fed again; *allocations and *seconds: what feeding it again cost.
    void utterance_with_aborted_step(const std::vector<std::string> &words, size_t first, int64_t *allocations,
                                     double *seconds) {
        auto feed = [&](size_t from, size_t to) {
            for (size_t i = from; i < to; i++) {
                token_list *out = nullptr;
                if (i > 0) text_normalizer_feed_word(tn_, " ", &out);
                text_normalizer_feed_word(tn_, words[i].c_str(), &out);
                token_list_free(out);
            }
        };
        feed(0, first);
        const int32_t mark = text_normalizer_prepare_words(tn_);
        feed(first, words.size());
        text_normalizer_abort_words(tn_, mark);
        mem_fail_after(-1);  // counts the allocations from here
        const auto start = std::chrono::steady_clock::now();
        feed(first, words.size());
        *seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        *allocations = mem_alloc_count();
        token_list *out = nullptr;
        text_normalizer_flush(tn_, &out);
        token_list_free(out);
        text_normalizer_reset(tn_);
    }
    const char *error() const { return state_error_; }

  private:
    language_extra extra_ = {};
    language_info info_ = {};
    gender_lexicon lexicon_ = {};
    language_binding *binding_ = nullptr;
    text_normalizer *tn_ = nullptr;
    bool ok_ = false;
    int32_t pending_count_ = 0;
    qx_vellith_word_t *pending_ = nullptr;
    const char *state_error_ = nullptr;
};

// One utterance per iteration, on each thread.
void BM_NormaliseWords(benchmark::State &state, const char *text) {
    const std::vector<std::string> words = split(text);
    Normaliser n("en", false);
    if (!n.ok()) {
        state.SkipWithError("build failed");
        return;
    }
    for (auto _ : state) n.utterance(words);
    state.SetItemsProcessed((int64_t)state.iterations() * (int64_t)words.size());
}
BENCHMARK_CAPTURE(BM_NormaliseWords, numbers, NUMBERS)
    ->Unit(benchmark::kMicrosecond)
    ->Threads(1)
    ->Threads(4)
    ->UseRealTime();
BENCHMARK_CAPTURE(BM_NormaliseWords, plain, PLAIN)->Unit(benchmark::kMicrosecond);

// Long input: one word of range(0) repeats of `unit`, or a run of range(0)
// words `unit`, in English spoken (written = false) or written text. The time
// per repeat stays the same as the length grows.
void BM_LongInput(benchmark::State &state, const char *unit, bool one_word, bool written) {
    std::vector<std::string> words;
    if (one_word) {
        std::string w;
        for (int64_t i = 0; i < state.range(0); i++) w += unit;
        words.push_back(w);
    } else {
        words.assign((size_t)state.range(0), unit);
    }
    Normaliser n("en", written);
    if (!n.ok()) {
        state.SkipWithError("build failed");
        return;
    }
    for (auto _ : state) n.utterance(words);
    state.SetItemsProcessed((int64_t)state.iterations() * state.range(0));
}
BENCHMARK_CAPTURE(BM_LongInput, periods_in_one_word, "SRL.", true, false)
    ->RangeMultiplier(4)->Range(500, 8000)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_LongInput, digits_in_one_written_word, "1", true, true)
    ->RangeMultiplier(4)->Range(1250, 20000)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_LongInput, abbreviations, "Dr.", false, false)
    ->RangeMultiplier(4)->Range(500, 8000)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_LongInput, written_abbreviations, "Dr.", false, true)
    ->RangeMultiplier(4)->Range(500, 8000)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_LongInput, number_words, "NINE", false, false)
    ->RangeMultiplier(4)->Range(500, 8000)->Unit(benchmark::kMillisecond);

// Failed steps: an utterance of range(0) English words (number words and
// plain ones), one per engine step, in which every range(1)-th step fails at
// its first allocation and is fed again (range(1) 0: only the step 100 words
// before the end fails; -1: none). Each failure makes the pipeline again from
// its newest checkpoint: the time per word stays the same as the utterance
// grows.
void BM_FailedSteps(benchmark::State &state) {
    const std::vector<std::string> numbers = split(NUMBERS), plain = split(PLAIN);
    std::vector<std::string> words;
    for (size_t i = 0; words.size() < (size_t)state.range(0); i++) {
        const std::vector<std::string> &from = i % 2 ? plain : numbers;
        for (size_t k = 0; k < from.size() && words.size() < (size_t)state.range(0); k++) words.push_back(from[k]);
    }
    const int64_t every = state.range(1);
    const size_t once = words.size() - 100;
    auto fails = [&](size_t i) { return every > 0 ? (int64_t)(i % (size_t)every) == every - 1 : !every && i == once; };
    Normaliser n("en", false);
    if (!n.ok()) {
        state.SkipWithError("build failed");
        return;
    }
    for (auto _ : state) n.utterance(words, fails);
    if (n.error()) state.SkipWithError(n.error());
    state.SetItemsProcessed((int64_t)state.iterations() * state.range(0));
}
BENCHMARK(BM_FailedSteps)
    ->Args({32000, -1})
    ->Args({8000, 100})
    ->Args({32000, 100})
    ->Args({32000, 0})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

// Mixed spoken utterances in every language, spoken to written: 200
// utterances of 3 to 14 words each (number words, signs and plain words,
// drawn in one fixed order) per iteration, a fixed count of iterations so
// that instruction counts compare. Every word is analysed and rendered
// through the language's rule tables, so this shows the cost of running them.
struct MixedLanguage {
    const char *code, *words;
};
const MixedLanguage MIXED_LANGUAGES[] = {
    {"en", "ZERO ONE TWO THREE FOUR FIVE SIX SEVEN EIGHT NINE TEN TWELVE FIFTEEN TWENTY THIRTY FORTY-TWO HUNDRED "
           "THOUSAND MILLION POINT PERCENT MINUS PLUS TIMES EQUALS NUMBER AND FIRST THIRD DOLLARS O'CLOCK THE CAT "
           "SAT ON MAT PLEASE CALL ME TODAY AT OFFICE"},
    {"de", "NULL EINS ZWEI DREI VIER FÜNF SECHS SIEBEN ACHT NEUN ZEHN ELF ZWANZIG EINUNDZWANZIG HUNDERT TAUSEND "
           "MILLION KOMMA PROZENT MINUS PLUS MAL GLEICH NUMMER UND ERSTE DRITTE EURO UHR DAS HAUS IST SCHÖN ICH "
           "KOMME HEUTE BITTE"},
    {"fr", "ZÉRO UN DEUX TROIS QUATRE CINQ SIX SEPT HUIT NEUF DIX ONZE VINGT TRENTE QUATRE-VINGT CENT MILLE MILLION "
           "VIRGULE POUR CENT MOINS PLUS FOIS ÉGAL NUMÉRO ET PREMIER TROISIÈME EUROS HEURES LA MAISON EST BELLE JE "
           "VIENS"},
    {"es", "CERO UNO DOS TRES CUATRO CINCO SEIS SIETE OCHO NUEVE DIEZ ONCE VEINTE VEINTIDÓS TREINTA CIEN CIENTO "
           "DOSCIENTOS MIL MILLÓN COMA POR CIENTO MENOS MÁS IGUAL NÚMERO Y PRIMERO EUROS HORAS LA CASA ES BONITA "
           "VENGO HOY"},
    {"it", "ZERO UNO DUE TRE QUATTRO CINQUE SEI SETTE OTTO NOVE DIECI UNDICI VENTI VENTUNO TRENTA CENTO DUECENTO "
           "MILLE DUEMILA MILIONE VIRGOLA PER CENTO MENO PIÙ UGUALE NUMERO E PRIMO EURO ORE LA CASA È BELLA VENGO "
           "OGGI"},
    {"pt", "ZERO UM DOIS TRÊS QUATRO CINCO SEIS SETE OITO NOVE DEZ ONZE VINTE TRINTA CEM CENTO DUZENTOS MIL MILHÃO "
           "VÍRGULA POR CENTO MENOS MAIS VEZES IGUAL NÚMERO E PRIMEIRO REAIS HORAS A CASA É BONITA VENHO HOJE"},
    {"ko", "영 일 이 삼 사 오 육 칠 팔 구 십 이십 삼십 백 천 만 점 퍼센트 프로 마이너스 더하기 빼기 곱하기 "
           "나누기 번 원 시 분 집 사과 바나나 오늘 학교 에 갑니다 입니다"},
    {"ja", "零 一 二 三 四 五 六 七 八 九 十 百 千 万 点 パーセント たす ひく かける わる マイナス 円 時 分 番 "
           "家 りんご きょう がっこう に いきます です"},
};

// The row of a language in a table of rows by language code; NULL when the
// table has none.
template <class Row, size_t N>
const Row *row_of(const Row (&rows)[N], const char *code) {
    for (const Row &r : rows)
        if (strcmp(r.code, code) == 0) return &r;
    return nullptr;
}

void BM_MixedSpoken(benchmark::State &state, MixedLanguage language) {
    if (!language.words) {
        state.SkipWithError("no words for this language");
        return;
    }
    const std::vector<std::string> words = split(language.words);
    std::vector<std::vector<std::string>> utterances(200);
    uint32_t draw = 12345;
    auto next = [&](uint32_t n) {
        draw = draw * 1103515245u + 12345u;
        return (draw >> 16) % n;
    };
    for (auto &u : utterances)
        for (uint32_t k = 3 + next(12); k > 0; k--) u.push_back(words[next((uint32_t)words.size())]);
    Normaliser n(language.code, false);
    if (!n.ok()) {
        state.SkipWithError("build failed");
        return;
    }
    int64_t fed = 0;
    for (auto _ : state)
        for (const auto &u : utterances) {
            n.utterance(u);
            fed += (int64_t)u.size();
        }
    if (n.error()) state.SkipWithError(n.error());
    state.SetItemsProcessed(fed);
}

// Names: MixedSpoken/<language>, for every language of the languages record
// (one the table has no words for says so).
const bool MIXED_SPOKEN_REGISTERED = [] {
    for (uint32_t lang = 0; lang < LANG_COUNT; lang++) {
        const char *code = norm_language_code(lang);
        const MixedLanguage *row = row_of(MIXED_LANGUAGES, code);
        benchmark::RegisterBenchmark((std::string("MixedSpoken/") + code).c_str(), BM_MixedSpoken,
                                     row ? *row : MixedLanguage{code, nullptr})
            ->Iterations(20)
            ->Unit(benchmark::kMillisecond);
    }
    return true;
}();

// An aborted long step: an utterance of range(0) plain English words whose last
// range(1) words are fed in one step, aborted after it was fed and fed again.
// The time is that of feeding the step again; `allocations` counts its
// allocations. It is made again from the checkpoint before the step: the cost
// follows the step's length, not the utterance's.
void BM_AbortedLongStep(benchmark::State &state) {
    const std::vector<std::string> plain = split(PLAIN);
    std::vector<std::string> words;
    while (words.size() < (size_t)state.range(0)) words.push_back(plain[words.size() % plain.size()]);
    Normaliser n("en", false);
    if (!n.ok()) {
        state.SkipWithError("build failed");
        return;
    }
    int64_t allocations = 0;
    for (auto _ : state) {
        double seconds = 0;
        n.utterance_with_aborted_step(words, words.size() - (size_t)state.range(1), &allocations, &seconds);
        state.SetIterationTime(seconds);
    }
    state.counters["allocations"] = (double)allocations;
}
BENCHMARK(BM_AbortedLongStep)
    ->Args({8000, 150})
    ->Args({32000, 150})
    ->Args({32000, 90})
    ->Args({8000, 250})
    ->Args({32000, 250})
    ->UseManualTime()
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

// Long text in every language and direction, range(0) characters of it in
// one of three shapes: one word (`head` then `unit` repeated), a run of words
// (each `head` + `unit`), or one such long word followed by 20 ordinary words
// of the language. The time per doubling of the length stays near 2.
struct LongUnit {
    const char *name, *head, *unit;
};
const LongUnit LONG_UNITS[] = {
    {"digits", "1", ".234"},      // 1.234.234...: a number with group separators
    {"letters", "", "ab.c/"},     // letters mixed with "." and "/"
    {"periods", "", "SRL."},      // an abbreviation repeated
    {"initials", "", "S.A."},     // initials repeated
    {"units", "", "M³"},        // a unit symbol repeated
};
enum LongShape { ONE_WORD, RUN_OF_WORDS, WORD_THEN_20 };
const char *const LONG_SHAPES[] = {"one_word", "run", "word_then_20"};
struct LongLanguage {
    const char *code, *word;
};
const LongLanguage LONG_LANGUAGES[] = {
    {"en", "house"}, {"de", "Haus"}, {"fr", "maison"}, {"es", "casa"},  {"it", "casa"},
    {"pt", "casa"},  {"ko", "아파트"}, {"ja", "アパート"},
};

size_t utf8_characters(const std::string &s) {
    size_t n = 0;
    for (unsigned char c : s) n += (c & 0xC0) != 0x80;
    return n;
}

void BM_LongText(benchmark::State &state, LongLanguage language, bool written, LongShape shape, LongUnit unit) {
    if (!language.word) {
        state.SkipWithError("no word for this language");
        return;
    }
    const size_t characters = (size_t)state.range(0);
    std::vector<std::string> words;
    if (shape == RUN_OF_WORDS) {
        const std::string word = std::string(unit.head) + unit.unit;
        // A blank goes between two words: it counts as a character.
        for (size_t n = 0; n < characters; n += utf8_characters(word) + 1) words.push_back(word);
    } else {
        std::string w = unit.head;
        for (size_t n = utf8_characters(w); n < characters; n += utf8_characters(unit.unit)) w += unit.unit;
        words.push_back(w);
        if (shape == WORD_THEN_20) words.insert(words.end(), 20, language.word);
    }
    Normaliser n(language.code, written);
    if (!n.ok()) {
        state.SkipWithError("build failed");
        return;
    }
    // One untimed run first, so the timed one finds made already what the
    // normaliser keeps between utterances. With the heap that main() touches
    // and keeps, the timed run also works in memory this process has touched
    // already, so a doubling of the length measures the work and not the
    // first touch of the memory it grows into.
    n.utterance(words);
#if defined(__linux__)
    // The page faults of the timed run (0 when it touched no new memory).
    struct rusage before, after;
    getrusage(RUSAGE_THREAD, &before);
#endif
    for (auto _ : state) n.utterance(words);
#if defined(__linux__)
    getrusage(RUSAGE_THREAD, &after);
    state.counters["faults"] = (double)(after.ru_minflt - before.ru_minflt);
#endif
    state.SetItemsProcessed((int64_t)state.iterations() * (int64_t)characters);
}

// Names: LongText/<language>/<direction>/<shape>/<unit>/<characters>, for
// every language of the languages record (one the table has no word for
// says so).
const bool LONG_TEXT_REGISTERED = [] {
    for (uint32_t lang = 0; lang < LANG_COUNT; lang++) {
        const char *code = norm_language_code(lang);
        const LongLanguage *row = row_of(LONG_LANGUAGES, code);
        const LongLanguage l = row ? *row : LongLanguage{code, nullptr};
        for (bool written : {true, false})
            for (int shape = 0; shape < 3; shape++)
                for (const LongUnit &u : LONG_UNITS) {
                    const std::string name = std::string("LongText/") + l.code + (written ? "/written/" : "/spoken/") +
                                             LONG_SHAPES[shape] + "/" + u.name;
                    benchmark::RegisterBenchmark(name.c_str(), BM_LongText, l, written, (LongShape)shape, u)
                        ->RangeMultiplier(2)
                        ->Range(16384, 65536)
                        ->Iterations(1)
                        ->Unit(benchmark::kMillisecond);
                }
    }
    // One Japanese word of digits alone, up to 128k of them: the word
    // analyser's time grows with the square of such a run in one piece.
    for (bool written : {true, false}) {
        const std::string name = std::string("LongText/ja") + (written ? "/written" : "/spoken") + "/one_word/digits_only";
        benchmark::RegisterBenchmark(name.c_str(), BM_LongText, LongLanguage{"ja", "アパート"}, written, ONE_WORD,
                                     LongUnit{"digits_only", "1", "2"})
            ->RangeMultiplier(4)
            ->Range(16384, 131072)
            ->Iterations(1)
            ->Unit(benchmark::kMillisecond);
    }
    return true;
}();

std::string checkout_path(const char *relative) {
    std::string here = __FILE__;
    return here.substr(0, here.rfind("bench/")) + relative;
}

std::vector<int16_t> read_samples(const std::string &path) {
    std::vector<int16_t> out;
    FILE *f = fopen(path.c_str(), "rb");
    if (!f) return out;
    fseek(f, 44, SEEK_SET);  // the demo clips are plain 44-byte-header WAV files
    int16_t s;
    while (fread(&s, 2, 1, f) == 1) out.push_back(s);
    fclose(f);
    return out;
}

// The demo model over a spoken number (one utterance per iteration): the
// engine's cost per frame with normalisation off (0) and on (1).
void BM_EngineFrames(benchmark::State &state) {
    qx_log_disable();
    const std::vector<int16_t> audio = read_samples(checkout_path("tests/data/demo/percent.wav"));
    qx_vellith_t *e = nullptr;
    if (audio.empty() || qx_vellith_init(checkout_path("models/en-demo.qx").c_str(), "cpu:1", 0.0f, true,
                                         state.range(0) != 0, &e) != QX_STATUS_SUCCESS) {
        state.SkipWithError("demo model or audio missing");
        return;
    }
    const size_t frames = audio.size() / 512;
    int64_t words = 0;
    for (auto _ : state) {
        for (size_t f = 0; f < frames; f++) {
            char *text = nullptr;
            int32_t n = 0;
            qx_vellith_word_t *w = nullptr;
            qx_vellith_process(e, audio.data() + f * 512, &text, &n, &w, nullptr);
            words += n;
            qx_vellith_transcript_delete(text);
            qx_vellith_words_delete(n, w);
        }
        char *text = nullptr;
        int32_t n = 0;
        qx_vellith_word_t *w = nullptr;
        qx_vellith_flush(e, &text, &n, &w);
        words += n;
        qx_vellith_transcript_delete(text);
        qx_vellith_words_delete(n, w);
    }
    state.SetItemsProcessed((int64_t)state.iterations() * (int64_t)frames);
    state.counters["words"] = benchmark::Counter((double)words, benchmark::Counter::kAvgIterations);
    qx_vellith_delete(e);
}
BENCHMARK(BM_EngineFrames)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char **argv) {
#if defined(__GLIBC__)
    // The timed runs work in memory this process has touched already: the
    // heap keeps what is freed (no block is mapped on its own and given back
    // when freed, and the heap's top is never returned), and its first
    // 256 MB (more than the longest text needs) are touched here once.
    // Otherwise a long text pays the system's first touch of every page it
    // grows the heap into, which depends on where earlier runs left their
    // blocks and not on the text.
    mallopt(M_MMAP_THRESHOLD, 32 << 20);
    mallopt(M_TRIM_THRESHOLD, INT_MAX);
    {
        const size_t chunk = (size_t)16 << 20;
        std::vector<void *> chunks;
        for (int i = 0; i < 16; i++) {
            void *p = malloc(chunk);
            if (!p) break;
            memset(p, 1, chunk);
            chunks.push_back(p);
        }
        for (void *p : chunks) free(p);
    }
#endif
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
