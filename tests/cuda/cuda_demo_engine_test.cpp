// The bundled demo model on a fake GPU: every operator with a CUDA kernel
// runs it on the fake's grid executor (the quantised product and the fused
// attention among them), the others generically on host mirrors. The sample
// gives the same words at the same times as on the CPU.
#include <gtest/gtest.h>

#include <math.h>

#include <string>
#include <vector>

#include "backends/cuda/fake/cuda_fake.h"
#include "base/include/qx_vellith.h"
#include "tests/support/engine_fixture.h"
#include "tests/support/stream_support.h"

namespace {

using engine_fixture::read_wav;
using engine_fixture::repo_path;

qx_test::stream_output transcribe(const char *device, const std::vector<int16_t> &pcm) {
    qx_vellith_t *e = nullptr;
    qx_test::stream_output out;
    out.status = qx_vellith_init(repo_path("models/en-demo.qx").c_str(), device, 0.0f, false, false, &e);
    if (out.status != QX_STATUS_SUCCESS) return out;
    out = qx_test::stream_audio(e, pcm);
    qx_vellith_delete(e);
    return out;
}

TEST(CudaFakeDemoModel, HearsTheSameAsOnTheCpu) {
    const std::vector<int16_t> pcm = read_wav(repo_path("tests/data/demo/percent.wav"));
    const qx_test::stream_output cpu = transcribe("cpu:1", pcm);
    ASSERT_EQ(cpu.status, QX_STATUS_SUCCESS);
    ASSERT_FALSE(cpu.words.empty());

    cuda_fake_install(cuda_fake_config());
    const qx_test::stream_output gpu = transcribe("gpu", pcm);
    const int live = cuda_fake_live_allocations();
    cuda_fake_uninstall();
    ASSERT_EQ(gpu.status, QX_STATUS_SUCCESS);
    EXPECT_EQ(gpu.transcript, cpu.transcript);
    ASSERT_EQ(gpu.words.size(), cpu.words.size());
    for (size_t i = 0; i < cpu.words.size(); i++) {
        SCOPED_TRACE(cpu.words[i].text);
        EXPECT_EQ(gpu.words[i].text, cpu.words[i].text);
        EXPECT_EQ(gpu.words[i].start, cpu.words[i].start);
        EXPECT_EQ(gpu.words[i].end, cpu.words[i].end);
        EXPECT_NEAR(gpu.words[i].confidence, cpu.words[i].confidence, 1e-3f);
    }
    EXPECT_EQ(live, 0) << "every device buffer released";
}

}  // namespace
