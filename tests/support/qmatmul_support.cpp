// Seeded quantised matrices, the reference arithmetic and guarded operands.
#include "tests/support/qmatmul_support.h"

#include <math.h>
#include <string.h>

#include <algorithm>
#include <numeric>
#include <random>

#include "runtime/ops.h"

namespace {

// qscale16 decode written out from the format: sign, 5-bit exponent with
// bias 35, 10-bit mantissa without implicit one.
float decode16(uint32_t v) {
    const int m = (int)(v & 0x3FF), e = (int)((v >> 10) & 31);
    const float magnitude = (float)m * ldexpf(1.0f, e - 35);
    return (v & 0x8000) ? -magnitude : magnitude;
}

}  // namespace

int64_t qmatrix::n_groups() const {
    int64_t n = 0;
    for (int w = 0; w < 8; w++) n += groups[w];
    return n;
}

int64_t qmatrix::block_byte(int32_t w, int64_t b, int64_t g) const {
    int64_t start = 0;
    for (int v = 1; v < w; v++) start += 16LL * v * groups[v - 1] * blocks;
    return start + (b * groups[w - 1] + g) * 16 * w;
}

uint32_t qmatrix::pair(int32_t w, int64_t b, int64_t g) const {
    int64_t start = 0;
    for (int v = 1; v < w; v++) start += (int64_t)groups[v - 1] * blocks;
    return pairs[start + b * groups[w - 1] + g];
}

int32_t qmatrix::code(int32_t w, int64_t b, int64_t g, int32_t r, int32_t k) const {
    const uint8_t *block = codes.data() + block_byte(w, b, g);
    const int64_t first = (int64_t)(r * 8 + k) * w;
    int32_t value = 0;
    for (int j = 0; j < w; j++) {
        const int64_t bit = first + j;
        value |= ((block[bit / 8] >> (bit % 8)) & 1) << j;
    }
    return value;
}

void qweight_pack_stream(const int32_t codes[128], int32_t w, uint8_t *out) {
    memset(out, 0, (size_t)(16 * w));
    for (int i = 0; i < 128; i++)
        for (int j = 0; j < w; j++)
            if ((codes[i] >> j) & 1) {
                const int bit = i * w + j;
                out[bit / 8] |= (uint8_t)(1u << (bit % 8));
            }
}

qmatrix qmatrix_generate(uint32_t seed, int32_t blocks, const int32_t groups[8], const qmatrix_options &options) {
    std::mt19937 rng(seed);
    qmatrix m;
    m.blocks = blocks;
    memcpy(m.groups, groups, sizeof m.groups);
    const int64_t n_in = m.n_in();

    m.perm.resize((size_t)n_in);
    std::iota(m.perm.begin(), m.perm.end(), 0u);
    if (!options.identity_perm && n_in > 1) {
        do std::shuffle(m.perm.begin(), m.perm.end(), rng);
        while (std::is_sorted(m.perm.begin(), m.perm.end()));
    }

    auto random_scale = [&]() -> uint32_t {
        const uint32_t sign = rng() & 1;
        const uint32_t span = (uint32_t)(options.max_exponent - options.min_exponent + 1);
        const uint32_t e = (uint32_t)options.min_exponent + rng() % span;
        uint32_t mant = rng() & 0x3FF;
        if (options.zero_scales_sometimes && rng() % 16 == 0) mant = 0;
        return sign << 15 | e << 10 | mant;
    };

    int32_t block_codes[128];
    std::vector<uint8_t> stream(128);
    for (int32_t w = 1; w <= 8; w++) {
        const int32_t top = (1 << w) - 1;
        for (int64_t b = 0; b < blocks; b++)
            for (int64_t g = 0; g < groups[w - 1]; g++) {
                for (int i = 0; i < 128; i++) block_codes[i] = (int32_t)(rng() % (uint32_t)(top + 1));
                if (b == 0 && g == 0) {
                    block_codes[0] = 0;
                    block_codes[127] = top;
                }
                qweight_pack_stream(block_codes, w, stream.data());
                m.codes.insert(m.codes.end(), stream.begin(), stream.begin() + 16 * w);
                const uint32_t offset = random_scale(), scale = random_scale();
                m.pairs.push_back(offset | scale << 16);
            }
    }
    return m;
}

std::vector<float> qmatrix_inputs(uint32_t seed, int64_t count) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> dist(-2.0f, 2.0f);
    std::vector<float> x((size_t)count);
    for (auto &v : x) {
        const uint32_t pick = rng() % 32;
        v = pick == 0 ? 0.0f : pick == 1 ? -0.0f : dist(rng);
    }
    return x;
}

void qmatrix_reference_row(const qmatrix &m, const float *x, float *y) {
    const int64_t n_in = m.n_in();
    std::vector<float> z((size_t)n_in), sums((size_t)m.n_groups());
    for (int64_t j = 0; j < n_in; j++) z[(size_t)j] = x[m.perm[(size_t)j]];
    for (int64_t g = 0; g < m.n_groups(); g++) {
        float s = z[(size_t)(8 * g)];
        for (int k = 1; k < 8; k++) s = s + z[(size_t)(8 * g + k)];
        sums[(size_t)g] = s;
    }
    for (int64_t b = 0; b < m.blocks; b++)
        for (int r = 0; r < 16; r++) {
            float acc = 0.0f;
            int64_t first = 0;
            for (int32_t w = 1; w <= 8; w++) {
                for (int64_t g = 0; g < m.groups[w - 1]; g++) {
                    const uint32_t p = m.pair(w, b, g);
                    const float offset = decode16(p & 0xFFFF), scale = decode16(p >> 16);
                    const float *zg = &z[(size_t)(8 * (first + g))];
                    float dot = (float)m.code(w, b, g, r, 0) * zg[0];
                    for (int k = 1; k < 8; k++) dot = dot + (float)m.code(w, b, g, r, k) * zg[k];
                    const float term = dot * scale + offset * sums[(size_t)(first + g)];
                    acc = term + acc;
                }
                first += m.groups[w - 1];
            }
            y[16 * b + r] = acc;
        }
}

std::vector<double> qmatrix_dense(const qmatrix &m) {
    const int64_t n_in = m.n_in();
    std::vector<double> W((size_t)(m.n_out() * n_in));
    for (int64_t b = 0; b < m.blocks; b++) {
        int64_t first = 0;
        for (int32_t w = 1; w <= 8; w++) {
            for (int64_t g = 0; g < m.groups[w - 1]; g++) {
                const uint32_t p = m.pair(w, b, g);
                const double offset = decode16(p & 0xFFFF), scale = decode16(p >> 16);
                for (int r = 0; r < 16; r++)
                    for (int k = 0; k < 8; k++)
                        W[(size_t)((16 * b + r) * n_in + m.perm[(size_t)(8 * (first + g) + k)])] =
                            m.code(w, b, g, r, k) * scale + offset;
            }
            first += m.groups[w - 1];
        }
    }
    return W;
}

bool same_float(float a, float b) {
    if (a == 0.0f && b == 0.0f) return true;
    uint32_t ua, ub;
    memcpy(&ua, &a, 4);
    memcpy(&ub, &b, 4);
    return ua == ub;
}

namespace {

device_buffer *guarded(device_context *ctx, int64_t size) {
    device_buffer *buf = ctx_new_buffer(ctx, (int32_t)size);
    if (buf) memset(ctx_map(ctx, buf, false), qmatmul_operands::SENTINEL, (size_t)size);
    if (buf) ctx_unmap(ctx, buf, true);
    return buf;
}

device_buffer *filled(device_context *ctx, const void *data, int64_t size) {
    device_buffer *buf = ctx_new_buffer(ctx, (int32_t)size);
    if (buf && size) {
        memcpy(ctx_map(ctx, buf, false), data, (size_t)size);
        ctx_unmap(ctx, buf, true);
    }
    return buf;
}

}  // namespace

qmatmul_operands::qmatmul_operands(device_context *ctx_, const qmatrix &m_, int32_t rows_,
                                   const std::vector<float> &xs, int32_t out_offset_, int32_t in_offset_,
                                   int32_t margin_)
    : ctx(ctx_), m(m_), rows(rows_), out_offset(out_offset_), in_offset(in_offset_), margin(margin_) {
    y = guarded(ctx, out_offset + rows * m.n_out() * 4 + margin);
    x = guarded(ctx, in_offset + rows * m.n_in() * 4 + margin);
    if (x && !xs.empty()) {
        char *p = (char *)ctx_map(ctx, x, true);
        memcpy(p + in_offset, xs.data(), xs.size() * 4);
        ctx_unmap(ctx, x, true);
    }
    perm = filled(ctx, m.perm.data(), (int64_t)m.perm.size() * 4);
    pairs = filled(ctx, m.pairs.data(), (int64_t)m.pairs.size() * 4);
    codes = filled(ctx, m.codes.data(), (int64_t)m.codes.size());
}

qmatmul_operands::~qmatmul_operands() {
    for (device_buffer *b : {y, x, perm, pairs, codes})
        if (b) ctx_free_buffer(ctx, b);
}

void qmatmul_operands::fill_args_33(op_args *args) const {
    *args = {};
    args->tensors[0] = codes;
    args->params[0] = m.blocks;
    for (int w = 0; w < 8; w++) args->params[1 + w] = m.groups[w];
}

void qmatmul_operands::fill_args_32(op_args *args) const {
    *args = {};
    args->tensors[0] = y;
    args->tensors[1] = x;
    args->tensors[2] = perm;
    args->tensors[3] = pairs;
    args->tensors[4] = codes;
    args->params[0] = rows;
    args->params[1] = m.blocks;
    for (int w = 0; w < 8; w++) args->params[2 + w] = m.groups[w];
    args->params[10] = out_offset;
    args->params[11] = in_offset;
}

qx_status_t qmatmul_operands::prepare() {
    op_args args;
    fill_args_33(&args);
    return op_run(ctx, OP_PREPARE_QWEIGHTS, &args);
}

qx_status_t qmatmul_operands::run() {
    op_args args;
    fill_args_32(&args);
    return op_run(ctx, OP_QMATMUL, &args);
}

std::vector<float> qmatmul_operands::output() const {
    std::vector<float> out((size_t)(rows * m.n_out()));
    const char *p = (const char *)ctx_map(ctx, y, true);
    memcpy(out.data(), p + out_offset, out.size() * 4);
    ctx_unmap(ctx, y, false);
    return out;
}

bool qmatmul_operands::y_margins_intact() const {
    const uint8_t *p = (const uint8_t *)ctx_map(ctx, y, true);
    const int64_t size = ctx_buffer_size(ctx, y), end = out_offset + rows * m.n_out() * 4;
    bool ok = true;
    for (int64_t i = 0; i < size; i++)
        if ((i < out_offset || i >= end) && p[i] != SENTINEL) ok = false;
    ctx_unmap(ctx, y, false);
    return ok;
}

std::vector<uint8_t> qmatmul_operands::code_bytes() const {
    std::vector<uint8_t> out(m.codes.size());
    if (!out.empty()) {
        memcpy(out.data(), ctx_map(ctx, codes, true), out.size());
        ctx_unmap(ctx, codes, false);
    }
    return out;
}
