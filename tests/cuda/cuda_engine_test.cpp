// A whole engine on a fake GPU: operators with a CUDA kernel run it on the
// fake's grid executor, the others run generically on host mirrors of device
// buffers.
#include <gtest/gtest.h>

#include <stdio.h>

#include <string>
#include <vector>

#include "backends/cuda/fake/cuda_fake.h"
#include "engine/include/qx_vellith.h"
#include "tests/support/engine_fixture.h"

namespace {

// The text, then each word with its times (ms), as one string.
std::string transcribe(const std::string &model, const char *device, const std::vector<int16_t> &pcm) {
    qx_vellith_t *engine = nullptr;
    if (qx_vellith_init(model.c_str(), device, 0.0f, false, false, &engine) != QX_STATUS_SUCCESS) return "<init>";
    std::string text;
    const size_t frame = size_t(qx_vellith_frame_length());
    for (size_t at = 0; at + frame <= pcm.size(); at += frame) {
        char *t = nullptr;
        int32_t n = 0;
        qx_vellith_word_t *words = nullptr;
        bool endpoint = false;
        if (qx_vellith_process(engine, pcm.data() + at, &t, &n, &words, &endpoint) != QX_STATUS_SUCCESS) {
            text += "<process>";
            break;
        }
        text += t ? t : "";
        for (int32_t i = 0; i < n; i++)
            text += " [" + std::string(words[i].word) + "@" + std::to_string(int(words[i].start_sec * 1000)) + "-" +
                    std::to_string(int(words[i].end_sec * 1000)) + "]";
        qx_vellith_transcript_delete(t);
        qx_vellith_words_delete(n, words);
    }
    char *t = nullptr;
    int32_t n = 0;
    qx_vellith_word_t *words = nullptr;
    if (qx_vellith_flush(engine, &t, &n, &words) == QX_STATUS_SUCCESS) {
        text += t ? t : "";
        for (int32_t i = 0; i < n; i++)
            text += " [" + std::string(words[i].word) + "@" + std::to_string(int(words[i].start_sec * 1000)) + "-" +
                    std::to_string(int(words[i].end_sec * 1000)) + "]";
        qx_vellith_transcript_delete(t);
        qx_vellith_words_delete(n, words);
    }
    qx_vellith_delete(engine);
    return text;
}

// The tone fixture model (voice activity and acoustic network) on the fake
// GPU: the same words at the same times as on the CPU (the demo model:
// cuda_demo_engine_test.cpp).
TEST(CudaFakeEngine, ToneModelHearsTheSameAsOnTheCpu) {
    using namespace engine_fixture;
    const std::string model = write_tone_model();
    std::vector<int16_t> pcm = silence(0.3);
    append(pcm, tone(kToneHi, 0.4));
    append(pcm, silence(0.3));
    append(pcm, tone(kToneYo, 0.4));
    append(pcm, silence(0.5));
    const std::string cpu = transcribe(model, "cpu:1", pcm);
    ASSERT_NE(cpu.find("Hi"), std::string::npos) << cpu;
    ASSERT_NE(cpu.find("yo"), std::string::npos) << cpu;

    cuda_fake_install(cuda_fake_config());
    const std::string gpu = transcribe(model, "gpu", pcm);
    const int live = cuda_fake_live_allocations(), streams = cuda_fake_live_streams();
    int launches = 0, selections = 0;
    for (const cuda_fake_call &call : cuda_fake_calls()) {
        launches += call.op == "launch";
        selections += call.op == "set_device";
    }
    cuda_fake_uninstall();
    EXPECT_EQ(gpu, cpu);
    EXPECT_EQ(live, 0) << "every device buffer released";
    EXPECT_EQ(streams, 0);
    EXPECT_GT(launches, 1) << "operator kernels beside the compatibility test";
    EXPECT_GT(selections, 1);
    remove(model.c_str());
}

}  // namespace
