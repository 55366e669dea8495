// A whole engine on the Direct3D 12 kind over the stand-in.
#include <gtest/gtest.h>

#include <stdio.h>

#include <string>
#include <vector>

#include "backends/d3d12/standin/d3d12_standin.h"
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

// The tone fixture model (voice activity and acoustic network) with `gpu` on
// a stand-in adapter: the ten operators of the kind run their shaders, the
// others run generically on mapped memory; the same words at the same times
// as on the CPU.
TEST(D3d12Engine, ToneModelHearsTheSameAsOnTheCpu) {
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

    d3d12_standin_install(d3d12_standin_one_adapter());
    const std::string gpu = transcribe(model, "gpu", pcm);
    EXPECT_EQ(gpu, cpu);
    EXPECT_GT(d3d12_standin_count("dispatch"), 0) << "operators ran as shaders";
    EXPECT_EQ(d3d12_standin_shader_failures(), 0);
    EXPECT_EQ(d3d12_standin_live_total(), 0) << "every object released";
    remove(model.c_str());
}

}  // namespace
