// Element-wise, row, convolution and fixed-point kernels of the Metal
// library against the generic operators over tables of shapes, bound by
// index and dispatched as the Metal operators bind and dispatch them.
#include "tests/metal_kernels/metal_harness.h"

using namespace metal_test;

namespace {

// Reinterprets a parameter's bit pattern as a float, so that layer norm's eps, stored as bits in
// the params, can be passed to set_float.
float f32(int32_t bits) {
    float f;
    memcpy(&f, &bits, 4);
    return f;
}

// Operators 0 and 14: length at 0, output 1, lhs 2, rhs 3; threads (n).
TEST(MetalKernels, BinaryMatchGeneric) {
    rng r{3};
    struct kernel {
        op_id op;
        const char *name;
    };
    // Add and multiply share one binding and dispatch, so a single loop covers both kernels.
    for (kernel k : {kernel{OP_ADD, "taabe153"}, kernel{OP_MUL, "taabe131"}})
        for (int32_t n : {1, 7, 33, 100}) {
            SCOPED_TRACE(std::string(k.name) + " n=" + std::to_string(n));
            // The trailing params 8, 4 and 12 are the byte offsets of output, lhs and rhs, the
            // same values given to set_buffer. Each tensor is sized past its offset; for example,
            // rhs holds n + 3 floats to cover its 12-byte lead.
            op_call c{{fresh(4 * n + 8), as_bytes(r.floats(n + 1, -4, 4)), as_bytes(r.floats(n + 3, -4, 4))},
                      {n, 8, 4, 12}};
            const std::vector<bytes> want = run_generic(k.op, c);
            encoder e;
            e.set_bytes(0, n);
            e.set_buffer(1, c.tensors[0], 8);
            e.set_buffer(2, c.tensors[1], 4);
            e.set_buffer(3, c.tensors[2], 12);
            e.threads(k.name, {uint32_t(n), 1, 1});
            expect_same(want, c.tensors, true);
        }
}

// Operators 1, 3 and 30: m, n, output, lhs, rhs; threads (rows, row length).
TEST(MetalKernels, RowVectorMatchGeneric) {
    rng r{5};
    struct kernel {
        op_id op;
        const char *name;
    };
    struct shape {
        int32_t rows, cols;
    };
    for (kernel k : {kernel{OP_ADD_VECTOR, "taabe100"}, kernel{OP_DIV_VECTOR, "taabe19"},
                     kernel{OP_SUB_VECTOR, "taabe308"}})
        for (shape s : {shape{1, 1}, shape{3, 5}, shape{40, 3}, shape{2, 70}}) {
            SCOPED_TRACE(std::string(k.name) + " " + std::to_string(s.rows) + "x" + std::to_string(s.cols));
            const int32_t n = s.rows * s.cols;
            // The offsets are 4, 8 and 4, as in the params. rhs is drawn from [0.5, 4] so the
            // divide kernel never gets a value near zero, and it holds cols + 1 floats for its
            // 4-byte lead.
            op_call c{{fresh(4 * n + 4), as_bytes(r.floats(n + 2, -4, 4)), as_bytes(r.floats(s.cols + 1, 0.5f, 4))},
                      {s.rows, s.cols, 4, 8, 4}};
            const std::vector<bytes> want = run_generic(k.op, c);
            encoder e;
            e.set_bytes(0, s.rows);
            e.set_bytes(1, s.cols);
            e.set_buffer(2, c.tensors[0], 4);
            e.set_buffer(3, c.tensors[1], 8);
            e.set_buffer(4, c.tensors[2], 4);
            e.threads(k.name, {uint32_t(s.rows), uint32_t(s.cols), 1});
            expect_same(want, c.tensors, true);
        }
}

// Operators 6, 17, 15 and 26. SiLU takes x at index 1 and y at index 2,
// the other way round from the operator's tensors.
TEST(MetalKernels, UnaryMatchGeneric) {
    rng r{9};
    for (int32_t n : {1, 31, 65}) {
        SCOPED_TRACE("n=" + std::to_string(n));
        for (op_id op : {OP_GELU, OP_RELU}) {
            // The params are n and offsets 4 and 4, so the output's 4n + 4 bytes and the n + 1
            // input floats leave room for the 4-byte lead.
            op_call c{{fresh(4 * n + 4), as_bytes(r.floats(n + 1, -30, 30))}, {n, 4, 4}};
            const std::vector<bytes> want = run_generic(op, c);
            encoder e;
            e.set_bytes(0, n);
            e.set_buffer(1, c.tensors[0], 4);
            e.set_buffer(2, c.tensors[1], 4);
            e.threads(op == OP_GELU ? "taabe251" : "taabe17", {uint32_t(n), 1, 1});
            expect_same(want, c.tensors, true);
        }
        {
            // The offsets follow tensor order: 4 for tensor 0 and 0 for tensor 1. The binding
            // below gives each buffer its own offset.
            op_call c{{fresh(4 * n + 4), as_bytes(r.floats(n + 1, -30, 30))}, {n, 4, 0}};
            const std::vector<bytes> want = run_generic(OP_SILU, c);
            encoder e;
            e.set_bytes(0, n);
            e.set_buffer(1, c.tensors[1], 0);  // x: tensor 1
            e.set_buffer(2, c.tensors[0], 4);  // y: tensor 0
            e.threads("taabe84", {uint32_t(n), 1, 1});
            expect_same(want, c.tensors, true);
        }
        {
            // The generic call takes the factor's bits first and n second, while the kernel takes
            // n at 0 and the float at 1.
            op_call c{{fresh(4 * n), as_bytes(r.floats(n + 1, -4, 4))}, {op_f32_bits(-1.25f), n, 0, 4}};
            const std::vector<bytes> want = run_generic(OP_SCALE, c);
            encoder e;
            e.set_bytes(0, n);
            e.set_float(1, -1.25f);
            e.set_buffer(2, c.tensors[0], 0);
            e.set_buffer(3, c.tensors[1], 4);
            e.threads("taabe327", {uint32_t(n), 1, 1});
            expect_same(want, c.tensors, true);
        }
    }
}

// Operators 7, 12 and 31 move bytes: bit for bit, odd sizes.
TEST(MetalKernels, ByteMovesMatchGeneric) {
    rng r{11};
    for (int32_t row_bytes : {1, 3, 13}) {
        SCOPED_TRACE("row bytes " + std::to_string(row_bytes));
        const int32_t table_rows = 5, count = 7;
        // Indices outside the table (negative or past its end) give zero rows.
        std::vector<int32_t> index = {4, 0, -1, 2, 1, table_rows, 0};
        op_call g{{fresh(size_t(count * row_bytes)), r.raw(size_t(table_rows * row_bytes)), as_bytes(index)},
                  {count, row_bytes}};
        std::vector<bytes> want = run_generic(OP_GATHER_ROWS, g);
        encoder e;
        e.set_bytes(0, count);
        e.set_bytes(1, row_bytes);
        e.set_buffer(2, g.tensors[0]);
        e.set_buffer(3, g.tensors[1]);
        e.set_buffer(4, g.tensors[2]);
        // The kernel gets the table's row count as an argument at 5, which lets index 5 count as
        // past the end; the generic call gets only count and row size.
        e.set_bytes(5, table_rows);
        e.threads("taabe235", {uint32_t(count), 1, 1});
        expect_same(want, g.tensors, false);

        // The shifts are 1, row_bytes / 2 and row_bytes. That is 1, 0 and 1 for 1-byte rows and 1,
        // 6 and 13 for 13-byte rows, so both a zero shift and a whole-row shift are run.
        for (int32_t shift : {1, row_bytes / 2, row_bytes}) {
            const int32_t rows = 6;
            op_call s{{r.raw(size_t(rows * row_bytes))}, {rows, row_bytes, shift}};
            want = run_generic(OP_SHIFT_ROWS, s);
            encoder es;
            es.set_bytes(0, row_bytes);
            es.set_bytes(1, shift);
            es.set_buffer(2, s.tensors[0]);
            // Each of the 6 rows gets one thread; the row count goes only to the generic call.
            es.threads("taabe60", {uint32_t(rows), 1, 1});
            expect_same(want, s.tensors, false);
        }
    }
    struct shape {
        int32_t batches, cols, rows, elem;
    };
    // Element sizes run from 1 to 4 bytes; for example, {1, 40, 9, 4} moves 1440 bytes.
    for (shape s : {shape{1, 1, 1, 1}, shape{2, 3, 5, 2}, shape{3, 7, 2, 3}, shape{1, 40, 9, 4}}) {
        SCOPED_TRACE("transpose " + std::to_string(s.cols) + "x" + std::to_string(s.rows));
        const size_t n = size_t(s.batches * s.cols * s.rows * s.elem);
        // Only the first four params reach the kernel; the two trailing zeros go to the generic
        // call alone.
        op_call c{{fresh(n), r.raw(n)}, {s.batches, s.cols, s.rows, s.elem, 0, 0}};
        const std::vector<bytes> want = run_generic(OP_TRANSPOSE, c);
        encoder e;
        for (int i = 0; i < 4; i++) e.set_bytes(i, c.params[size_t(i)]);
        e.set_buffer(4, c.tensors[0]);
        e.set_buffer(5, c.tensors[1]);
        e.threads("taabe165", {uint32_t(s.batches), uint32_t(s.cols), uint32_t(s.rows)});
        expect_same(want, c.tensors, false);
    }
}

// Operators 29, 9 and 28: integer arithmetic, bit for bit.
TEST(MetalKernels, FixedPointMatchGeneric) {
    rng r{13};
    struct shape {
        int32_t frames, channels;
    };
    for (shape s : {shape{1, 1}, shape{3, 17}, shape{20, 5}}) {
        SCOPED_TRACE("normalize " + std::to_string(s.frames) + "x" + std::to_string(s.channels));
        const int32_t n = s.frames * s.channels;
        // Output and input are int16 with a 2-byte lead (params 2 and 2), hence 2n + 2 bytes and n
        // + 1 values. The two per-channel arrays have no offset.
        op_call c{{fresh(size_t(2 * n + 2)), as_bytes(r.i16(size_t(n + 1), -32768, 32767)),
                   as_bytes(r.i16(size_t(s.channels), -2000, 2000)), as_bytes(r.i16(size_t(s.channels), -4000, 4000))},
                  {s.frames, s.channels, 2, 2}};
        const std::vector<bytes> want = run_generic(OP_NORMALIZE_I16, c);
        encoder e;
        e.set_bytes(0, s.frames);
        e.set_bytes(1, s.channels);
        e.set_buffer(2, c.tensors[0], 2);
        e.set_buffer(3, c.tensors[1], 2);
        e.set_buffer(4, c.tensors[2]);
        e.set_buffer(5, c.tensors[3]);
        // The threads run channels along x and frames along y, the reverse of the param order.
        e.threads("taabe334", {uint32_t(s.channels), uint32_t(s.frames), 1});
        expect_same(want, c.tensors, false);
    }
    for (int32_t n : {1, 9, 70}) {
        SCOPED_TRACE("lstm n=" + std::to_string(n));
        // The tensor offsets are 2, 4 and 2 bytes, as the params give; the third tensor holds 3n +
        // 1 int16 values.
        op_call c{{as_bytes(r.i16(size_t(n + 1), -32768, 32767)), as_bytes(r.i16(size_t(n + 2), -32768, 32767)),
                   as_bytes(r.i16(size_t(3 * n + 1), -12000, 12000))},
                  {n, 2, 4, 2}};
        const std::vector<bytes> want = run_generic(OP_LSTM_CELL_I16, c);
        encoder e;
        e.set_bytes(0, n);
        e.set_buffer(1, c.tensors[0], 2);
        e.set_buffer(2, c.tensors[1], 4);
        e.set_buffer(3, c.tensors[2], 2);
        e.threads("taabe249", {uint32_t(n), 1, 1});
        expect_same(want, c.tensors, false, 0.0f, 2);  // the gate area is the generic operator's working space
    }
    struct rows_cols {
        int32_t rows, cols;
    };
    struct simd {
        uint32_t w, max;
    };
    for (simd d : {simd{32, 1024}, simd{32, 64}, simd{16, 1024}})
        for (rows_cols s : {rows_cols{1, 1}, rows_cols{2, 37}, rows_cols{3, 300}}) {
            const uint32_t max = d.max;
            SCOPED_TRACE("softmax i16 " + std::to_string(s.rows) + "x" + std::to_string(s.cols) + " w " +
                         std::to_string(d.w) + " max " + std::to_string(max));
            const int32_t n = s.rows * s.cols;
            // The float output sits at offset 4 and the int16 input at offset 2, matching the two
            // trailing params.
            op_call c{{fresh(size_t(4 * n + 4)), as_bytes(r.i16(size_t(n + 1), -12000, 12000))}, {s.rows, s.cols, 4, 2}};
            const std::vector<bytes> want = run_generic(OP_SOFTMAX_I16, c);
            encoder e(d.w, max);
            e.set_bytes(0, s.cols);
            e.set_buffer(1, c.tensors[0], 4);
            e.set_buffer(2, c.tensors[1], 2);
            // Each row gets min(max, cols) threads: 64 for 300 columns under max 64, and 37 for 37
            // columns under max 1024. So a group can be narrower than its row.
            const uint32_t threads = max < uint32_t(s.cols) ? max : uint32_t(s.cols);
            e.groups("taabe146", {uint32_t(s.rows), 1, 1}, {threads, 1, 1});
            expect_same(want, c.tensors, false);
        }
}

// Operators 4 and 5: groups (ceil(outputs / 16), rows) of (w, 16) threads,
// one SIMD group per output.
TEST(MetalKernels, LinearI8MatchGeneric) {
    rng r{17};
    struct shape {
        int32_t rows, outputs, inputs;
    };
    for (shape s : {shape{1, 1, 1}, shape{2, 17, 40}, shape{3, 5, 100}}) {
        const std::vector<int16_t> x = r.i16(size_t(s.rows * s.inputs + 1), -3000, 3000);
        bytes weights = r.raw(size_t(s.outputs * s.inputs)), bias = r.raw(size_t(s.outputs));
        // y is built once per shape, and both operators start their output from these same values,
        // so the accumulating and plain forms begin from one state.
        const std::vector<int16_t> y = r.i16(size_t(s.rows * s.outputs + 1), -20000, 20000);
        for (op_id op : {OP_LINEAR_I8_ACCUMULATE, OP_LINEAR_I8})
            for (uint32_t w : {32u, 16u}) {
                SCOPED_TRACE(std::to_string(op) + " " + std::to_string(s.rows) + "x" + std::to_string(s.outputs) + "x" +
                             std::to_string(s.inputs) + " w=" + std::to_string(w));
                // x and y each carry a 2-byte lead. The weights hold one byte per (output, input)
                // pair and the bias one byte per output.
                op_call c{{as_bytes(y), as_bytes(x), weights, bias}, {s.rows, s.outputs, s.inputs, 2, 2}};
                const std::vector<bytes> want = run_generic(op, c);
                encoder e(w);
                e.set_bytes(0, s.outputs);
                e.set_bytes(1, s.inputs);
                e.set_buffer(2, c.tensors[0], 2);
                e.set_buffer(3, c.tensors[1], 2);
                e.set_buffer(4, c.tensors[2]);
                e.set_buffer(5, c.tensors[3]);
                e.groups(op == OP_LINEAR_I8 ? "taabe188" : "taabe150",
                         {uint32_t(s.outputs + 15) / 16, uint32_t(s.rows), 1}, {e.w, 16, 1});
                expect_same(want, c.tensors, false);
            }
    }
}

// Operator 10: threads (1, m, n); operator 2: groups (1, batch * out
// channels, out_h * out_w) of min(K, 8w, max) threads.
TEST(MetalKernels, ProductsMatchGeneric) {
    rng r{19};
    struct mm {
        int32_t rows, outputs, inputs;
    };
    for (mm s : {mm{1, 1, 1}, mm{3, 7, 33}, mm{5, 2, 100}}) {
        SCOPED_TRACE("matmul " + std::to_string(s.rows) + "x" + std::to_string(s.outputs) + "x" +
                     std::to_string(s.inputs));
        // The params are rows, outputs and inputs, then offsets 4, 4 and 8; lhs and rhs carry one
        // and two spare floats to cover their leads.
        op_call c{{fresh(size_t(4 * s.rows * s.outputs + 4)), as_bytes(r.floats(size_t(s.rows * s.inputs + 1), -2, 2)),
                   as_bytes(r.floats(size_t(s.outputs * s.inputs + 2), -2, 2))},
                  {s.rows, s.outputs, s.inputs, 4, 4, 8}};
        const std::vector<bytes> want = run_generic(OP_MATMUL, c);
        encoder e;
        e.set_bytes(0, s.rows);
        e.set_bytes(1, s.outputs);
        e.set_bytes(2, s.inputs);
        e.set_buffer(3, c.tensors[0], 4);
        e.set_buffer(4, c.tensors[1], 4);
        e.set_buffer(5, c.tensors[2], 8);
        // The threads are (1, rows, outputs), one per output element.
        e.threads("taabe302", {1, uint32_t(s.rows), uint32_t(s.outputs)});
        expect_same(want, c.tensors, true, 1e-5f);
    }
    struct conv {
        int32_t stride, pad, batch, cout, cin, h, w, kh, kw;
        uint32_t simd, max;
    };
    // K = cin * kh * kw below w, between w and 8w, above 8w and above max.
    for (conv s : {conv{1, 0, 1, 1, 1, 3, 3, 2, 2, 32, 1024}, conv{2, 1, 2, 3, 4, 7, 6, 3, 3, 32, 1024},
                   conv{1, 1, 1, 2, 30, 4, 4, 3, 3, 32, 1024}, conv{1, 0, 1, 2, 9, 3, 3, 3, 3, 16, 64},
                   conv{3, 2, 1, 1, 2, 5, 5, 1, 4, 8, 1024}}) {
        // Each output side is (size + 2 pad - k) / stride + 1. For the second shape that is (7 + 2
        // - 3) / 2 + 1 = 4 rows and (6 + 2 - 3) / 2 + 1 = 3 columns.
        const int32_t oh = (s.h + 2 * s.pad - s.kh) / s.stride + 1, ow = (s.w + 2 * s.pad - s.kw) / s.stride + 1;
        const int32_t K = s.cin * s.kh * s.kw;
        SCOPED_TRACE("conv K=" + std::to_string(K) + " w=" + std::to_string(s.simd));
        op_call c{{fresh(size_t(4 * s.batch * s.cout * oh * ow)),
                   as_bytes(r.floats(size_t(s.batch * s.cin * s.h * s.w), -2, 2)),
                   as_bytes(r.floats(size_t(s.cout * K), -2, 2))},
                  {s.stride, s.pad, s.batch, s.cout, s.cin, s.h, s.w, s.kh, s.kw}};
        const std::vector<bytes> want = run_generic(OP_CONV2D, c);
        encoder e(s.simd, s.max);
        for (int i = 0; i < 9; i++) e.set_bytes(i, c.params[size_t(i)]);
        e.set_buffer(9, c.tensors[0]);
        e.set_buffer(10, c.tensors[1]);
        e.set_buffer(11, c.tensors[2]);
        // The thread count is min(K, 8w, max). K = 4 stays 4, K = 270 with w 32 drops to 256, and
        // K = 81 with w 16 and max 64 drops to 64.
        uint32_t threads = uint32_t(K);
        if (threads > 8 * s.simd) threads = 8 * s.simd;
        if (threads > s.max) threads = s.max;
        // There is one group per (batch, output channel) along y and one per output position along
        // z.
        e.groups("taabe1", {1, uint32_t(s.batch * s.cout), uint32_t(oh * ow)}, {threads, 1, 1});
        expect_same(want, c.tensors, true, 1e-5f);
    }
}

// Operators 8 and 27: one SIMD group per row, for SIMD widths 32, 16 and 8.
TEST(MetalKernels, RowReductionsMatchGenericAtEverySimdWidth) {
    rng r{23};
    struct shape {
        int32_t rows, cols;
    };
    for (uint32_t w : {32u, 16u, 8u})
        for (shape s : {shape{1, 1}, shape{3, 7}, shape{2, 100}, shape{33, 5}}) {
            SCOPED_TRACE("w=" + std::to_string(w) + " " + std::to_string(s.rows) + "x" + std::to_string(s.cols));
            const int32_t n = s.rows * s.cols;
            const float eps = 1e-5f;
            // Row data comes from [-3, 3], gain from [0.5, 2] and bias from [-1, 1], with n + 1
            // input floats to cover the 4-byte lead.
            op_call ln{{fresh(size_t(4 * n + 4)), as_bytes(r.floats(size_t(n + 1), -3, 3)),
                        as_bytes(r.floats(size_t(s.cols), 0.5f, 2)), as_bytes(r.floats(size_t(s.cols), -1, 1))},
                       {op_f32_bits(eps), s.rows, s.cols, 4, 4, 0, 0}};
            std::vector<bytes> want = run_generic(OP_LAYER_NORM, ln);
            encoder e(w);
            e.set_bytes(0, s.rows);
            e.set_bytes(1, s.cols);
            e.set_float(2, f32(ln.params[0]));
            e.set_buffer(3, ln.tensors[0], 4);
            e.set_buffer(4, ln.tensors[1], 4);
            e.set_buffer(5, ln.tensors[2]);
            e.set_buffer(6, ln.tensors[3]);
            // This is a 1-D dispatch of w * rows threads, one SIMD group per row.
            e.threads("taabe54", {w * uint32_t(s.rows), 1, 1});
            expect_same(want, ln.tensors, true, 1e-5f);

            op_call sm{{fresh(size_t(4 * n + 4)), as_bytes(r.floats(size_t(n + 1), -20, 20))}, {s.rows, s.cols, 4, 4}};
            want = run_generic(OP_SOFTMAX, sm);
            encoder es(w);
            es.set_bytes(0, s.cols);
            es.set_buffer(1, sm.tensors[0], 4);
            es.set_buffer(2, sm.tensors[1], 4);
            // Softmax instead dispatches (w, rows), with the row in y rather than folded into x.
            es.threads("taabe155", {w, uint32_t(s.rows), 1});
            expect_same(want, sm.tensors, true, 1e-6f);
        }
}

// Operator 16 takes its parameters in the order 2, 3, 4, 0, 1 (m, n, k,
// max_length, position); the input at the operator's one offset.
TEST(MetalKernels, QuantizeRowsTakesParametersInItsOwnOrder) {
    rng r{29};
    struct shape {
        int32_t stride, first, groups, rows_per_group, cols;
    };
    for (shape s : {shape{1, 0, 1, 1, 1}, shape{5, 2, 2, 3, 7}, shape{4, 1, 3, 2, 40}}) {
        SCOPED_TRACE("quantize " + std::to_string(s.groups) + "x" + std::to_string(s.rows_per_group) + "x" +
                     std::to_string(s.cols));
        // The last group ends at (groups - 1) * stride + first + rows_per_group. For {5, 2, 2, 3,
        // 7} that is 5 + 2 + 3 = 10 rows, each with cols code bytes and 8 bytes in the second
        // tensor.
        const int32_t pairs = (s.groups - 1) * s.stride + s.first + s.rows_per_group;
        std::vector<float> x = r.floats(size_t(s.groups * s.rows_per_group * s.cols + 2), -3, 3);
        // Past the 2-float lead, the first row is set to 0.75 throughout so that one row has equal
        // values; with a single column, every row is one value already.
        if (s.cols > 1) std::fill(x.begin() + 2, x.begin() + 2 + s.cols, 0.75f);  // a constant row
        op_call c{{fresh(size_t(pairs * s.cols)), fresh(size_t(8 * pairs)), as_bytes(x)},
                  {s.stride, s.first, s.groups, s.rows_per_group, s.cols, 8}};
        const std::vector<bytes> want = run_generic(OP_QUANTIZE_ROWS_U8, c);
        encoder e;
        // Kernel argument i takes params[order[i]], in the order groups, rows_per_group, cols,
        // stride, first.
        const int order[5] = {2, 3, 4, 0, 1};
        for (int i = 0; i < 5; i++) e.set_bytes(i, c.params[size_t(order[i])]);
        e.set_buffer(5, c.tensors[0]);
        e.set_buffer(6, c.tensors[1]);
        // The input's 8-byte lead is the last entry of the params.
        e.set_buffer(7, c.tensors[2], 8);
        // There is one thread per (group, row within group).
        e.threads("taabe121", {uint32_t(s.groups), uint32_t(s.rows_per_group), 1});
        expect_same(want, c.tensors, false);
    }
}

// Operator 18: threads (b, m, k / 2); odd k keeps the last element; in place.
TEST(MetalKernels, RotaryEmbeddingMatchesGeneric) {
    rng r{31};
    struct shape {
        int32_t n, t, heads, d, first;
        bool in_place;
    };
    // d = 7 is odd and runs in place; the first positions are 0, 5 and 100.
    for (shape s : {shape{1, 1, 1, 2, 0, false}, shape{2, 3, 2, 8, 5, false}, shape{1, 4, 3, 7, 100, true}}) {
        SCOPED_TRACE("rotary d=" + std::to_string(s.d));
        const size_t n = size_t(s.n * s.t * s.heads * s.d);
        const float step = -0.3f;
        op_call c{{as_bytes(r.floats(n, -2, 2)), as_bytes(r.floats(n, -2, 2))},
                  {s.n, s.t, s.heads, s.d, s.first, op_f32_bits(step)}};
        // In place keeps a single tensor, so the kernel binds tensor 0 at both 6 and 7.
        if (s.in_place) c.tensors.pop_back();
        std::vector<bytes> want;
        if (s.in_place) {
            // The generic operator sees the same buffer twice.
            qx_test::cpu_context ctx(1, -1, true);
            device_buffer *b = ctx_new_buffer(ctx, int32_t(n * 4));
            ASSERT_EQ(ctx_copy_from_host(ctx, b, c.tensors[0].data(), 0, int32_t(n * 4)), 0);
            op_args args = {};
            // Both tensor slots name the one buffer, so the operator reads and writes it in place.
            args.tensors[0] = args.tensors[1] = b;
            // The params are copied as given, step bits included.
            for (size_t i = 0; i < c.params.size(); i++) args.params[i] = c.params[i];
            ASSERT_EQ(op_run(ctx, OP_ROTARY_EMBEDDING, &args), QX_STATUS_SUCCESS);
            want.push_back(bytes(n * 4));
            ASSERT_EQ(ctx_copy_to_host(ctx, b, want[0].data(), 0, int32_t(n * 4)), 0);
            ctx_free_buffer(ctx, b);
        } else {
            want = run_generic(OP_ROTARY_EMBEDDING, c);
        }
        encoder e;
        // The first five params go in as integers, and the step, stored as bits in params[5], goes
        // in as a float.
        for (int i = 0; i < 5; i++) e.set_bytes(i, c.params[size_t(i)]);
        e.set_float(5, step);
        e.set_buffer(6, c.tensors[0]);
        e.set_buffer(7, c.tensors[s.in_place ? 0 : 1]);
        // There are d / 2 threads along z, so d = 7 gives 3 threads, which cover 6 of the 7
        // elements.
        e.threads("taabe286", {uint32_t(s.n), uint32_t(s.t), uint32_t(s.d / 2)});
        expect_same(want, c.tensors, true, 1e-5f);
    }
}

}  // namespace
