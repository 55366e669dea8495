// The Direct3D 12 backend's 16 shaders, as their HLSL compiles to SPIR-V,
// run through the stand-in's Vulkan runner against plain references and the
// generic quantised product: element-wise shapes with partial groups and
// offsets, grid-stride walks past 65,535 groups, robust views, the plane
// layout of repacked blocks and both roads of the quantised product.
#include "tests/d3d12_shaders/d3d12_shader_fixture.h"
#include "tests/support/cpu_context.h"

namespace {

using namespace d3d12_shader_test;

// Each table entry must sit at the same index as in SHAPES, be returned by name as that very
// entry, and start with the SPIR-V magic word; 20 bytes is the five-word SPIR-V header, and the
// length must be whole 4-byte words.
TEST(D3d12Shaders, TableHoldsTheSixteenShadersInOrder) {
    for (int i = 0; i < D3D12_SHADER_COUNT; i++) {
        SCOPED_TRACE(SHAPES[i].name);
        EXPECT_STREQ(D3D12_SHADERS[i].name, SHAPES[i].name);
        EXPECT_EQ(d3d12_shader_find(SHAPES[i].name), &D3D12_SHADERS[i]);
        ASSERT_GE(D3D12_SHADERS[i].length, 20u);
        EXPECT_EQ(D3D12_SHADERS[i].length % 4, 0u);
        uint32_t magic;
        memcpy(&magic, D3D12_SHADERS[i].code, 4);
        EXPECT_EQ(magic, 0x07230203u);
    }
    // Lookups of an unknown name and of a null name must both come back as nullptr.
    EXPECT_EQ(d3d12_shader_find("cs_nothing"), nullptr);
    EXPECT_EQ(d3d12_shader_find(nullptr), nullptr);
}

TEST(D3d12Shaders, ElementwiseShadersMatchReference) {
    struct test_case {
        const char *name;
        uint32_t n, out_off, a_off, b_off;
    };
    // The cases cover a single word, partial last groups (1000, 1025, 2049, 3001), nonzero offsets
    // on every operand, and n = 0, for which groups_of gives 0 groups and no word may change.
    const test_case cases[] = {
        {"cs_add", 1, 0, 0, 0},           {"cs_add", 1000, 0, 0, 0},        {"cs_add", 3001, 5, 7, 2},
        {"cs_mul", 1025, 3, 0, 9},        {"cs_mul", 0, 0, 0, 0},           {"cs_silu", 2049, 1, 4, 0},
        {"cs_silu", 7, 0, 0, 0},          {"cs_copy_words", 1030, 6, 1, 0}, {"cs_copy_words", 1, 0, 3, 0},
        {"cs_fill_words", 1024, 2, 0, 0}, {"cs_fill_words", 3, 0, 0, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.name) + " n=" + std::to_string(c.n));
        // The output has 5 SENTINEL words past its range and out_off of them before it. The inputs
        // hold n words after their offsets plus 3 spare words.
        words out(c.n + c.out_off + 5, SENTINEL);
        words a = random_floats(c.n + 1, c.n + c.a_off + 3);
        words b = random_floats(c.n + 2, c.n + c.b_off + 3);
        // expected starts as a copy of out, so every word the reference loop leaves alone must
        // still be SENTINEL after the dispatch.
        words expected = out;
        const std::string name = c.name;
        for (uint32_t i = 0; i < c.n; i++) {
            const float x = value(a[c.a_off + i]), y = value(b[c.b_off + i]);
            uint32_t &e = expected[c.out_off + i];
            if (name == "cs_add") e = bits(x + y);
            if (name == "cs_mul") e = bits(x * y);
            if (name == "cs_copy_words") e = a[c.a_off + i];
            if (name == "cs_fill_words") e = 0x01020304u;
            // The silu reference is computed in float with exp2f. The shader's result is checked
            // against it with a relative tolerance below, not bit for bit.
            if (name == "cs_silu") e = bits(x / (1.0f + exp2f(-x * 1.4426950216293335f)));
        }
        // One group per 1024 words. For example, 3001 words give 3 groups, the last covering 953
        // words.
        const uint32_t groups = groups_of(c.n, 1024);
        // The constant words must match the byte counts in SHAPES or dispatch fails. cs_add and
        // cs_mul take four constants and two inputs, cs_fill_words takes its fill value in place
        // of an input, and the rest take three constants and one input.
        if (name == "cs_add" || name == "cs_mul")
            dispatch(c.name, {c.n, c.out_off, c.a_off, c.b_off}, {bind(out), bind(a), bind(b)}, groups);
        else if (name == "cs_fill_words")
            dispatch(c.name, {c.n, 0x01020304u, c.out_off}, {bind(out)}, groups);
        else
            dispatch(c.name, {c.n, c.out_off, c.a_off}, {bind(out), bind(a)}, groups);
        for (size_t i = 0; i < out.size(); i++) {
            // Only words the reference wrote get the silu tolerance; untouched sentinel words must
            // match exactly.
            if (name == "cs_silu" && expected[i] != SENTINEL) {
                ASSERT_NEAR(value(out[i]), value(expected[i]), 2e-6f * (1.0f + fabsf(value(expected[i])))) << i;
            } else {
                ASSERT_EQ(out[i], expected[i]) << i;
            }
        }
    }
}

TEST(D3d12Shaders, ElementwiseInPlaceThroughOneBufferBoundTwice) {
    // y is bound as both the output and the first operand, so each word is read and overwritten at
    // one place. 2000 words need 2 groups of 1024.
    words y = random_floats(3, 2000);
    words b = random_floats(4, 2000);
    words expected(2000);
    for (size_t i = 0; i < 2000; i++) expected[i] = bits(value(y[i]) * value(b[i]));
    dispatch("cs_mul", {2000, 0, 0, 0}, {bind(y), bind(y), bind(b)}, 2);
    EXPECT_EQ(y, expected);
}

TEST(D3d12Shaders, ViewsAreRobust) {
    words in = {1, 2, 3, 4, 5, 6};
    words out(10, SENTINEL);
    // out viewed as 7 words and in as 2 (10 bytes): words 2.. read 0, words
    // 7.. of out are not written.
    dispatch("cs_copy_words", {10, 0, 0}, {{out.data(), 30}, {in.data(), 10}}, 1);
    EXPECT_EQ(out, (words{1, 2, 0, 0, 0, 0, 0, SENTINEL, SENTINEL, SENTINEL}));

    // An offset beyond the input view: every load reads 0.
    words out2(4, SENTINEL);
    dispatch("cs_copy_words", {4, 0, 100}, {bind(out2), bind(in)}, 1);
    EXPECT_EQ(out2, words(4, 0));

    // A view smaller than one word takes no stores.
    words tiny(2, SENTINEL);
    dispatch("cs_fill_words", {2, 7, 0}, {{tiny.data(), 3}}, 1);
    EXPECT_EQ(tiny, words(2, SENTINEL));

    // A gathered column index past the input reads 0.
    words x = {bits(1.5f), bits(2.5f)};
    words idx = {1, 0, 40};
    words y(3, SENTINEL);
    dispatch("cs_gather_columns", {1, 3, 0, 0, 0}, {bind(y), bind(x), bind(idx)}, 1, 1);
    EXPECT_EQ(y, (words{bits(2.5f), bits(1.5f), 0}));
}

TEST(D3d12Shaders, AddVectorMatchesReference) {
    struct test_case {
        uint32_t m, n, y_off, l_off, r_off;
    };
    // Offsets on all three buffers and sizes that are not multiples of 16 leave partial 16 x 16
    // tiles. For example, 17 x 33 dispatches 2 x 3 groups.
    const test_case cases[] = {{1, 1, 0, 0, 0}, {17, 33, 0, 0, 0}, {5, 16, 3, 1, 2}, {40, 7, 1, 0, 5}};
    for (const auto &c : cases) {
        SCOPED_TRACE(std::to_string(c.m) + "x" + std::to_string(c.n));
        words y(c.m * c.n + c.y_off + 2, SENTINEL);
        words lhs = random_floats(c.m, c.m * c.n + c.l_off);
        words rhs = random_floats(c.n, c.n + c.r_off);
        words expected = y;
        for (uint32_t r = 0; r < c.m; r++)
            for (uint32_t k = 0; k < c.n; k++)
                expected[c.y_off + r * c.n + k] = bits(value(lhs[c.l_off + r * c.n + k]) + value(rhs[c.r_off + k]));
        dispatch("cs_add_vector", {c.m, c.n, c.y_off, c.l_off, c.r_off}, {bind(y), bind(lhs), bind(rhs)},
                 groups_of(c.m, 16), groups_of(c.n, 16));
        EXPECT_EQ(y, expected);
    }
}

TEST(D3d12Shaders, LayerNormMatchesReference) {
    struct test_case {
        uint32_t m, n, out_off, in_off, w_off, b_off;
        float eps;
    };
    // 1030 rows need groups_of(1030, 1024) = 2 groups. eps travels to the shader as its float
    // bits.
    const test_case cases[] = {{1, 1, 0, 0, 0, 0, 1e-5f}, {3, 80, 2, 5, 1, 3, 1e-5f}, {1030, 9, 0, 0, 0, 0, 1e-3f}};
    for (const auto &c : cases) {
        SCOPED_TRACE(std::to_string(c.m) + "x" + std::to_string(c.n));
        words out(c.m * c.n + c.out_off + 1, SENTINEL);
        words in = random_floats(1, c.m * c.n + c.in_off);
        words w = random_floats(2, c.n + c.w_off);
        words b = random_floats(3, c.n + c.b_off);
        dispatch("cs_layer_norm", {c.m, c.n, c.out_off, c.in_off, c.w_off, c.b_off, bits(c.eps)},
                 {bind(out), bind(in), bind(w), bind(b)}, groups_of(c.m, 1024));
        // The reference is in double and uses the population variance (divided by n, not n - 1).
        for (uint32_t r = 0; r < c.m; r++) {
            double mean = 0, var = 0;
            for (uint32_t k = 0; k < c.n; k++) mean += value(in[c.in_off + r * c.n + k]);
            mean /= c.n;
            for (uint32_t k = 0; k < c.n; k++) var += pow(value(in[c.in_off + r * c.n + k]) - mean, 2);
            const double inv = 1 / sqrt(var / c.n + c.eps);
            for (uint32_t k = 0; k < c.n; k++) {
                const double wk = value(w[c.w_off + k]);
                const double e = (value(in[c.in_off + r * c.n + k]) - mean) * inv * wk + value(b[c.b_off + k]);
                // The tolerance grows with |w| * inv because any error in the normalised value is
                // scaled by the weight. The factor 4 is the largest |x| that random_floats
                // produces.
                ASSERT_NEAR(value(out[c.out_off + r * c.n + k]), e, 1e-5 * (1 + fabs(e) + fabs(wk) * 4 * inv))
                    << r << "," << k;
            }
        }
        // When out_off is 0 this compares out[0] with itself, so the word before the output is
        // only checked when there is an offset.
        EXPECT_EQ(out[0], c.out_off ? SENTINEL : out[0]);
        EXPECT_EQ(out.back(), SENTINEL);
    }
}

TEST(D3d12Shaders, TransposeMatchesReference) {
    struct test_case {
        uint32_t b, m, n, k, out_off, in_off;
    };
    // The output is b x m x n x k, taken from input laid out b x n x m x k. The cases with 65537
    // batches or 65537 along n exceed the 65,535-group clamp, so the shader must walk past it.
    const test_case cases[] = {
        {1, 1, 1, 1, 0, 0}, {2, 3, 5, 1, 0, 0}, {1, 4, 2, 33, 3, 7}, {65537, 1, 1, 1, 0, 0}, {1, 1, 65537, 2, 1, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::to_string(c.b) + "," + std::to_string(c.m) + "," + std::to_string(c.n) + "," +
                     std::to_string(c.k));
        const size_t count = (size_t)c.b * c.m * c.n * c.k;
        words in(count + c.in_off);
        // Every input word is derived from its index, so a word copied from the wrong place shows
        // up as a mismatch.
        for (size_t i = 0; i < in.size(); i++) in[i] = (uint32_t)(i * 2654435761u);
        words out(count + c.out_off + 1, SENTINEL);
        words expected = out;
        for (uint32_t p = 0; p < c.b; p++)
            for (uint32_t i = 0; i < c.m; i++)
                for (uint32_t j = 0; j < c.n; j++)
                    for (uint32_t t = 0; t < c.k; t++)
                        expected[c.out_off + (((size_t)p * c.m + i) * c.n + j) * c.k + t] =
                            in[c.in_off + (((size_t)p * c.n + j) * c.m + i) * c.k + t];
        dispatch("cs_transpose", {c.b, c.m, c.n, c.k, c.out_off, c.in_off}, {bind(out), bind(in)},
                 std::min(c.b, 65535u), std::min(c.m, 65535u), std::min(c.n, 65535u));
        EXPECT_EQ(out, expected);
    }
}

TEST(D3d12Shaders, GatherColumnsMatchesReference) {
    struct test_case {
        uint32_t n, m, y_off, x_off, i_off;
    };
    // 65537 rows exceed the 65,535 groups allowed along y. Indices are drawn mod m, so columns may
    // repeat or be skipped.
    const test_case cases[] = {{1, 1, 0, 0, 0}, {3, 300, 2, 5, 1}, {65537, 2, 0, 1, 0}};
    for (const auto &c : cases) {
        SCOPED_TRACE(std::to_string(c.n) + "x" + std::to_string(c.m));
        words x = random_floats(c.m, (size_t)c.n * c.m + c.x_off);
        words idx(c.m + c.i_off, 0);
        std::mt19937 rng(c.m);
        for (uint32_t k = 0; k < c.m; k++) idx[c.i_off + k] = rng() % c.m;
        words y((size_t)c.n * c.m + c.y_off + 1, SENTINEL);
        words expected = y;
        for (size_t r = 0; r < c.n; r++)
            for (uint32_t k = 0; k < c.m; k++)
                expected[c.y_off + r * c.m + k] = x[c.x_off + r * c.m + idx[c.i_off + k]];
        dispatch("cs_gather_columns", {c.n, c.m, c.y_off, c.x_off, c.i_off}, {bind(y), bind(x), bind(idx)},
                 (c.m + 255) / 256, std::min(c.n, 65535u));
        EXPECT_EQ(y, expected);
    }
}

TEST(D3d12Shaders, MatmulF32MatchesReference) {
    struct test_case {
        uint32_t n, m, k, y_off, w_off, x_off;
    };
    // 130 x 129 spreads over 2 x 2 tiles of 128 with partial edges. The other cases put offsets on
    // y, w and x.
    const test_case cases[] = {{1, 1, 1, 0, 0, 0}, {3, 17, 5, 1, 2, 3}, {130, 129, 33, 0, 0, 0}, {2, 16, 48, 4, 0, 1}};
    for (const auto &c : cases) {
        SCOPED_TRACE(std::to_string(c.n) + "," + std::to_string(c.m) + "," + std::to_string(c.k));
        words w = random_floats(1, (size_t)c.k * c.m + c.w_off);
        words x = random_floats(2, (size_t)c.n * c.k + c.x_off);
        words y((size_t)c.n * c.m + c.y_off + 1, SENTINEL);
        dispatch("cs_matmul_f32", {c.n, c.m, c.k, c.y_off, c.w_off, c.x_off}, {bind(y), bind(w), bind(x)},
                 (c.m + 127) / 128, (c.n + 127) / 128);
        for (uint32_t r = 0; r < c.n; r++)
            for (uint32_t col = 0; col < c.m; col++) {
                double e = 0, mag = 0;
                for (uint32_t kk = 0; kk < c.k; kk++) {
                    const double t = (double)value(x[c.x_off + r * c.k + kk]) * value(w[c.w_off + kk * c.m + col]);
                    e += t;
                    mag += fabs(t);
                }
                // The shader accumulates in float in its own order, so the bound scales with the
                // sum of |terms| and with k. The extra 1e-30 keeps the tolerance above zero for
                // zero sums.
                ASSERT_NEAR(value(y[c.y_off + r * c.m + col]), e, 1e-6 * mag * c.k + 1e-30) << r << "," << col;
            }
        // With y_off 0, word 0 is an output, so the leading sentinel exists only for a nonzero
        // offset.
        if (c.y_off) {
            EXPECT_EQ(y[0], SENTINEL);
        }
        EXPECT_EQ(y.back(), SENTINEL);
    }
}

TEST(D3d12Shaders, RepackOfCodesZeroToSevenInRowZero) {
    int32_t codes[128] = {};
    for (int i = 0; i < 8; i++) codes[i] = i;
    // One 3-bit block is 48 bytes: a 32-byte 2-bit plane followed by a 16-byte 1-bit plane.
    words block = stream_words(codes, 3);
    dispatch("cs_repack3", {1, 1, 0}, {bind(block)}, 1, 1);
    const uint8_t *bytes = (const uint8_t *)block.data();
    // The low bits 0,1,2,3,0,1,2,3 at bits 2i of half-word 0 give 0xE4 in each of bytes 0 and 1.
    EXPECT_EQ(bytes[0] | bytes[1] << 8, 0xE4E4);
    // The high bits 0,0,0,0,1,1,1,1 of row 0 land at bits 4..7 of byte 32, which is 0xF0.
    EXPECT_EQ(bytes[32], 0xF0);
    for (int i = 2; i < 48; i++)
        if (i != 32) {
            EXPECT_EQ(bytes[i], 0) << i;
        }
}

TEST(D3d12Shaders, RepackWritesPlanesOfEveryBlock) {
    // 17 blocks along y is more than one group of 16 covers, so 2 groups run. The 5 leading
    // SENTINEL words test the block offset.
    const uint32_t nbr = 3, nbc = 17, offset = 5;
    for (int w : {3, 5, 6, 7}) {
        SCOPED_TRACE(w);
        std::mt19937 rng(w);
        words buffer(offset, SENTINEL), expected(offset, SENTINEL);
        for (uint32_t b = 0; b < nbr * nbc; b++) {
            int32_t codes[128];
            for (auto &c : codes) c = (int32_t)(rng() % (1u << w));
            // Forcing the all-ones code into the first block exercises the top bit of every plane
            // for each width.
            if (b == 0) codes[0] = (1 << w) - 1;
            const words s = stream_words(codes, w), p = planes_reference(codes, w);
            buffer.insert(buffer.end(), s.begin(), s.end());
            expected.insert(expected.end(), p.begin(), p.end());
        }
        // A trailing sentinel must survive, showing no write past the last block.
        buffer.push_back(SENTINEL);
        expected.push_back(SENTINEL);
        const std::string name = "cs_repack" + std::to_string(w);
        dispatch(name.c_str(), {nbr, nbc, offset}, {bind(buffer)}, (nbr + 15) / 16, (nbc + 15) / 16);
        EXPECT_EQ(buffer, expected);
    }
}

TEST(D3d12Shaders, QuantisedProductMatchesGenericOperator) {
    // Each profile gives a name, the row-block count, and the group count for each width from 1 to
    // 8.
    const qmatrix_profile profiles[] = {
        {"every width once", 1, {1, 1, 1, 1, 1, 1, 1, 1}},
        {"mixed, partial row-block group", 9, {2, 0, 3, 1, 0, 2, 1, 1}},
        {"more groups than lanes", 2, {0, 17, 18, 0, 1, 0, 20, 3}},
        {"only repacked widths", 3, {0, 0, 2, 0, 1, 3, 2, 0}},
    };
    qx_test::cpu_context generic(1, -1, true);
    for (const auto &p : profiles) {
        for (uint32_t rows : {1u, 5u}) {
            SCOPED_TRACE(std::string(p.name) + ", rows " + std::to_string(rows));
            const qmatrix m = qmatrix_generate(77 + rows, p.blocks, p.groups);
            const std::vector<float> xf = qmatrix_inputs(5 + rows, rows * m.n_in());
            const std::vector<float> reference = qmatmul_product(generic, m, (int32_t)rows, xf);
            const std::vector<double> mag = magnitudes(m, xf, rows);

            gpu_matrix g = upload_repacked(m);
            // Nonzero offsets check that both roads honour x_off and y_off. The SENTINEL words
            // ahead of them must stay put.
            const uint32_t x_off = 3, y_off = 2;
            words x(x_off, SENTINEL);
            for (float f : xf) x.push_back(bits(f));
            words weights;
            const words by_gather = product_by_gather(m, g, x, rows, y_off, x_off);
            const words by_dequantise = product_by_dequantise(m, g, x, rows, y_off, x_off, &weights);
            // Index 0 of one result and index 1 of the other both lie before y_off = 2.
            EXPECT_EQ(by_gather[0], SENTINEL);
            EXPECT_EQ(by_dequantise[1], SENTINEL);
            for (size_t i = 0; i < reference.size(); i++) {
                // The tolerance scales with each output's sum of |w| * |x|.
                const double tol = 1e-6 * mag[i] + 1e-30;
                ASSERT_NEAR(value(by_gather[y_off + i]), reference[i], tol) << "gather road, output " << i;
                ASSERT_NEAR(value(by_dequantise[y_off + i]), reference[i], tol) << "dequantise road, output " << i;
            }

            // The dense weights: scale * code + offset exactly, at the
            // permuted input column of every code.
            const int64_t n_out = m.n_out();
            // Every group covers 8 permuted input columns, and the groups of each width follow all
            // narrower widths. For example, in "every width once" the width-3 group has base 2 and
            // uses perm[16..23].
            int64_t group_base = 0;
            for (int w = 1; w <= 8; w++) {
                for (int64_t b = 0; b < m.blocks; b++)
                    for (int64_t gi = 0; gi < m.groups[w - 1]; gi++) {
                        const uint32_t pair = m.pair(w, b, gi);
                        // The low half-word of a pair holds the offset and the high half-word
                        // holds the scale.
                        const float offset = qscale(pair & 0xFFFF), scale = qscale(pair >> 16);
                        for (int r = 0; r < 16; r++)
                            for (int k = 0; k < 8; k++) {
                                const uint32_t col = m.perm[(size_t)(8 * (group_base + gi) + k)];
                                const float e = (float)m.code(w, b, gi, r, k) * scale + offset;
                                // The dense weights are input-major: row col holds all n_out
                                // outputs, with block b's 16 outputs starting at 16 * b. The float
                                // product is compared by bits.
                                ASSERT_EQ(weights[col * n_out + 16 * b + r], bits(e))
                                    << "width " << w << " block " << b << " group " << gi;
                            }
                    }
                group_base += m.groups[w - 1];
            }
        }
    }
}

}  // namespace
