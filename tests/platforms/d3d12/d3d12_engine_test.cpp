// A whole engine on the Direct3D 12 kind over the stand-in.
#include <gtest/gtest.h>

#include <stdio.h>

#include <string>
#include <vector>

#include "backends/d3d12/standin/d3d12_standin.h"
#include "base/include/qx_vellith.h"
#include "tests/support/engine_fixture.h"
#include "tests/support/stream_support.h"

namespace {

// The tone fixture model (voice activity and acoustic network) with `gpu` on
// a stand-in adapter: the ten operators of the kind run their shaders, the
// others run generically on mapped memory; the same words at the same times
// as on the CPU.
TEST(D3d12Engine, ToneModelHearsTheSameAsOnTheCpu) {
    using namespace engine_fixture;
    const std::string model = write_tone_model();
    const std::vector<int16_t> pcm = first_then_second();
    const std::string cpu = qx_test::heard_with_times(model, "cpu:1", pcm);
    ASSERT_NE(cpu.find("Hi"), std::string::npos) << cpu;
    ASSERT_NE(cpu.find("yo"), std::string::npos) << cpu;

    d3d12_standin_install(d3d12_standin_one_adapter());
    const std::string gpu = qx_test::heard_with_times(model, "gpu", pcm);
    EXPECT_EQ(gpu, cpu);
    EXPECT_GT(d3d12_standin_count("dispatch"), 0) << "operators ran as shaders";
    EXPECT_EQ(d3d12_standin_shader_failures(), 0);
    EXPECT_EQ(d3d12_standin_live_total(), 0) << "every object released";
    remove(model.c_str());
}

// The API call's error messages, joined.
std::string api_messages() {
    char **stack = nullptr;
    int32_t depth = 0;
    std::string out;
    if (qx_get_error_stack(&stack, &depth) != QX_STATUS_SUCCESS) return "<none>";
    for (int32_t i = 0; i < depth; i++) out += std::string(stack[i]) + "\n";
    qx_free_error_stack(stack);
    return out;
}

// The adapter is removed in the middle of a process call: the n-th fence
// signal from a frame in the middle of speech reports the device removed,
// wherever it falls (the voice-activity network, an operator's shader, a
// generic operator's mapping, the reading of the scores). That call and
// every later process and flush call fail with a status and the device's
// message (none reads unmapped memory), and the engine is still released
// with every object.
TEST(D3d12Engine, RemovedMidStreamFailsEveryLaterCall) {
    using namespace engine_fixture;
    const std::string model = write_tone_model();
    const std::vector<int16_t> pcm = first_then_second();
    const size_t frame = (size_t)qx_vellith_frame_length(), frames = pcm.size() / frame, removed_at = frames / 2;
    for (int nth : {0, 1, 2, 3, 5, 8, 13, 21, 34}) {
        SCOPED_TRACE(nth);
        d3d12_standin_install(d3d12_standin_one_adapter());
        qx_vellith_t *engine = nullptr;
        ASSERT_EQ(qx_vellith_init(model.c_str(), "gpu", 0.0f, false, false, &engine), QX_STATUS_SUCCESS);
        size_t failures = 0, first_failure = frames;
        for (size_t i = 0; i < frames; i++) {
            if (i == removed_at) d3d12_standin_fail("signal", nth, (int32_t)0x887A0005);
            char *transcript = nullptr;
            int32_t num_words = 0;
            qx_vellith_word_t *words = nullptr;
            bool endpoint = false;
            const qx_status_t status = qx_vellith_process(engine, &pcm[i * frame], &transcript, &num_words, &words,
                                                          &endpoint);
            if (status == QX_STATUS_SUCCESS) {
                qx_vellith_transcript_delete(transcript);
                qx_vellith_words_delete(num_words, words);
                ASSERT_EQ(failures, 0u) << "a call succeeded after the removal, at frame " << i;
                continue;
            }
            ASSERT_GE(i, removed_at);
            if (!failures) first_failure = i;
            failures++;
            const std::string stack = api_messages();
            EXPECT_TRUE(stack.find("00000348") != std::string::npos || stack.find("0000034B") != std::string::npos)
                << stack;
        }
        EXPECT_GT(failures, 0u);
        EXPECT_EQ(failures, frames - first_failure);
        char *transcript = nullptr;
        int32_t num_words = 0;
        qx_vellith_word_t *words = nullptr;
        EXPECT_NE(qx_vellith_flush(engine, &transcript, &num_words, &words), QX_STATUS_SUCCESS);
        EXPECT_NE(api_messages().find("0000034B"), std::string::npos);
        qx_vellith_delete(engine);
        EXPECT_EQ(d3d12_standin_live_total(), 0) << "every object released";
    }
    remove(model.c_str());
}

}  // namespace
