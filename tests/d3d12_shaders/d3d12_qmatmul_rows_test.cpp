// The quantised product of the Direct3D 12 shaders over more input rows than
// one dispatch has groups: rows walk 65,535 apart (65,537 rows, about 40 s on
// the software device).
#include "tests/d3d12_shaders/d3d12_shader_fixture.h"

namespace {

using namespace d3d12_shader_test;

// More input rows than groups along y: the product walks rows 65,535 apart.
TEST(D3d12Shaders, QuantisedProductWalksRowsPastTheGroupLimit) {
    const qmatrix_profile p = {"one 3-bit group", 1, {0, 0, 1, 0, 0, 0, 0, 0}};
    const uint32_t rows = 65537;
    const qmatrix m = qmatrix_generate(9, p.blocks, p.groups);
    const std::vector<float> xf = qmatrix_inputs(11, rows * m.n_in());
    gpu_matrix g = upload_repacked(m);
    words x;
    for (float f : xf) x.push_back(bits(f));
    const words y = product_by_gather(m, g, x, rows, 0, 0);
    for (uint32_t r : {0u, 1u, 65534u, 65535u, 65536u}) {
        float expected[16];
        qmatrix_reference_row(m, xf.data() + (size_t)r * m.n_in(), expected);
        const std::vector<double> mag =
            magnitudes(m, std::vector<float>(xf.begin() + r * 8, xf.begin() + r * 8 + 8), 1);
        for (int o = 0; o < 16; o++)
            ASSERT_NEAR(value(y[(size_t)r * 16 + o]), expected[o], 1e-6 * mag[o] + 1e-30) << r << "," << o;
    }
}

}  // namespace
