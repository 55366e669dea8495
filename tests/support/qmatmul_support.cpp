// Seeded quantised matrices, the reference arithmetic and guarded operands.
#include "tests/support/qmatmul_support.h"

#include <gtest/gtest.h>
#include <math.h>
#include <string.h>

#include <algorithm>
#include <numeric>
#include <random>

#include "runtime/cpu/cpu_parallel.h"
#include "runtime/op_params.h"
#include "runtime/ops.h"

namespace {

// qscale16 decode written out from the format: sign, 5-bit exponent with
// bias 35, 10-bit mantissa without implicit one.
float decode16(uint32_t v) {
    // Example: exponent 31 with mantissa 512 (v = 0x7E00) gives 512 * 2^-4 = 32.0, and setting bit
    // 15 makes it -32.0. Exponents top out at 31, below the bias, so every nonzero magnitude is at
    // most 1023 * 2^-4.
    const int m = (int)(v & 0x3FF), e = (int)((v >> 10) & 31);
    const float magnitude = (float)m * ldexpf(1.0f, e - 35);
    return (v & 0x8000) ? -magnitude : magnitude;
}

}  // namespace

// Counts the groups of all eight widths; each group covers 8 consecutive permuted inputs.
int64_t qmatrix::n_groups() const {
    int64_t n = 0;
    for (int w = 0; w < 8; w++) n += groups[w];
    return n;
}

// Codes are stored width by width: all blocks of width 1, then width 2, and so on; inside a width
// they go by block, then by group. Each block's group of width w takes 16 * w bytes. Example:
// groups {2, 1, ...} and 3 blocks put width 2 at byte 96, and its block 1, group 0 at 96 + 1 * 32
// = 128.
int64_t qmatrix::block_byte(int32_t w, int64_t b, int64_t g) const {
    int64_t start = 0;
    for (int v = 1; v < w; v++) start += 16LL * v * groups[v - 1] * blocks;
    return start + (b * groups[w - 1] + g) * 16 * w;
}

// Pairs follow the same width, block, group order, with one uint32 per group.
uint32_t qmatrix::pair(int32_t w, int64_t b, int64_t g) const {
    int64_t start = 0;
    for (int v = 1; v < w; v++) start += (int64_t)groups[v - 1] * blocks;
    return pairs[start + b * groups[w - 1] + g];
}

// Code (r, k) is entry r * 8 + k of the block's 128 codes, stored as w consecutive bits, least
// significant first. Example: w = 3, r = 0, k = 3 reads bits 9 to 11, which are bits 1 to 3 of
// byte 1.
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

// The inverse of qmatrix::code: only the low w bits of each code are packed, into exactly 16 * w
// bytes.
void qweight_pack_stream(const int32_t codes[128], int32_t w, uint8_t *out) {
    memset(out, 0, (size_t)(16 * w));
    for (int i = 0; i < 128; i++)
        for (int j = 0; j < w; j++)
            if ((codes[i] >> j) & 1) {
                const int bit = i * w + j;
                out[bit / 8] |= (uint8_t)(1u << (bit % 8));
            }
}

// Everything depends on the seed, and codes and pairs are appended in the same width, block, group
// order that block_byte and pair read back.
qmatrix qmatrix_generate(uint32_t seed, int32_t blocks, const int32_t groups[8], const qmatrix_options &options) {
    std::mt19937 rng(seed);
    qmatrix m;
    m.blocks = blocks;
    memcpy(m.groups, groups, sizeof m.groups);
    const int64_t n_in = m.n_in();

    m.perm.resize((size_t)n_in);
    std::iota(m.perm.begin(), m.perm.end(), 0u);
    if (!options.identity_perm && n_in > 1) {
        // The permutation is shuffled again while it is sorted, so with more than one input it is
        // never the identity unless identity_perm asks for it.
        do std::shuffle(m.perm.begin(), m.perm.end(), rng);
        while (std::is_sorted(m.perm.begin(), m.perm.end()));
    }

    // Builds a qscale16 value with a random sign, an exponent in [min_exponent, max_exponent] and
    // a 10-bit mantissa; zero_scales_sometimes forces a zero mantissa about once in 16 draws,
    // which decodes to signed zero.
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
                // The first block and group of each width holds code 0 and the top code 2^w - 1,
                // so both extremes occur for every width that has groups.
                if (b == 0 && g == 0) {
                    block_codes[0] = 0;
                    block_codes[127] = top;
                }
                qweight_pack_stream(block_codes, w, stream.data());
                m.codes.insert(m.codes.end(), stream.begin(), stream.begin() + 16 * w);
                const uint32_t offset = random_scale(), scale = random_scale();
                // The offset sits in the low 16 bits and the scale in the high 16, as the
                // references decode them.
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
        // About one input in 32 is +0.0 and one in 32 is -0.0, so signed zeros are exercised; the
        // rest are uniform over [-2, 2).
        v = pick == 0 ? 0.0f : pick == 1 ? -0.0f : dist(rng);
    }
    return x;
}

// Computes one output row in single precision with a fixed order of operations. z[j] = x[perm[j]],
// each group sum is added left to right, and each output adds one term per group, by width and
// then by group.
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
                    // Since each weight is code * scale + offset, the sum over k of weight * z[k]
                    // equals scale * dot + offset * (group sum), so the offset needs only one
                    // product per group.
                    const float term = dot * scale + offset * sums[(size_t)(first + g)];
                    acc = term + acc;
                }
                first += m.groups[w - 1];
            }
            y[16 * b + r] = acc;
        }
}

void qgroup_reference_quantise(const float x[8], uint8_t q[8], float *min, float *step, float *sum) {
    // Starting from the first pair avoids a seed value for min and max; fminf and fmaxf skip a NaN
    // operand unless both are NaN.
    float lo = fminf(x[0], x[1]), hi = fmaxf(x[0], x[1]), s = x[0] + x[1];
    for (int k = 2; k < 8; k++) {
        lo = fminf(lo, x[k]);
        hi = fmaxf(hi, x[k]);
        s = s + x[k];
    }
    *min = lo;
    *step = (hi - lo) / 255.0f;
    *sum = s;
    for (int k = 0; k < 8; k++) {
        if (*step == 0.0f || isnan(x[k])) {
            q[k] = 0;
            continue;
        }
        // Example: inputs spanning -1 to 1.55 give step 0.01, and an input of 0.0 maps to t = 100,
        // code 100.
        const float t = (x[k] - lo) / *step;
        q[k] = isfinite(t) ? (uint8_t)(lroundf(t) & 0xFF) : 0;
    }
}

namespace {

// The permuted inputs of one row and the left-to-right group sums.
void gather(const qmatrix &m, const float *x, std::vector<float> &z, std::vector<float> &sums) {
    // Shares the permute-and-sum step of qmatrix_reference_row with both the quantised reference
    // and the allowance.
    z.resize((size_t)m.n_in());
    sums.resize((size_t)m.n_groups());
    for (int64_t j = 0; j < m.n_in(); j++) z[(size_t)j] = x[m.perm[(size_t)j]];
    for (int64_t g = 0; g < m.n_groups(); g++) {
        float s = z[(size_t)(8 * g)];
        for (int k = 1; k < 8; k++) s = s + z[(size_t)(8 * g + k)];
        sums[(size_t)g] = s;
    }
}

}  // namespace

// Widths 1 to 4 use 8-bit input codes with x ≈ min + step * q. The term becomes S * step * dot + S
// * min * csum + O * sum, which is K1, K2 and K3 over integer dot and csum. Widths 5 to 8 keep the
// float inputs as the plain reference does.
void qmatrix_reference_row_quantised(const qmatrix &m, const float *x, float *y) {
    std::vector<float> z, sums;
    gather(m, x, z, sums);
    const size_t n_groups = (size_t)m.n_groups();
    std::vector<uint8_t> q(8 * n_groups);
    std::vector<float> mins(n_groups), steps(n_groups), qsums(n_groups);
    for (size_t g = 0; g < n_groups; g++)
        qgroup_reference_quantise(&z[8 * g], &q[8 * g], &mins[g], &steps[g], &qsums[g]);
    for (int64_t b = 0; b < m.blocks; b++)
        for (int r = 0; r < 16; r++) {
            float acc = 0.0f;
            size_t first = 0;
            for (int32_t w = 1; w <= 8; w++) {
                for (int64_t gw = 0; gw < m.groups[w - 1]; gw++) {
                    const size_t g = first + (size_t)gw;
                    const uint32_t p = m.pair(w, b, gw);
                    const float O = decode16(p & 0xFFFF), S = decode16(p >> 16);
                    if (w <= 4) {
                        int32_t dot = 0, csum = 0;
                        for (int k = 0; k < 8; k++) {
                            dot += m.code(w, b, gw, r, k) * q[8 * g + (size_t)k];
                            csum += m.code(w, b, gw, r, k);
                        }
                        const float K1 = S * steps[g], K2 = mins[g] * S, K3 = O * sums[g];
                        // The grouping (dot*K1 + csum*K2) + K3 fixes the rounding order that
                        // device results are compared against bit for bit.
                        acc = acc + (((float)dot * K1 + (float)csum * K2) + K3);
                    } else {
                        float s = (float)m.code(w, b, gw, r, 0) * z[8 * g];
                        for (int k = 1; k < 8; k++) s = s + (float)m.code(w, b, gw, r, k) * z[8 * g + (size_t)k];
                        acc = acc + ((s * S) + O * sums[g]);
                    }
                }
                first += (size_t)m.groups[w - 1];
            }
            y[16 * b + r] = acc;
        }
}

// Rounding an input to its code moves it by at most step/2, and in an output row that input
// carries weight S * code. So the deviation from widths 1 to 4 is bounded by |S| * csum * step / 2
// per group; widths 5 to 8 add nothing. Sums are kept in double.
std::vector<double> qmatrix_quantisation_allowance(const qmatrix &m, const float *x) {
    std::vector<float> z, sums;
    gather(m, x, z, sums);
    std::vector<double> allowance((size_t)m.n_out(), 0.0);
    for (int64_t b = 0; b < m.blocks; b++) {
        size_t first = 0;
        for (int32_t w = 1; w <= 4; w++) {
            for (int64_t gw = 0; gw < m.groups[w - 1]; gw++) {
                const size_t g = first + (size_t)gw;
                uint8_t q[8];
                float mn, step, sum;
                qgroup_reference_quantise(&z[8 * g], q, &mn, &step, &sum);
                const double S = fabs((double)decode16(m.pair(w, b, gw) >> 16));
                for (int r = 0; r < 16; r++) {
                    int csum = 0;
                    for (int k = 0; k < 8; k++) csum += m.code(w, b, gw, r, k);
                    allowance[(size_t)(16 * b + r)] += S * csum * step / 2;
                }
            }
            first += (size_t)m.groups[w - 1];
        }
    }
    return allowance;
}

// Returns an n_out by n_in matrix of doubles. Each permuted column j is placed at original input
// perm[j], so W times x equals the reference row in exact arithmetic.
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

// Equal only when the bits match, except that +0 and -0 count as equal; NaNs match only with
// identical bits.
bool same_float(float a, float b) {
    if (a == 0.0f && b == 0.0f) return true;
    uint32_t ua, ub;
    memcpy(&ua, &a, 4);
    memcpy(&ub, &b, 4);
    return ua == ub;
}

namespace {

// Fills the whole new buffer with SENTINEL bytes, so any byte an operation does not write keeps
// that value; the size is narrowed to int32.
device_buffer *guarded(device_context *ctx, int64_t size) {
    device_buffer *buf = ctx_new_buffer(ctx, (int32_t)size);
    if (buf) memset(ctx_map(ctx, buf, false), qmatmul_operands::SENTINEL, (size_t)size);
    if (buf) ctx_unmap(ctx, buf, true);
    return buf;
}

// A zero-size buffer is still allocated, but nothing is mapped or copied.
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
    // Layout: out_offset sentinel bytes, rows * n_out floats, then margin sentinel bytes. Example:
    // offset 8, 2 rows, 16 outputs and margin 4 give 140 bytes, with results at bytes 8 to 135.
    y = guarded(ctx, out_offset + rows * m.n_out() * 4 + margin);
    x = guarded(ctx, in_offset + rows * m.n_in() * 4 + margin);
    // The inputs go after in_offset, so the bytes before and after them keep the sentinel.
    if (x && !xs.empty()) {
        char *p = (char *)ctx_map(ctx, x, true);
        memcpy(p + in_offset, xs.data(), xs.size() * 4);
        ctx_unmap(ctx, x, true);
    }
    perm = filled(ctx, m.perm.data(), (int64_t)m.perm.size() * 4);
    pairs = filled(ctx, m.pairs.data(), (int64_t)m.pairs.size() * 4);
    codes = filled(ctx, m.codes.data(), (int64_t)m.codes.size());
}

// Frees every buffer that was created, skipping those that failed to allocate.
qmatmul_operands::~qmatmul_operands() {
    for (device_buffer *b : {y, x, perm, pairs, codes})
        if (b) ctx_free_buffer(ctx, b);
}

// Arguments for OP_PREPARE_QWEIGHTS: only the codes buffer, the block count and the eight group
// counts.
void qmatmul_operands::fill_args_33(op_args *args) const {
    using namespace op_prepare_qweights;
    *args = {};
    args->tensors[T_CODES] = codes;
    args->params[P_BLOCKS] = m.blocks;
    for (int w = 0; w < 8; w++) args->params[P_GROUPS + w] = m.groups[w];
}

void qmatmul_operands::fill_args_32(op_args *args) const {
    using namespace op_qmatmul;
    *args = {};
    args->tensors[T_Y] = y;
    args->tensors[T_X] = x;
    args->tensors[T_PERM] = perm;
    args->tensors[T_PAIRS] = pairs;
    args->tensors[T_CODES] = codes;
    args->params[P_ROWS] = rows;
    args->params[P_BLOCKS] = m.blocks;
    for (int w = 0; w < 8; w++) args->params[P_GROUPS + w] = m.groups[w];
    args->params[P_OUT_OFFSET] = out_offset;
    args->params[P_IN_OFFSET] = in_offset;
}

// qmatmul_product calls prepare before run.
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

// Copies exactly rows * n_out floats from out_offset, leaving out the sentinel margins.
std::vector<float> qmatmul_operands::output() const {
    std::vector<float> out((size_t)(rows * m.n_out()));
    const char *p = (const char *)ctx_map(ctx, y, true);
    memcpy(out.data(), p + out_offset, out.size() * 4);
    ctx_unmap(ctx, y, false);
    return out;
}

// Scans every byte of the buffer as the context reports its size and checks that each one outside
// [out_offset, out_offset + rows * n_out * 4) still holds SENTINEL.
bool qmatmul_operands::y_margins_intact() const {
    const uint8_t *p = (const uint8_t *)ctx_map(ctx, y, true);
    const int64_t size = ctx_buffer_size(ctx, y), end = out_offset + rows * m.n_out() * 4;
    bool ok = true;
    for (int64_t i = 0; i < size; i++)
        if ((i < out_offset || i >= end) && p[i] != SENTINEL) ok = false;
    ctx_unmap(ctx, y, false);
    return ok;
}

// Reads back the codes buffer as it is now, so a test can see what prepare left in it.
std::vector<uint8_t> qmatmul_operands::code_bytes() const {
    std::vector<uint8_t> out(m.codes.size());
    if (!out.empty()) {
        memcpy(out.data(), ctx_map(ctx, codes, true), out.size());
        ctx_unmap(ctx, codes, false);
    }
    return out;
}

// prepare must succeed either way. With a non-null status, the run's status is handed to the
// caller instead of expected to succeed, and the output is read even after a failed run.
std::vector<float> qmatmul_product(device_context *ctx, const qmatrix &m, int32_t rows, const std::vector<float> &x,
                                   qx_status_t *status) {
    qmatmul_operands ops(ctx, m, rows, x);
    EXPECT_EQ(ops.prepare(), QX_STATUS_SUCCESS);
    qx_status_t s = ops.run();
    if (status) *status = s;
    else EXPECT_EQ(s, QX_STATUS_SUCCESS);
    return ops.output();
}

// Row i reads inputs at i * n_in and writes outputs at i * n_out, the packed layout the device
// output uses without offsets.
std::vector<float> qmatrix_reference_rows_quantised(const qmatrix &m, int32_t rows, const std::vector<float> &x) {
    std::vector<float> y((size_t)(rows * m.n_out()));
    for (int32_t i = 0; i < rows; i++)
        qmatrix_reference_row_quantised(m, x.data() + i * m.n_in(), y.data() + i * m.n_out());
    return y;
}

// Stops at the first mismatch and reports its index and both values.
void expect_same_floats(const std::vector<float> &a, const std::vector<float> &b, const char *what) {
    ASSERT_EQ(a.size(), b.size());
    for (size_t i = 0; i < a.size(); i++)
        ASSERT_TRUE(same_float(a[i], b[i])) << what << " at " << i << ": " << a[i] << " vs " << b[i];
}

// Chunk (i, j, k) covers rows, blocks and the 16 columns of a block from chunk_begin(c) to
// chunk_begin(c + 1). Each chunk ends where the next one begins, so neighbouring chunks leave no
// gap and do not overlap.
void qmm_copy_out_chunk(const qmm_copy_out_args *a, int32_t row_chunks, int32_t block_chunks, int32_t col_chunks,
                        int32_t i, int32_t j, int32_t k) {
    const size_t rows = (size_t)a->n_rows, blocks = (size_t)a->n_blocks;
    qmm_copy_out(a, cpu_chunk_begin((size_t)i, rows, (size_t)row_chunks),
                 cpu_chunk_begin((size_t)i + 1, rows, (size_t)row_chunks),
                 cpu_chunk_begin((size_t)j, blocks, (size_t)block_chunks),
                 cpu_chunk_begin((size_t)j + 1, blocks, (size_t)block_chunks),
                 cpu_chunk_begin((size_t)k, 16, (size_t)col_chunks),
                 cpu_chunk_begin((size_t)k + 1, 16, (size_t)col_chunks));
}
