// Helpers for the tests of the Direct3D 12 shaders: each shader run through
// the stand-in's Vulkan runner with its register counts and constant size,
// and a quantised matrix put on the shaders' buffers (repacked as operator
// 33 leaves it) with both roads of the quantised product.
#pragma once

#include <gtest/gtest.h>
#include <math.h>
#include <string.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "backends/d3d12/shaders/d3d12_shaders.h"
#include "backends/d3d12/standin/d3d12_shader_runner.h"
#include "tests/support/qmatmul_support.h"

namespace d3d12_shader_test {

// Register counts and constant bytes of each shader, in table order.
struct shader_shape {
    const char *name;
    uint32_t uavs, srvs, constant_bytes;
};
inline const shader_shape SHAPES[D3D12_SHADER_COUNT] = {
    {"cs_add", 3, 0, 16},        {"cs_add_vector", 1, 2, 20}, {"cs_layer_norm", 1, 3, 28},
    {"cs_copy_words", 2, 0, 12}, {"cs_fill_words", 1, 0, 12}, {"cs_mul", 3, 0, 16},
    {"cs_silu", 2, 0, 12},       {"cs_transpose", 1, 1, 24},  {"cs_matmul_f32", 1, 2, 24},
    {"cs_dequantise", 1, 3, 52}, {"cs_qmatmul", 1, 3, 56},    {"cs_gather_columns", 1, 2, 20},
    {"cs_repack3", 1, 0, 12},    {"cs_repack5", 1, 0, 12},    {"cs_repack6", 1, 0, 12},
    {"cs_repack7", 1, 0, 12},
};

inline const shader_shape &shape_of(const char *name) {
    for (const auto &s : SHAPES)
        if (strcmp(s.name, name) == 0) return s;
    ADD_FAILURE() << "no shader " << name;
    return SHAPES[0];
}

inline uint32_t bits(float f) {
    uint32_t u;
    memcpy(&u, &f, 4);
    return u;
}
inline float value(uint32_t u) {
    float f;
    memcpy(&f, &u, 4);
    return f;
}

using words = std::vector<uint32_t>;

inline d3d12_shader_binding bind(words &w) { return {w.data(), (uint32_t)(w.size() * 4)}; }

// Runs shader `name` with its table's register counts; `args` must fill its
// constant buffer exactly.
inline void dispatch(const char *name, const words &args, std::vector<d3d12_shader_binding> buffers, uint32_t gx,
                     uint32_t gy = 1, uint32_t gz = 1) {
    const shader_shape &s = shape_of(name);
    ASSERT_EQ(args.size() * 4, s.constant_bytes) << name;
    ASSERT_EQ(buffers.size(), s.uavs + s.srvs) << name;
    const d3d12_shader_code *code = d3d12_shader_find(name);
    ASSERT_NE(code, nullptr) << name;
    ASSERT_EQ(d3d12_standin_run_shader(code->code, code->length, args.data(), (uint32_t)args.size() * 4, buffers.data(),
                                       s.uavs, s.srvs, gx, gy, gz),
              0)
        << name;
}

inline words random_floats(uint32_t seed, size_t count) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> dist(-4.0f, 4.0f);
    words w(count);
    for (auto &x : w) x = bits(dist(rng));
    return w;
}

inline uint32_t groups_of(uint64_t n, uint32_t size) {
    return (uint32_t)std::min<uint64_t>((n + size - 1) / size, 65535);
}

inline constexpr uint32_t SENTINEL = 0xDEADBEEFu;

// cs_add, cs_mul, cs_silu, cs_copy_words and cs_fill_words: n words from
// their offsets, nothing else written.
// A load past a view reads 0 and a store past it is dropped; a view holds
// size / 4 whole words, and a view of no words reads 0 and takes no stores.
// Groups clamped to 65,535 along each axis still cover every batch, row and
// column through the grid-stride walks.

// The plane layout of a repacked block, written out from its definition:
// 1-bit plane row r in byte r % 4 of word r / 4, bit i; 2-bit plane row r in
// half-word r % 2 of word r / 2, bits 2i; 4-bit plane row r in word r, bits 4i.
inline words planes_reference(const int32_t codes[128], int w) {
    words out((size_t)4 * w, 0);
    auto put = [&](int at, int plane_bits, int r, int i, uint32_t v) {
        if (plane_bits == 1) out[at + r / 4] |= v << (8 * (r % 4) + i);
        if (plane_bits == 2) out[at + r / 2] |= v << (16 * (r % 2) + 2 * i);
        if (plane_bits == 4) out[at + r] |= v << (4 * i);
    };
    for (int r = 0; r < 16; r++)
        for (int i = 0; i < 8; i++) {
            const uint32_t c = (uint32_t)codes[8 * r + i];
            if (w == 3) {
                put(0, 2, r, i, c & 3);
                put(8, 1, r, i, c >> 2);
            } else {
                put(0, 4, r, i, c & 15);
                if (w == 5) put(16, 1, r, i, c >> 4);
                if (w == 6 || w == 7) put(16, 2, r, i, (c >> 4) & 3);
                if (w == 7) put(24, 1, r, i, c >> 6);
            }
        }
    return out;
}

inline words stream_words(const int32_t codes[128], int w) {
    std::vector<uint8_t> bytes((size_t)16 * w);
    qweight_pack_stream(codes, w, bytes.data());
    words out((size_t)4 * w);
    memcpy(out.data(), bytes.data(), bytes.size());
    return out;
}

// Every block of a width's nbr x nbc blocks (more groups than one group of
// threads covers) from the stored stream to planes; words around them are
// left alone.

// A quantised matrix on the shaders' buffers: codes rewritten by the repack
// shaders for widths 3, 5, 6 and 7, as operator 33 leaves them.
struct gpu_matrix {
    words metas, blocks, indices;
    uint32_t k_total = 0;
};

inline gpu_matrix upload_repacked(const qmatrix &m) {
    gpu_matrix g;
    g.metas.assign(m.pairs.begin(), m.pairs.end());
    g.indices.assign(m.perm.begin(), m.perm.end());
    g.blocks.resize(m.codes.size() / 4);
    memcpy(g.blocks.data(), m.codes.data(), m.codes.size());
    g.k_total = (uint32_t)m.n_in();
    uint32_t offset = 0;
    for (int w = 1; w <= 8; w++) {
        const uint32_t k = (uint32_t)m.groups[w - 1], nbr = (uint32_t)m.blocks;
        if ((w == 3 || w == 5 || w == 6 || w == 7) && k && nbr) {
            const std::string name = "cs_repack" + std::to_string(w);
            dispatch(name.c_str(), {nbr, k, offset / 4}, {bind(g.blocks)}, (nbr + 15) / 16, (k + 15) / 16);
        }
        offset += k * nbr * w * 16;
    }
    return g;
}

inline words counts_args(const qmatrix &m) {
    words a;
    for (int w = 0; w < 8; w++) a.push_back((uint32_t)m.groups[w]);
    return a;
}

// Small-batch road: gather the inputs, then the product on packed blocks.
inline words product_by_gather(const qmatrix &m, gpu_matrix &g, words &x, uint32_t rows, uint32_t y_off,
                               uint32_t x_off) {
    const uint32_t K = g.k_total, nbr = (uint32_t)m.blocks;
    words scratch((size_t)rows * K, SENTINEL);
    dispatch("cs_gather_columns", {rows, K, 0, x_off, 0}, {bind(scratch), bind(x), bind(g.indices)}, (K + 255) / 256,
             std::min(rows, 65535u));
    words y((size_t)rows * 16 * nbr + y_off, SENTINEL);
    words args = {rows, nbr};
    const words counts = counts_args(m);
    args.insert(args.end(), counts.begin(), counts.end());
    args.insert(args.end(), {y_off, 0, 0, 0});
    dispatch("cs_qmatmul", args, {bind(y), bind(scratch), bind(g.metas), bind(g.blocks)}, (nbr + 7) / 8,
             std::min(rows, 65535u));
    return y;
}

// Large-batch road: the dense input-major weights, then the tiled product.
inline words product_by_dequantise(const qmatrix &m, gpu_matrix &g, words &x, uint32_t rows, uint32_t y_off,
                                   uint32_t x_off, words *weights_out = nullptr) {
    const uint32_t K = g.k_total, nbr = (uint32_t)m.blocks;
    words weights((size_t)16 * nbr * K, SENTINEL);
    words args = {nbr};
    const words counts = counts_args(m);
    args.insert(args.end(), counts.begin(), counts.end());
    args.insert(args.end(), {0, 0, 0, 0});
    dispatch("cs_dequantise", args, {bind(weights), bind(g.metas), bind(g.blocks), bind(g.indices)}, (nbr + 7) / 8);
    words y((size_t)rows * 16 * nbr + y_off, SENTINEL);
    dispatch("cs_matmul_f32", {rows, 16 * nbr, K, y_off, 0, x_off}, {bind(y), bind(weights), bind(x)},
             (16 * nbr + 127) / 128, (rows + 127) / 128);
    if (weights_out) *weights_out = weights;
    return y;
}

// Per output, the sum of |w| * |x| of its terms (the scale of rounding).
inline std::vector<double> magnitudes(const qmatrix &m, const std::vector<float> &x, uint32_t rows) {
    const std::vector<double> dense = qmatrix_dense(m);
    const int64_t n_in = m.n_in(), n_out = m.n_out();
    std::vector<double> mag((size_t)(rows * n_out));
    for (uint32_t r = 0; r < rows; r++)
        for (int64_t o = 0; o < n_out; o++) {
            double s = 0;
            for (int64_t c = 0; c < n_in; c++) s += fabs(dense[o * n_in + c]) * fabs(x[r * n_in + c]);
            mag[r * n_out + o] = s;
        }
    return mag;
}

inline float qscale(uint32_t h) {
    const float v = (float)(h & 1023) * ldexpf(1.0f, (int)((h >> 10) & 31) - 35);
    return (h & 0x8000) ? -v : v;
}

// Both roads of the quantised product on repacked blocks of mixed widths
// 1..8 against the generic operator (its one-row and many-row roads).

}  // namespace d3d12_shader_test
