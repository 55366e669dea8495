// A whole engine of the macOS build on the Metal device over the stand-in
// (its own program: the kernels run thread by thread).
#include <stdio.h>

#include "engine/engine.h"
#include "engine/vad/dorsk_vad.h"
#include "tests/platforms/macos/metal_support.h"
#include "tests/support/engine_fixture.h"

using namespace qxtest;

namespace {

// The engine holds its voice-activity object on a second reference to its
// own context, and hears the same words on the Metal device as on the CPU.
TEST(MacosEngine, ToneFixtureHearsTheSameOnGpuAsOnCpu) {
    using namespace engine_fixture;
    mtl_standin_reset();
    const std::string model = write_tone_model();
    // Short: every frame runs the networks' kernels thread by thread.
    std::vector<int16_t> pcm = silence(0.05);
    append(pcm, tone(kToneHi, 0.3));
    append(pcm, silence(0.15));
    append(pcm, tone(kToneYo, 0.3));
    append(pcm, silence(0.2));
    std::string heard[2];
    const char *devices[2] = {"cpu:1", "gpu"};
    for (int i = 0; i < 2; i++) {
        qx_vellith_t *engine = nullptr;
        ASSERT_EQ(qx_vellith_init(model.c_str(), devices[i], 0.0f, false, false, &engine), QX_STATUS_SUCCESS)
            << describe(take_records());
        EXPECT_EQ(reinterpret_cast<dorsk_vad *>(engine->detector)->context, engine->context);
        EXPECT_EQ(engine->context->refcount, 2);
        const size_t frame = (size_t)qx_vellith_frame_length();
        for (size_t at = 0; at + frame <= pcm.size(); at += frame) {
            char *t = nullptr;
            int32_t n = 0;
            qx_vellith_word_t *words = nullptr;
            ASSERT_EQ(qx_vellith_process(engine, pcm.data() + at, &t, &n, &words, nullptr), QX_STATUS_SUCCESS)
                << devices[i] << ": " << describe(take_records());
            heard[i] += t ? t : "";
            qx_vellith_transcript_delete(t);
            qx_vellith_words_delete(n, words);
        }
        char *t = nullptr;
        int32_t n = 0;
        qx_vellith_word_t *words = nullptr;
        ASSERT_EQ(qx_vellith_flush(engine, &t, &n, &words), QX_STATUS_SUCCESS);
        heard[i] += t ? t : "";
        for (int32_t w = 0; w < n; w++) heard[i] += std::string(" [") + words[w].word + "]";
        qx_vellith_transcript_delete(t);
        qx_vellith_words_delete(n, words);
        qx_vellith_delete(engine);
    }
    EXPECT_NE(heard[0].find("Hi"), std::string::npos) << heard[0];
    EXPECT_NE(heard[0].find("yo"), std::string::npos) << heard[0];
    EXPECT_EQ(heard[1], heard[0]);
    EXPECT_EQ(mtl_standin_live_objects(), 0);
    EXPECT_EQ(mtl_standin_misuse_count(), 0) << mtl_standin_last_misuse();
    mtl_standin_reset();
    remove(model.c_str());
}

}  // namespace
