// A whole engine on the Direct3D 12 kind over the stand-in.
#include <gtest/gtest.h>

#include <stdio.h>

#include <string>
#include <vector>

#include "backends/d3d12/standin/d3d12_standin.h"
#include "engine/include/qx_vellith.h"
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

}  // namespace
