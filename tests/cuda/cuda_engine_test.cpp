// A whole engine on a fake GPU: operators with a CUDA kernel run it on the
// fake's grid executor, the others run generically on host mirrors of device
// buffers.
#include <gtest/gtest.h>

#include <math.h>
#include <stdio.h>

#include <string>
#include <vector>

#include "backends/cuda/fake/cuda_fake.h"
#include "backends/cuda/kernels/op_kernels.h"
#include "engine/engine.h"
#include "engine/model/tensor_record.h"
#include "base/include/qx_vellith.h"
#include "tests/support/engine_fixture.h"
#include "tests/support/stream_support.h"
#include "tools/model_writer/model_writer.h"

namespace {

// The tone fixture model (voice activity and acoustic network) on the fake
// GPU: the same words at the same times as on the CPU (the demo model:
// cuda_demo_engine_test.cpp).
TEST(CudaFakeEngine, ToneModelHearsTheSameAsOnTheCpu) {
    using namespace engine_fixture;
    const std::string model = write_tone_model();
    const std::vector<int16_t> pcm = first_then_second();
    const std::string cpu = qx_test::heard_with_times(model, "cpu:1", pcm);
    ASSERT_NE(cpu.find("Hi"), std::string::npos) << cpu;
    ASSERT_NE(cpu.find("yo"), std::string::npos) << cpu;

    cuda_fake_install(cuda_fake_config());
    const std::string gpu = qx_test::heard_with_times(model, "gpu", pcm);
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

// Kernels counted while they run: a spy body in front of the real one
// counts the launches (block 0, thread 0) of kernel K.
const void *g_watched[3];
grid_fn g_real[3];
int g_launches[3];
template <int K>
void count_launch(grid_thread &t, void *user) {
    if (t.thread_linear() == 0 && t.block_x() == 0 && t.block_y() == 0 && t.block_z() == 0) g_launches[K]++;
    g_real[K](t, user);
}

// A network with an attention layer (rotary embedding in place, uint8 key
// and value cache, two heads) on the fake GPU: the rotary, score and value
// kernels run, and every chunk's scores equal the CPU's. Sums in another
// order move these scores by about 1e-7; a wrong rotation moves them by 1e-5
// and more (the attention layer of this small random network weighs little).
TEST(CudaFakeEngine, AttentionNetworkScoresAsOnTheCpu) {
    qxmw::model_options o;
    o.width = 16;
    o.ffn_inner = 8;
    o.heads = 2;
    o.head_width = 8;
    o.layers = 1;
    o.outputs = 5;
    o.calls_per_chunk = 2;
    o.cache_frames = 5;
    o.rows_per_call = 1;
    o.features = 13;
    o.seed = 3;
    const std::string path = engine_fixture::temp_path("qx_cuda_attention");
    ASSERT_TRUE(qxmw::write_model_file(path, qxmw::random_model(o)));

    cuda_fake_install(cuda_fake_config());
    g_watched[0] = reinterpret_cast<const void *>(&taabe133);
    g_watched[1] = reinterpret_cast<const void *>(
        static_cast<void (*)(float *, unsigned char *, float *, float *, int, int, int, int, int, int, int, float)>(
            &taabe93));
    g_watched[2] = reinterpret_cast<const void *>(
        static_cast<void (*)(float *, unsigned char *, float *, float *, int, int, int, int, int, int, int)>(
            &taabe130));
    const grid_fn spies[3] = {count_launch<0>, count_launch<1>, count_launch<2>};
    for (int k = 0; k < 3; k++) {
        g_launches[k] = 0;
        for (int i = 0; i < CUDA_FAKE_KERNEL_COUNT; i++)
            if (CUDA_FAKE_KERNELS[i].stub == g_watched[k]) g_real[k] = CUDA_FAKE_KERNELS[i].body;
        ASSERT_NE(g_real[k], nullptr);
        cuda_fake_register_kernel(g_watched[k], spies[k]);
    }
    qx_vellith_t *cpu = nullptr, *gpu = nullptr;
    ASSERT_EQ(qx_vellith_init(path.c_str(), "cpu:1", 1.0f, false, false, &cpu), QX_STATUS_SUCCESS);
    ASSERT_EQ(qx_vellith_init(path.c_str(), "gpu", 1.0f, false, false, &gpu), QX_STATUS_SUCCESS);
    std::vector<int16_t> pcm = engine_fixture::tone(engine_fixture::kToneHi, 0.1);
    engine_fixture::append(pcm, engine_fixture::tone(engine_fixture::kToneYo, 0.1));
    const size_t frame = size_t(qx_vellith_frame_length());
    int compared = 0;
    for (size_t at = 0; at + frame <= pcm.size(); at += frame) {
        for (qx_vellith_t *e : {cpu, gpu}) {
            char *text = nullptr;
            int32_t n = 0;
            qx_vellith_word_t *words = nullptr;
            bool endpoint = false;
            ASSERT_EQ(qx_vellith_process(e, pcm.data() + at, &text, &n, &words, &endpoint), QX_STATUS_SUCCESS);
            qx_vellith_transcript_delete(text);
            qx_vellith_words_delete(n, words);
        }
        ASSERT_EQ(cpu->calls_buffered, gpu->calls_buffered);
        if (cpu->calls_buffered != 0) continue;
        const int32_t count = cpu->calls_per_chunk * cpu->output_layer->tensor->dim0;
        for (int32_t i = 0; i < count; i++)
            ASSERT_NEAR(cpu->host_scores[i], gpu->host_scores[i], 3e-6) << "chunk " << compared << " score " << i;
        compared++;
    }
    qx_vellith_delete(cpu);
    qx_vellith_delete(gpu);
    cuda_fake_uninstall();
    remove(path.c_str());
    EXPECT_GE(compared, 3);
    for (int k = 0; k < 3; k++) EXPECT_EQ(g_launches[k], compared) << "kernel " << k << " once per chunk";
}

}  // namespace
