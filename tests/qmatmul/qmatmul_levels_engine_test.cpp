// The whole engine on every processor level: the bundled demo model hears the
// bundled samples as the same words, with the same word times and
// confidences within 1e-4 (5e-3 at the levels that code the products'
// inputs), whichever kernel rows the CPU device picks; and
// at each level, every thread count hears exactly what one thread hears,
// however many threads take part in each chunk.
#include <gtest/gtest.h>
#include <math.h>

#include <map>
#include <string>
#include <vector>

#include "base/include/qx_vellith.h"
#include "runtime/cpu/cpu_device.h"
#include "runtime/cpu/cpu_parallel.h"
#include "tests/support/cpu_levels.h"
#include "tests/support/engine_fixture.h"

namespace {

using engine_fixture::read_wav;
using engine_fixture::repo_path;

struct heard {
    std::string word;
    float start, end, confidence;
};

// Streams the samples in frames (the last one completed with zeros), then
// flushes; returns every word the engine reported.
std::vector<heard> transcribe(const std::vector<int16_t> &pcm, const char *device) {
    std::vector<heard> out;
    qx_vellith_t *e = nullptr;
    const qx_status_t st = qx_vellith_init(repo_path("models/en-demo.qx").c_str(), device, 0.0f, false, false, &e);
    EXPECT_EQ(st, QX_STATUS_SUCCESS);
    if (st != QX_STATUS_SUCCESS) return out;
    auto take = [&](char *text, int32_t n, qx_vellith_word_t *words) {
        for (int32_t i = 0; i < n; i++)
            out.push_back({words[i].word, words[i].start_sec, words[i].end_sec, words[i].confidence});
        qx_vellith_transcript_delete(text);
        qx_vellith_words_delete(n, words);
    };
    const size_t frame = (size_t)qx_vellith_frame_length();
    std::vector<int16_t> buf(frame);
    for (size_t at = 0; at < pcm.size(); at += frame) {
        for (size_t i = 0; i < frame; i++) buf[i] = at + i < pcm.size() ? pcm[at + i] : 0;
        char *text = nullptr;
        int32_t n = 0;
        qx_vellith_word_t *words = nullptr;
        bool endpoint = false;
        EXPECT_EQ(qx_vellith_process(e, buf.data(), &text, &n, &words, &endpoint), QX_STATUS_SUCCESS);
        take(text, n, words);
    }
    char *text = nullptr;
    int32_t n = 0;
    qx_vellith_word_t *words = nullptr;
    EXPECT_EQ(qx_vellith_flush(e, &text, &n, &words), QX_STATUS_SUCCESS);
    take(text, n, words);
    qx_vellith_delete(e);
    return out;
}

struct MaskReset {
    ~MaskReset() {
        cpu_device_mask_features_for_test(~0);
        cpu_set_min_task_ps_for_test(CPU_MIN_TASK_PS);
        cpu_set_chunk_threads_for_test(nullptr, nullptr);
        cpu_set_regions_for_test(1);
        cpu_set_processor_count_for_test(0);
    }
};

// How the chunks' threads are chosen: the device's own timed choice, a
// different count for every chunk (1 up to beyond the device's, which is
// clamped), or no regions (every parallel call a pool job of its own).
enum schedule { OWN_CHOICE, EVERY_COUNT, NO_REGIONS };

int32_t next_count(void *user, int32_t max_threads) {
    int32_t *n = (int32_t *)user;
    return 1 + (*n)++ % (max_threads + 1);
}

// Each processor level a case of its own, skipped where the processor
// lacks it; the levels above the portable one compared with it.
class QmatmulLevelsEngine : public qx_test::cpu_level_test {};
QX_INSTANTIATE_CPU_LEVELS(QmatmulLevelsEngine);
class QmatmulLevelsEngineDemo : public qx_test::cpu_level_test {};
INSTANTIATE_TEST_SUITE_P(Levels, QmatmulLevelsEngineDemo,
                         testing::ValuesIn(qx_test::cpu_levels().begin() + 1, qx_test::cpu_levels().end()),
                         qx_test::cpu_level_case_name);

const char *const kSamples[] = {"percent", "equals", "number", "million", "words", "minus"};

// What the portable level hears in a sample, transcribed once for all levels.
const std::vector<heard> &portable_hears(const char *name, const std::vector<int16_t> &pcm) {
    static std::map<std::string, std::vector<heard>> heard_by_sample;
    auto found = heard_by_sample.find(name);
    if (found != heard_by_sample.end()) return found->second;
    cpu_device_mask_features_for_test(0);
    std::vector<heard> words = transcribe(pcm, "cpu:1");
    cpu_device_mask_features_for_test(~0);
    return heard_by_sample[name] = std::move(words);
}

TEST_P(QmatmulLevelsEngineDemo, SamplesHeardAsThePortableLevelHearsThem) {
    MaskReset reset;
    for (const char *name : kSamples) {
        SCOPED_TRACE(name);
        const std::vector<int16_t> pcm = read_wav(repo_path(std::string("tests/data/demo/") + name + ".wav"));
        ASSERT_GT(pcm.size(), 16000u);
        const std::vector<heard> &portable = portable_hears(name, pcm);
        ASSERT_FALSE(portable.empty());
        cpu_device_mask_features_for_test(mask());
        const std::vector<heard> here = transcribe(pcm, "cpu:1");
        // SSE4.1, AVX and AVX2 round each input group of the 1- to 4-bit
        // weights to 8-bit codes, which moves scores slightly (about 2e-3
        // in confidence here); the float levels agree within 1e-4.
        const bool rounds_inputs =
            level() == CPU_LEVEL_SSE41 || level() == CPU_LEVEL_AVX || level() == CPU_LEVEL_AVX2;
        const double tolerance = rounds_inputs ? 5e-3 : 1e-4;
        ASSERT_EQ(here.size(), portable.size());
        for (size_t i = 0; i < here.size(); i++) {
            EXPECT_EQ(here[i].word, portable[i].word) << i;
            EXPECT_EQ(here[i].start, portable[i].start) << i;
            EXPECT_EQ(here[i].end, portable[i].end) << i;
            EXPECT_NEAR(here[i].confidence, portable[i].confidence, tolerance) << i;
        }
    }
}

// Work split by the costs of the level, and split at every opportunity:
// words, times and confidences to the last bit of one thread's. The
// devices get the threads they name whatever this process may run on.
TEST_P(QmatmulLevelsEngine, EveryThreadCountHearsWhatOneThreadHears) {
    MaskReset reset;
    cpu_set_processor_count_for_test(8);
    const std::vector<int16_t> pcm = read_wav(repo_path("tests/data/demo/percent.wav"));
    ASSERT_GT(pcm.size(), 16000u);
    cpu_device_mask_features_for_test(mask());
    cpu_set_min_task_ps_for_test(CPU_MIN_TASK_PS);
    const std::vector<heard> one = transcribe(pcm, "cpu:1");
    ASSERT_FALSE(one.empty());
    for (size_t min_task : {(size_t)CPU_MIN_TASK_PS, (size_t)0}) {
        cpu_set_min_task_ps_for_test(min_task);
        for (const char *device : {"cpu:2", "cpu:3", "cpu:8"}) {
            for (schedule how : {OWN_CHOICE, EVERY_COUNT, NO_REGIONS}) {
                SCOPED_TRACE(testing::Message() << device << ", minimum task " << min_task << ", schedule " << how);
                int32_t counter = 0;
                cpu_set_chunk_threads_for_test(how == EVERY_COUNT ? next_count : nullptr, &counter);
                cpu_set_regions_for_test(how != NO_REGIONS);
                const std::vector<heard> many = transcribe(pcm, device);
                if (how == EVERY_COUNT) {
                    EXPECT_GT(counter, 2) << "the chunks ran outside regions";
                }
                cpu_set_chunk_threads_for_test(nullptr, nullptr);
                cpu_set_regions_for_test(1);
                ASSERT_EQ(many.size(), one.size());
                for (size_t i = 0; i < many.size(); i++) {
                    EXPECT_EQ(many[i].word, one[i].word) << i;
                    EXPECT_EQ(many[i].start, one[i].start) << i;
                    EXPECT_EQ(many[i].end, one[i].end) << i;
                    EXPECT_EQ(many[i].confidence, one[i].confidence) << i;
                }
            }
        }
    }
}

}  // namespace
