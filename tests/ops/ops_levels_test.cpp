// CPU kernels at every processor level (forced feature masks) and thread
// count against the generic operators: integer operators bit for bit, float
// operators within a stated tolerance. Also the worked values on every level
// and the faults the kernels must not have (table over-reads, accumulator
// overflow, aligned-address assumptions).
#include <cmath>
#include <functional>
#include <limits>
#include <memory>

#include "base/errors.h"
#include "base/memory.h"
#include "kernels/lstm/lstm.h"
#include "tests/ops/ops_fixture.h"
#include "tests/support/allocation_failures.h"

using namespace ops_test;

namespace {

template <typename T>
std::vector<uint8_t> bytes(const std::vector<T> &v) {
    std::vector<uint8_t> b(v.size() * sizeof(T));
    if (!v.empty()) std::memcpy(b.data(), v.data(), b.size());
    return b;
}

// One operator call: its tensors as initial bytes, its parameters, which
// tensors it writes, and how outputs compare with the generic result
// (tolerance 0: bit-identical; otherwise float32 within tol, absolute or
// relative, whichever is larger).
struct op_case {
    std::string name;
    op_id id;
    std::vector<std::vector<uint8_t>> tensors;
    std::vector<int32_t> params;
    std::vector<int> outputs;
    double tol;
};

std::vector<std::vector<uint8_t>> run_case(context &ctx, const op_case &c) {
    std::vector<device_buffer *> tensors;
    for (const auto &t : c.tensors) tensors.push_back(ctx.buffer(t));
    EXPECT_EQ(ctx.run(c.id, tensors, c.params), QX_STATUS_SUCCESS) << c.name;
    std::vector<std::vector<uint8_t>> out;
    for (int i : c.outputs) out.push_back(ctx.read<uint8_t>(tensors[i], c.tensors[i].size()));
    return out;
}

bool same_float(float a, float b, double tol) {
    if (std::isnan(a) || std::isnan(b)) return std::isnan(a) && std::isnan(b);
    const double d = std::fabs((double)a - (double)b);
    return d <= tol || d <= tol * std::fabs((double)b);
}

std::vector<op_case> make_cases() {
    random_source rng(12345);
    std::vector<op_case> cases;

    // op_add: slice lengths that pick each loop, a split vector, offsets of
    // one float (so no operand starts on a vector boundary).
    for (int n : {7, 8, 12, 131071, 262144 + 8}) {
        cases.push_back({"add n=" + std::to_string(n), OP_ADD,
                         {bytes(std::vector<float>(n + 1)), bytes(rng.floats(n + 1, -1e3f, 1e3f)),
                          bytes(rng.floats(n + 1, -1e3f, 1e3f))},
                         {n, 4, 4, 0}, {0}, 0.0});
    }

    // The other element-wise and row operators run the generic bodies over
    // pool ranges: bit for bit at every split, lengths that leave a partial
    // last range, operands one float off a vector boundary.
    for (int n : {1, 17, 1000, 4099}) {
        const std::string len = " n=" + std::to_string(n);
        cases.push_back({"mul" + len, OP_MUL,
                         {bytes(std::vector<float>(n + 1)), bytes(rng.floats(n + 1, -1e3f, 1e3f)),
                          bytes(rng.floats(n + 2, -1e3f, 1e3f))},
                         {n, 4, 4, 8}, {0}, 0.0});
        cases.push_back({"scale" + len, OP_SCALE,
                         {bytes(std::vector<float>(n + 1)), bytes(rng.floats(n + 1, -1e3f, 1e3f))},
                         {op_f32_bits(0.37f), n, 4, 4}, {0}, 0.0});
    }
    for (op_id id : {OP_ADD_VECTOR, OP_SUB_VECTOR, OP_DIV_VECTOR})
        for (int rows : {1, 5, 67}) {
            const int cols = 33;
            cases.push_back({"row vector op " + std::to_string(id) + " rows=" + std::to_string(rows), id,
                             {bytes(std::vector<float>((size_t)rows * cols + 1)),
                              bytes(rng.floats((size_t)rows * cols + 1, -10, 10)),
                              bytes(rng.floats(cols + 1, 0.5f, 2.0f))},
                             {rows, cols, 4, 4, 4}, {0}, 0.0});
        }
    for (int rows : {1, 3, 40}) {
        const int cols = 96;
        cases.push_back({"layer norm rows=" + std::to_string(rows), OP_LAYER_NORM,
                         {bytes(std::vector<float>((size_t)rows * cols + 1)),
                          bytes(rng.floats((size_t)rows * cols + 1, -4, 4)), bytes(rng.floats(cols + 1, 0.5f, 2)),
                          bytes(rng.floats(cols + 1, -1, 1))},
                         {op_f32_bits(1e-5f), rows, cols, 4, 4, 4, 4}, {0}, 0.0});
    }
    // op_quantize_rows_u8: three groups of five rows into destination rows
    // 2-6, 10-14 and 18-22 of 24 (group stride 8), so ranges cross groups;
    // the rows around them keep their bytes.
    {
        const int groups = 3, per_group = 5, cols = 40, stride = 8, first = 2, dest_rows = 24;
        cases.push_back({"quantize rows", OP_QUANTIZE_ROWS_U8,
                         {bytes(rng.ints<uint8_t>((size_t)dest_rows * cols, 0, 255)),
                          bytes(rng.floats(2 * (size_t)dest_rows, -1, 1)),
                          bytes(rng.floats((size_t)groups * per_group * cols + 1, -3, 3))},
                         {stride, first, groups, per_group, cols, 4}, {0, 1}, 0.0});
    }

    // op_transpose as block moves over pool ranges: several batches, odd
    // element sizes, and rows of 2 KB blocks (as the layers move them) in
    // enough of them to be split.
    {
        const struct {
            int batches, cols, rows, elem;
        } shapes[] = {{2, 3, 5, 1}, {1, 2, 7, 12}, {3, 4, 9, 3}, {1, 3, 64, 2048}};
        for (const auto &t : shapes) {
            const size_t n = (size_t)t.batches * t.cols * t.rows * t.elem;
            cases.push_back({"transpose " + std::to_string(t.cols) + "x" + std::to_string(t.rows) + " elem " +
                                 std::to_string(t.elem),
                             OP_TRANSPOSE,
                             {rng.ints<uint8_t>(n, 0, 255), rng.ints<uint8_t>(n, 0, 255)},
                             {t.batches, t.cols, t.rows, t.elem, 0, 0},
                             {0},
                             0.0});
        }
    }

    // op_rotary_embedding over ranges of rows: two blocks of rows, an even
    // and an odd head width (whose last element keeps the output's bytes).
    for (int D : {10, 7}) {
        const int N = 2, T = 9, heads = 3;
        const size_t n = (size_t)N * T * heads * D;
        cases.push_back({"rotary D=" + std::to_string(D), OP_ROTARY_EMBEDDING,
                         {bytes(rng.floats(n, -1, 1)), bytes(rng.floats(n, -2, 2))},
                         {N, T, heads, D, 37, op_f32_bits(-0.46f)}, {0}, 0.0});
    }

    // op_silu: the table form against the exact form, across (-12, 12), at
    // its ends, just below 12, beyond, and NaN. The table form gives 0 from
    // -12 down, where the exact value is still -7.4e-5.
    {
        std::vector<float> x = rng.floats(509, -14.0f, 14.0f);
        const float below12 = std::nextafter(12.0f, 0.0f);
        for (float v : {-12.0f, 12.0f, below12, -below12, std::nextafter(-12.0f, 0.0f), 0.0f, 11.99999f,
                        std::numeric_limits<float>::quiet_NaN(), 1e30f, -1e30f})
            x.push_back(v);
        cases.push_back({"silu", OP_SILU, {bytes(std::vector<float>(x.size())), bytes(x)},
                         {(int32_t)x.size(), 0, 0}, {0}, 1e-4});
    }

    // op_conv2d: channel counts that pick each task, strides, paddings.
    struct conv_shape {
        int stride, pad, batches, cout, cin, h, w, kh, kw;
    };
    for (conv_shape s : {conv_shape{1, 1, 2, 3, 8, 6, 5, 3, 3}, conv_shape{2, 0, 1, 4, 4, 7, 7, 3, 3},
                         conv_shape{1, 2, 1, 2, 3, 4, 5, 2, 3}, conv_shape{2, 1, 3, 5, 16, 9, 4, 3, 3}}) {
        const int oh = (s.h + 2 * s.pad - s.kh) / s.stride + 1, ow = (s.w + 2 * s.pad - s.kw) / s.stride + 1;
        cases.push_back({"conv2d cin=" + std::to_string(s.cin), OP_CONV2D,
                         {bytes(std::vector<float>((size_t)s.batches * s.cout * oh * ow)),
                          bytes(rng.floats((size_t)s.batches * s.cin * s.h * s.w, -1, 1)),
                          bytes(rng.floats((size_t)s.cout * s.cin * s.kh * s.kw, -1, 1))},
                         {s.stride, s.pad, s.batches, s.cout, s.cin, s.h, s.w, s.kh, s.kw}, {0}, 1e-5});
    }

    // op_linear_i8 and op_linear_i8_accumulate: several rows and single rows,
    // lengths that are and are not multiples of the vector steps, an odd
    // output count, the 1x1 accumulate, offsets of one int16.
    struct lin_shape {
        int rows, outputs, inputs;
    };
    for (op_id id : {OP_LINEAR_I8, OP_LINEAR_I8_ACCUMULATE}) {
        for (lin_shape s : {lin_shape{3, 80, 240}, lin_shape{2, 5, 19}, lin_shape{4, 3, 8}, lin_shape{1, 80, 80},
                            lin_shape{1, 80, 240}, lin_shape{1, 7, 37}, lin_shape{1, 1, 16}, lin_shape{1, 2, 16},
                            lin_shape{1, 3, 5}}) {
            const size_t out_n = (size_t)s.rows * s.outputs + 1;
            cases.push_back({std::string(id == OP_LINEAR_I8 ? "linear" : "linear acc") + " " +
                                 std::to_string(s.rows) + "x" + std::to_string(s.outputs) + "x" +
                                 std::to_string(s.inputs),
                             id,
                             {bytes(rng.ints<int16_t>(out_n, -32768, 32767)),
                              bytes(rng.ints<int16_t>((size_t)s.rows * s.inputs + 1, -32768, 32767)),
                              bytes(rng.ints<int8_t>((size_t)s.outputs * s.inputs, -128, 127)),
                              bytes(rng.ints<int8_t>((size_t)s.outputs, -128, 127))},
                             {s.rows, s.outputs, s.inputs, 2, 2},
                             {0},
                             0.0});
        }
    }

    // op_matmul: the fused task (inputs a multiple of 32) and the portable one.
    for (lin_shape s : {lin_shape{16, 8, 64}, lin_shape{3, 5, 17}, lin_shape{2, 3, 32}}) {
        cases.push_back({"matmul " + std::to_string(s.inputs), OP_MATMUL,
                         {bytes(std::vector<float>((size_t)s.rows * s.outputs + 1)),
                          bytes(rng.floats((size_t)s.rows * s.inputs + 1, -1, 1)),
                          bytes(rng.floats((size_t)s.outputs * s.inputs + 1, -1, 1))},
                         {s.rows, s.outputs, s.inputs, 4, 4, 4}, {0}, 1e-5});
    }

    // op_softmax: row lengths for each task; one set of rows spread far
    // enough that exponent arguments fall below -126 ln 2.
    for (int cols : {1, 3, 4, 8, 13, 24, 64}) {
        for (float spread : {20.0f, 200.0f}) {
            const int rows = 5;
            cases.push_back({"softmax cols=" + std::to_string(cols), OP_SOFTMAX,
                             {bytes(std::vector<float>((size_t)rows * cols + 1)),
                              bytes(rng.floats((size_t)rows * cols + 1, -spread, spread))},
                             {rows, cols, 4, 4}, {0}, 1e-6});
        }
    }

    // op_softmax_i16: every row length class, full int16 range.
    for (int cols : {1, 2, 5, 8, 16, 17, 48}) {
        const int rows = 4;
        cases.push_back({"softmax_i16 cols=" + std::to_string(cols), OP_SOFTMAX_I16,
                         {bytes(std::vector<int32_t>((size_t)rows * cols + 1)),
                          bytes(rng.ints<int16_t>((size_t)rows * cols + 1, -32768, 32767))},
                         {rows, cols, 4, 2}, {0}, 0.0});
        cases.push_back({"softmax_i16 near cols=" + std::to_string(cols), OP_SOFTMAX_I16,
                         {bytes(std::vector<int32_t>((size_t)rows * cols)),
                          bytes(rng.ints<int16_t>((size_t)rows * cols, -2000, 2000))},
                         {rows, cols, 0, 0}, {0}, 0.0});
    }

    // op_normalize_i16: |in - mean| kept within int16 (where every task
    // agrees); a row count large enough to split.
    for (int rows : {3, 2100}) {
        for (int cols : {5, 8, 16, 40, 48}) {
            cases.push_back({"normalize rows=" + std::to_string(rows) + " cols=" + std::to_string(cols),
                             OP_NORMALIZE_I16,
                             {bytes(std::vector<int16_t>((size_t)rows * cols + 1)),
                              bytes(rng.ints<int16_t>((size_t)rows * cols + 1, -16384, 16383)),
                              bytes(rng.ints<int16_t>((size_t)cols, -16384, 16383)),
                              bytes(rng.ints<int16_t>((size_t)cols, -32768, 32767))},
                             {rows, cols, 2, 2}, {0}, 0.0});
        }
    }

    // op_lstm_cell_i16: unit counts for every body and chunking (200 = 128 +
    // 72 with a pool), full-range gates and states, and byte offsets that
    // are not multiples of 16 or 32.
    struct cell_shape {
        int n, h_off, c_off, g_off;
    };
    for (cell_shape s : {cell_shape{16, 0, 0, 0}, cell_shape{80, 0, 0, 0}, cell_shape{200, 0, 0, 0},
                         cell_shape{37, 0, 0, 0}, cell_shape{8, 0, 0, 0}, cell_shape{136, 0, 0, 0},
                         cell_shape{80, 2, 6, 10}, cell_shape{256, 30, 2, 14}}) {
        const size_t n = (size_t)s.n;
        cases.push_back({"lstm n=" + std::to_string(s.n) + " off=" + std::to_string(s.g_off), OP_LSTM_CELL_I16,
                         {bytes(std::vector<int16_t>(n + 16)), bytes(rng.ints<int16_t>(n + 16, -32768, 32767)),
                          bytes(rng.ints<int16_t>(3 * n + 16, -32768, 32767))},
                         {s.n, s.h_off, s.c_off, s.g_off}, {0, 1}, 0.0});
    }
    return cases;
}

// Each level a case of its own, run or skipped as the processor has it.
class OpsLevels : public qx_test::cpu_level_test {};
QX_INSTANTIATE_CPU_LEVELS(OpsLevels);

TEST_P(OpsLevels, EveryLevelAndThreadCountMatchesGeneric) {
    const std::vector<op_case> cases = make_cases();
    std::vector<std::vector<std::vector<uint8_t>>> reference;
    {
        context generic(1, MASK_PORTABLE, true);
        for (const auto &c : cases) reference.push_back(run_case(generic, c));
    }
    for (int32_t threads : thread_counts()) {
        context ctx(threads, mask());
        for (size_t i = 0; i < cases.size(); i++) {
            const op_case &c = cases[i];
            SCOPED_TRACE(c.name + " threads=" + std::to_string(threads));
            const auto got = run_case(ctx, c);
            for (size_t k = 0; k < got.size(); k++) {
                if (c.tol == 0.0) {
                    EXPECT_EQ(got[k], reference[i][k]) << "output " << k;
                    continue;
                }
                const size_t n = got[k].size() / sizeof(float);
                std::vector<float> a(n), b(n);
                std::memcpy(a.data(), got[k].data(), n * sizeof(float));
                std::memcpy(b.data(), reference[i][k].data(), n * sizeof(float));
                size_t bad = 0, first = 0;
                for (size_t e = 0; e < n; e++)
                    if (!same_float(a[e], b[e], c.tol) && bad++ == 0) first = e;
                EXPECT_EQ(bad, 0u) << "first at " << first << ": " << a[first] << " vs " << b[first];
            }
        }
    }
}

// The worked values hold on the generic path and at every level, each a
// case of its own.
class OpsPaths : public qx_test::cpu_level_test {
  protected:
    // The generic operators, or the level's kernels alone and with a pool.
    std::vector<std::unique_ptr<context>> all_paths() const {
        std::vector<std::unique_ptr<context>> out;
        if (generic()) {
            out.push_back(std::make_unique<context>(1, MASK_PORTABLE, true));
            return out;
        }
        out.push_back(std::make_unique<context>(1, mask()));
        out.push_back(std::make_unique<context>(3, mask()));
        return out;
    }
};
QX_INSTANTIATE_GENERIC_AND_CPU_LEVELS(OpsPaths);

TEST_P(OpsPaths, FixedPointSoftmaxWorkedValues) {
    struct {
        std::vector<int16_t> in;
        std::vector<int32_t> want;
    } rows[] = {
        {{5}, {2147483645}},
        {{7, 7}, {1073741824, 1073741824}},
        {{0, -32768}, {2147483406, 242}},
        {{1024, 0}, {1569936343, 577547305}},
    };
    for (auto &path : all_paths()) {
        for (const auto &r : rows) {
            // Repeated to 16 rows so the vector tasks take them too.
            const int cols = (int)r.in.size();
            for (int copies : {1, 16 / cols}) {
                std::vector<int16_t> in;
                std::vector<int32_t> want;
                for (int k = 0; k < copies; k++) {
                    in.insert(in.end(), r.in.begin(), r.in.end());
                    want.insert(want.end(), r.want.begin(), r.want.end());
                }
                auto *out = path->buffer(std::vector<int32_t>(in.size(), -1));
                auto *x = path->buffer(in);
                // As `copies` rows of `cols`, and (for the wide rows) also
                // checked through a row-length class of the SIMD tasks below.
                ASSERT_EQ(path->run(OP_SOFTMAX_I16, {out, x}, {copies, cols, 0, 0}), QX_STATUS_SUCCESS);
                EXPECT_EQ(path->read<int32_t>(out, in.size()), want);
            }
        }
        // Rows of 16 equal values and of 8: every task; cols 0 or rows 0 write nothing.
        auto *out = path->buffer(std::vector<int32_t>(16, -1));
        auto *x = path->buffer(std::vector<int16_t>(16, 100));
        ASSERT_EQ(path->run(OP_SOFTMAX_I16, {out, x}, {1, 16, 0, 0}), QX_STATUS_SUCCESS);
        EXPECT_EQ(path->read<int32_t>(out, 16), std::vector<int32_t>(16, 134217728));
        auto *keep = path->buffer(std::vector<int32_t>(4, -1));
        ASSERT_EQ(path->run(OP_SOFTMAX_I16, {keep, x}, {2, 0, 0, 0}), QX_STATUS_SUCCESS);
        ASSERT_EQ(path->run(OP_SOFTMAX_I16, {keep, x}, {0, 2, 0, 0}), QX_STATUS_SUCCESS);
        ASSERT_EQ(path->run(OP_SOFTMAX, {keep, x}, {2, 0, 0, 0}), QX_STATUS_SUCCESS);
        EXPECT_EQ(path->read<int32_t>(keep, 4), std::vector<int32_t>(4, -1));
    }
}

TEST_P(OpsPaths, FloatSoftmaxEnds) {
    for (auto &path : all_paths()) {
        for (int cols : {1, 4, 8, 9}) {
            std::vector<float> row(cols, -500.0f);
            row[0] = 3.0f;
            if (cols > 1) row[1] = 3.0f - 105.0f;  // more than 104 below the maximum
            auto *out = path->buffer(std::vector<float>(cols, -1));
            auto *x = path->buffer(row);
            ASSERT_EQ(path->run(OP_SOFTMAX, {out, x}, {1, cols, 0, 0}), QX_STATUS_SUCCESS);
            auto y = path->read<float>(out, cols);
            EXPECT_EQ(y[0], 1.0f) << cols;
            for (int j = 1; j < cols; j++) EXPECT_EQ(y[j], 0.0f) << cols;
        }
    }
}

TEST_P(OpsPaths, LinearWorkedValuesAndSaturation) {
    for (auto &path : all_paths()) {
        // Weights 0, bias b: every output is b * 8 (b = -128 gives -1024).
        for (int rows : {1, 2}) {
            const int outputs = 4, inputs = 16;
            auto *out = path->buffer(std::vector<int16_t>(rows * outputs, 1));
            auto *x = path->buffer(std::vector<int16_t>(rows * inputs, 32767));
            auto *w = path->buffer(std::vector<int8_t>(outputs * inputs, 0));
            auto *b = path->buffer(std::vector<int8_t>{-128, 127, 0, 5});
            ASSERT_EQ(path->run(OP_LINEAR_I8, {out, x, w, b}, {rows, outputs, inputs, 0, 0}), QX_STATUS_SUCCESS);
            std::vector<int16_t> want;
            for (int r = 0; r < rows; r++) want.insert(want.end(), {-1024, 1016, 0, 40});
            EXPECT_EQ(path->read<int16_t>(out, rows * outputs), want);
        }
        // Bias 127, weights 127, inputs 32767 over 16 inputs: 32767.
        {
            auto *out = path->buffer(std::vector<int16_t>(2));
            auto *x = path->buffer(std::vector<int16_t>(16, 32767));
            auto *w = path->buffer(std::vector<int8_t>(32, 127));
            auto *b = path->buffer(std::vector<int8_t>(2, 127));
            ASSERT_EQ(path->run(OP_LINEAR_I8, {out, x, w, b}, {1, 2, 16, 0, 0}), QX_STATUS_SUCCESS);
            EXPECT_EQ(path->read<int16_t>(out, 2), (std::vector<int16_t>{32767, 32767}));
        }
        // Accumulate: 32767 plus a positive y stays 32767, -32768 plus a
        // negative y stays -32768; also the single-row single-output case.
        for (int outputs : {1, 2}) {
            auto *out = path->buffer(outputs == 2 ? std::vector<int16_t>{32767, -32768} : std::vector<int16_t>{32767});
            auto *x = path->buffer(std::vector<int16_t>(8, 1000));
            auto *w = path->buffer(std::vector<int8_t>{1, 1, 1, 1, 1, 1, 1, 1, -1, -1, -1, -1, -1, -1, -1, -1});
            auto *b = path->buffer(std::vector<int8_t>{3, -3});
            ASSERT_EQ(path->run(OP_LINEAR_I8_ACCUMULATE, {out, x, w, b}, {1, outputs, 8, 0, 0}), QX_STATUS_SUCCESS);
            EXPECT_EQ(path->read<int16_t>(out, outputs)[0], 32767);
            if (outputs == 2) {
                EXPECT_EQ(path->read<int16_t>(out, 2)[1], -32768);
            }
        }
    }
}

// Long rows of extreme values leave the int32 range in the accumulator: the
// sums are kept in 64 bits, so the outputs saturate as the true sums say.
TEST_P(OpsPaths, LinearLongRowsDoNotOverflow) {
    const int inputs = 4096 + 7;
    std::vector<int16_t> x(2 * inputs);
    std::vector<int8_t> w(4 * inputs);
    for (int k = 0; k < inputs; k++) {
        x[k] = -32768;             // row 0
        x[inputs + k] = 32767;     // row 1
        w[k] = -128;               // output 0: + (2^22 per input on row 0)
        w[inputs + k] = 127;       // output 1
        w[2 * inputs + k] = (k % 2) ? 127 : -128;  // output 2: nearly cancels
        w[3 * inputs + k] = 0;     // output 3: bias only
    }
    // Output 2 on row 0: 3552 inputs each +2^22 or -(127 * 32768); the
    // exact sum, rounded, is the expected value.
    int64_t exact2_r0 = 0, exact2_r1 = 0;
    for (int k = 0; k < inputs; k++) {
        exact2_r0 += (int64_t)w[2 * inputs + k] * x[k];
        exact2_r1 += (int64_t)w[2 * inputs + k] * x[inputs + k];
    }
    auto clamp16 = [](int64_t v) { return (int16_t)(v < -32768 ? -32768 : v > 32767 ? 32767 : v); };
    const std::vector<int16_t> want = {32767, -32768, clamp16((exact2_r0 + 64) >> 7), 8,
                                       -32768, 32767, clamp16((exact2_r1 + 64) >> 7), 8};
    for (auto &path : all_paths()) {
        for (int rows : {1, 2}) {
            auto *out = path->buffer(std::vector<int16_t>(rows * 4));
            auto *xb = path->buffer(x);
            auto *wb = path->buffer(w);
            auto *b = path->buffer(std::vector<int8_t>{0, 0, 0, 1});
            ASSERT_EQ(path->run(OP_LINEAR_I8, {out, xb, wb, b}, {rows, 4, inputs, 0, 0}), QX_STATUS_SUCCESS);
            EXPECT_EQ(path->read<int16_t>(out, rows * 4), std::vector<int16_t>(want.begin(), want.begin() + rows * 4));
        }
    }
}

TEST_P(OpsPaths, NormalizeSaturatesAndSimdWrapsTheDifference) {
    for (auto &path : all_paths()) {
        const bool simd = !(path->get()->flags & DEVICE_CONTEXT_FORCE_GENERIC) && path->has(CPU_FEATURE_SSE41);
        // Eight channels so the vector tasks take the row.
        auto *out = path->buffer(std::vector<int16_t>(8));
        auto *x = path->buffer(std::vector<int16_t>{20000, -20000, 32767, 0, 5, 1024, -3, 0});
        auto *mean = path->buffer(std::vector<int16_t>{0, 0, -32768, 0, 1, 0, 0, 0});
        auto *scale = path->buffer(std::vector<int16_t>{2048, 2048, 1024, 1024, 512, -1024, 1024, 0});
        ASSERT_EQ(path->run(OP_NORMALIZE_I16, {out, x, mean, scale}, {1, 8, 0, 0}), QX_STATUS_SUCCESS);
        // 32767 - (-32768) leaves int16: the vector tasks wrap it to -1.
        EXPECT_EQ(path->read<int16_t>(out, 8),
                  (std::vector<int16_t>{32767, -32768, (int16_t)(simd ? -1 : 32767), 0, 2, -1024, -3, 0}));
    }
}

TEST_P(OpsPaths, CellEdgeValues) {
    for (auto &path : all_paths()) {
        for (int n : {1, 16}) {
            // z at its maximum keeps (c * 12 + 0x4000) >> 15 of the state: a
            // state of 32767 keeps 12; g = 0 adds nothing.
            std::vector<int16_t> gates(3 * n);
            for (int k = 0; k < n; k++) {
                gates[k] = 9000;
                gates[n + k] = 0;
                gates[2 * n + k] = 8128;
            }
            auto *h = path->buffer(std::vector<int16_t>(n, 77));
            auto *c = path->buffer(std::vector<int16_t>(n, 32767));
            auto *g = path->buffer(gates);
            ASSERT_EQ(path->run(OP_LSTM_CELL_I16, {h, c, g}, {n, 0, 0, 0}), QX_STATUS_SUCCESS);
            EXPECT_EQ(path->read<int16_t>(c, n), std::vector<int16_t>(n, 12));
            // h = (tanh(12) * 32755 + 0x80000) >> 20, tanh(12 in Q10) from the table.
            int16_t t;
            const int16_t c12 = 12;
            qx_kernels::tanh_i16(1, &c12, &t);
            EXPECT_EQ(path->read<int16_t>(h, n), std::vector<int16_t>(n, (int16_t)((t * 32755 + 0x80000) >> 20)));

            // z = 0.5 and g at either end of the tanh: half the old state plus
            // half of g, with the rounding of each part (16383 + 512).
            for (int k = 0; k < n; k++) {
                gates[k] = 0;
                gates[n + k] = 8128;
                gates[2 * n + k] = 0;
            }
            auto *c2 = path->buffer(std::vector<int16_t>(n, 32767));
            auto *g2 = path->buffer(gates);
            ASSERT_EQ(path->run(OP_LSTM_CELL_I16, {h, c2, g2}, {n, 0, 0, 0}), QX_STATUS_SUCCESS);
            EXPECT_EQ(path->read<int16_t>(c2, n), std::vector<int16_t>(n, 16895));
            auto *c3 = path->buffer(std::vector<int16_t>(n, -32768));
            for (int k = 0; k < n; k++) gates[n + k] = -8192;
            auto *g3 = path->buffer(gates);
            ASSERT_EQ(path->run(OP_LSTM_CELL_I16, {h, c3, g3}, {n, 0, 0, 0}), QX_STATUS_SUCCESS);
            EXPECT_EQ(path->read<int16_t>(c3, n), std::vector<int16_t>(n, -16895));
        }
        // n <= 0 computes nothing.
        auto *h = path->buffer(std::vector<int16_t>{5});
        auto *c = path->buffer(std::vector<int16_t>{6});
        auto *g = path->buffer(std::vector<int16_t>{7, 8, 9});
        ASSERT_EQ(path->run(OP_LSTM_CELL_I16, {h, c, g}, {0, 0, 0, 0}), QX_STATUS_SUCCESS);
        ASSERT_EQ(path->run(OP_LSTM_CELL_I16, {h, c, g}, {-4, 0, 0, 0}), QX_STATUS_SUCCESS);
        EXPECT_EQ(path->read<int16_t>(h, 1)[0], 5);
        EXPECT_EQ(path->read<int16_t>(c, 1)[0], 6);
        EXPECT_EQ(path->read<int16_t>(g, 3), (std::vector<int16_t>{7, 8, 9}));
    }
}

// The table sigmoid and tanh end points through every routine that applies
// them at the level; the x8/x16 forms take whole vectors only, so the probes
// are padded.
TEST_P(OpsLevels, TableSigmoidAndTanhEndPoints) {
    struct probe {
        int16_t x, sigmoid;
    };
    const probe probes[] = {{8128, 32755}, {32767, 32755}, {-8192, 11},   {-32768, 11},
                            {0, 16384},    {-1, 16376},    {64, 16895},  {-64, 15872}};
    std::vector<int16_t> in, want;
    for (const probe &p : probes) {
        in.push_back(p.x);
        want.push_back(p.sigmoid);
    }
    using routine = void (*)(int32_t, const int16_t *, int16_t *);
    std::vector<std::pair<const char *, routine>> routines = {{"scalar", qx_kernels::sigmoid_i16}};
    if (level() >= CPU_LEVEL_SSE41) {
        routines.push_back({"sse41", qx_kernels::sigmoid_i16_sse41});
        routines.push_back({"sse41_x8", qx_kernels::sigmoid_i16_sse41_x8});
    }
    if (level() >= CPU_LEVEL_AVX2) {
        routines.push_back({"avx2", qx_kernels::sigmoid_i16_avx2});
        routines.push_back({"avx2_x16", qx_kernels::sigmoid_i16_avx2_x16});
    }
    std::vector<int16_t> in16 = in, want16 = want;
    in16.insert(in16.end(), in.begin(), in.end());
    want16.insert(want16.end(), want.begin(), want.end());
    for (const auto &r : routines) {
        std::vector<int16_t> out(16, 0);
        r.second(16, in16.data(), out.data());
        EXPECT_EQ(out, want16) << r.first;
        std::vector<int16_t> inplace = in16;  // in and out may be the same array
        r.second(16, inplace.data(), inplace.data());
        EXPECT_EQ(inplace, want16) << r.first;
    }
    const int16_t tx[] = {0, 4064, 32767, -4096, -32768};
    const int16_t tw[] = {0, 32742, 32742, -32746, -32746};
    int16_t ty[5];
    qx_kernels::tanh_i16(5, tx, ty);
    EXPECT_EQ(std::vector<int16_t>(ty, ty + 5), std::vector<int16_t>(tw, tw + 5));
}

// The CPU SiLU: exact ends, inputs just below 12 (where x + 12 rounds to 24
// and the interpolation would read past the table) and NaN.
TEST(OpsAvx2, SiluTableEnds) {
    QX_SKIP_WITHOUT_LEVEL(CPU_LEVEL_AVX2);
    context ctx(1, MASK_AVX2);
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float below12 = std::nextafter(12.0f, 0.0f);
    std::vector<float> x = {-12.0f, -50.0f, 12.0f, 40.0f, below12, 11.9999990f, nan, -nan};
    auto *out = ctx.buffer(std::vector<float>(x.size()));
    auto *in = ctx.buffer(x);
    ASSERT_EQ(ctx.run(OP_SILU, {out, in}, {(int32_t)x.size(), 0, 0}), QX_STATUS_SUCCESS);
    auto y = ctx.read<float>(out, x.size());
    EXPECT_EQ(bits_of(y[0]), 0u);
    EXPECT_EQ(bits_of(y[1]), 0u);
    EXPECT_EQ(y[2], 12.0f);
    EXPECT_EQ(y[3], 40.0f);
    EXPECT_NEAR(y[4], 12.0 / (1.0 + std::exp(-12.0)), 2e-5);
    EXPECT_NEAR(y[5], 12.0 / (1.0 + std::exp(-12.0)), 2e-5);
    EXPECT_TRUE(std::isnan(y[6]));
    EXPECT_TRUE(std::isnan(y[7]));
}

// Out of memory in the CPU convolution's scratch areas: record 804, status 1,
// nothing written.
TEST(OpsAvx2, ConvolutionScratchFailure) {
    QX_SKIP_WITHOUT_LEVEL(CPU_LEVEL_AVX2);
    context ctx(2, MASK_AVX2);
    auto *in = ctx.buffer(std::vector<float>(2 * 9, 1.0f));
    auto *w = ctx.buffer(std::vector<float>(2 * 2 * 4, 1.0f));
    auto *out = ctx.buffer(std::vector<float>(2 * 4, -3.0f));
    for (qx_test::allocation_failures &f : qx_test::allocation_failures(2)) {
        error_stack_begin_call();  // as an API call does: the stack shows this failure
        EXPECT_EQ(f.run([&] { return ctx.run(OP_CONV2D, {out, in, w}, {1, 0, 1, 2, 2, 3, 3, 2, 2}); }),
                  QX_STATUS_OUT_OF_MEMORY);
        EXPECT_EQ(ctx.read<float>(out, 8), std::vector<float>(8, -3.0f));
        char **messages = nullptr;
        int32_t count = 0;
        ASSERT_EQ(qx_get_error_stack(&messages, &count), QX_STATUS_SUCCESS);
        ASSERT_GE(count, 1);
        EXPECT_NE(std::string(messages[0]).find("00000324"), std::string::npos) << messages[0];
        qx_free_error_stack(messages);
    }
    ASSERT_EQ(ctx.run(OP_CONV2D, {out, in, w}, {1, 0, 1, 2, 2, 3, 3, 2, 2}), QX_STATUS_SUCCESS);
    EXPECT_EQ(ctx.read<float>(out, 8), std::vector<float>(8, 8.0f));
}

}  // namespace
