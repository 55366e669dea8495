// The quantised matrix product (operator 32) and the weight preparation
// (operator 33) on the fake GPU: preparation then product against the
// generic operator on the stored weights, the layout the preparation writes,
// the device streams each width uses, and failed temporaries.
#include <gtest/gtest.h>

#include <math.h>
#include <stdint.h>
#include <string.h>

#include <set>
#include <string>
#include <vector>

#include "backends/cuda/cuda_device.h"
#include "backends/cuda/fake/cuda_fake.h"
#include "backends/cuda/kernels/qmatmul_kernels.h"
#include "base/errors.h"
#include "runtime/ops.h"
#include "tests/cuda/cuda_fake_contexts.h"
#include "tests/support/error_stack.h"
#include "tests/support/qmatmul_support.h"

namespace {

class CudaQmatmul : public CudaFakeContexts {
protected:
    const cuda_device *device() const { return static_cast<const cuda_device *>(gpu_->device); }
    // Index of a device stream (-1: the default stream, -2: none of them).
    int stream_index(cudaStream_t s) const {
        if (!s) return -1;
        for (int i = 0; i < CUDA_STREAMS; i++)
            if (device()->streams[i] == s) return i;
        return -2;
    }
    static size_t calls_now() { return cuda_fake_calls().size(); }
    static std::vector<cuda_fake_call> calls_since(size_t at) {
        std::vector<cuda_fake_call> c = cuda_fake_calls();
        return std::vector<cuda_fake_call>(c.begin() + long(at), c.end());
    }

};


// Block (b, j) of width w in planes: a 4-bit plane of 16 uint32 (input i
// at bits 4i), a 2-bit plane of 16 uint16, a 1-bit plane of 16 bytes, each
// present when the width has that field (3 = 2 + 1, 5 = 4 + 1, 6 = 4 + 2,
// 7 = 4 + 2 + 1), the low bits of a code in the widest field.
std::vector<uint8_t> planes(const qmatrix &m, int w, int32_t b, int32_t j) {
    std::vector<uint8_t> out(size_t(16 * w), 0);
    const bool has4 = (w & 4) != 0, has2 = (w & 2) != 0, has1 = (w & 1) != 0;
    const int at2 = has4 ? 64 : 0, at1 = at2 + (has2 ? 32 : 0);
    for (int r = 0; r < 16; r++)
        for (int i = 0; i < 8; i++) {
            uint32_t q = uint32_t(m.code(w, b, j, r, i));
            if (has4) {
                const uint32_t v = (q & 15u) << (4 * i);
                for (int k = 0; k < 4; k++) out[size_t(4 * r + k)] |= uint8_t(v >> (8 * k));
                q >>= 4;
            }
            if (has2) {
                const uint32_t v = (q & 3u) << (2 * i);
                out[size_t(at2 + 2 * r)] |= uint8_t(v);
                out[size_t(at2 + 2 * r + 1)] |= uint8_t(v >> 8);
                q >>= 2;
            }
            if (has1) out[size_t(at1 + r)] |= uint8_t((q & 1u) << i);
        }
    return out;
}

// Per output, the sum of |w| * |x| over its inputs: the scale of the
// rounding differences between two orders of summation.
std::vector<double> magnitudes(const qmatrix &m, int32_t rows, const std::vector<float> &x) {
    const std::vector<double> w = qmatrix_dense(m);
    const int64_t n_in = m.n_in(), n_out = m.n_out();
    std::vector<double> mag(size_t(rows * n_out));
    for (int32_t n = 0; n < rows; n++)
        for (int64_t o = 0; o < n_out; o++) {
            double s = 0;
            for (int64_t k = 0; k < n_in; k++) s += fabs(w[size_t(o * n_in + k)]) * fabs(double(x[size_t(n * n_in + k)]));
            mag[size_t(n * n_out + o)] = s;
        }
    return mag;
}

TEST_F(CudaQmatmul, PreparedProductMatchesGenericOnStoredWeights) {
    const qmatrix_profile profiles[] = {
        {"all widths, 17 blocks", 17, {1, 1, 1, 1, 1, 1, 1, 1}},
        {"all widths, several groups", 2, {2, 1, 3, 1, 2, 2, 5, 1}},
        {"3 bits only", 1, {0, 0, 3, 0, 0, 0, 0, 0}},
        {"5 bits only", 2, {0, 0, 0, 0, 2, 0, 0, 0}},
        {"6 bits only", 1, {0, 0, 0, 0, 0, 2, 0, 0}},
        {"7 bits only", 1, {0, 0, 0, 0, 0, 0, 2, 0}},
        {"8 bits only", 1, {0, 0, 0, 0, 0, 0, 0, 1}},
        {"1 bit only", 1, {1, 0, 0, 0, 0, 0, 0, 0}},
    };
    uint32_t seed = 5;
    for (const qmatrix_profile &p : profiles)
        for (int32_t rows : {1, 2, 65}) {
            SCOPED_TRACE(std::string(p.name) + ", rows " + std::to_string(rows));
            const qmatrix m = qmatrix_generate(seed++, p.blocks, p.groups);
            const std::vector<float> x = qmatrix_inputs(seed++, rows * m.n_in());
            qmatmul_operands want(cpu_, m, rows, x, 8, 4);
            ASSERT_EQ(want.run(), QX_STATUS_SUCCESS);
            qmatmul_operands got(gpu_, m, rows, x, 8, 4);
            ASSERT_EQ(got.prepare(), QX_STATUS_SUCCESS);
            ASSERT_EQ(got.run(), QX_STATUS_SUCCESS) << error_stack_messages().size();
            const std::vector<float> a = want.output(), b = got.output();
            const std::vector<double> mag = magnitudes(m, rows, x);
            ASSERT_EQ(a.size(), b.size());
            int bad = 0;
            for (size_t i = 0; i < a.size() && bad < 5; i++)
                if (!(fabs(double(a[i]) - double(b[i])) <= 1e-5 * mag[i])) {
                    ADD_FAILURE() << "output " << i << ": " << a[i] << " vs " << b[i];
                    bad++;
                }
            EXPECT_TRUE(got.y_margins_intact());
        }
}

// A 3-bit block whose row 0 holds codes 0..7 in input order: the 2-bit plane
// word of row 0 is 0xE4E4, the 1-bit plane byte of row 0 0xF0.
TEST_F(CudaQmatmul, PreparationSplitsCodesIntoPlanes) {
    int32_t codes[128] = {};
    for (int i = 0; i < 8; i++) codes[i] = i;
    std::vector<uint8_t> block(48);
    qweight_pack_stream(codes, 3, block.data());
    device_buffer *buf = ctx_new_buffer(gpu_, 48);
    ASSERT_NE(buf, nullptr);
    ASSERT_EQ(ctx_copy_from_host(gpu_, buf, block.data(), 0, 48), QX_STATUS_SUCCESS);
    op_args args = {};
    args.tensors[0] = buf;
    args.params[0] = 1;  // one output block
    args.params[3] = 1;  // one 3-bit group
    ASSERT_EQ(op_run(gpu_, OP_PREPARE_QWEIGHTS, &args), QX_STATUS_SUCCESS);
    std::vector<uint8_t> after(48);
    ASSERT_EQ(ctx_copy_to_host(gpu_, buf, after.data(), 0, 48), QX_STATUS_SUCCESS);
    EXPECT_EQ(after[0] | (after[1] << 8), 0xE4E4);
    EXPECT_EQ(after[32], 0xF0);
    for (int i = 2; i < 48; i++) EXPECT_EQ(after[i], i == 32 ? 0xF0 : 0) << i;
    ctx_free_buffer(gpu_, buf);
}

// Widths 1, 2, 4 and 8 stay as stored and need no kernel; 3, 5, 6 and 7 run
// on device streams 3, 5, 6 and 7 and leave their blocks in planes.
TEST_F(CudaQmatmul, PreparationStreamsAndLayout) {
    const int32_t plain[8] = {1, 2, 0, 1, 0, 0, 0, 1};
    const qmatrix m = qmatrix_generate(3, 2, plain);
    qmatmul_operands ops(gpu_, m, 1, {});
    size_t at = calls_now();
    ASSERT_EQ(ops.prepare(), QX_STATUS_SUCCESS);
    for (const cuda_fake_call &c : calls_since(at)) EXPECT_NE(c.op, "launch");
    EXPECT_EQ(ops.code_bytes(), m.codes);

    const int32_t mixed[8] = {1, 1, 17, 1, 1, 1, 1, 1};
    const qmatrix m2 = qmatrix_generate(4, 16, mixed);
    qmatmul_operands ops2(gpu_, m2, 1, {});
    at = calls_now();
    ASSERT_EQ(ops2.prepare(), QX_STATUS_SUCCESS);
    std::vector<int> streams;
    for (const cuda_fake_call &c : calls_since(at))
        if (c.op == "launch") streams.push_back(stream_index(c.stream));
    EXPECT_EQ(streams, (std::vector<int>{3, 5, 6, 7}));
    const std::vector<uint8_t> after = ops2.code_bytes();
    for (int w : {1, 2, 4, 8}) {
        const int64_t from = m2.block_byte(w, 0, 0), to = from + 16 * w * m2.groups[w - 1] * m2.blocks;
        EXPECT_TRUE(std::equal(after.begin() + from, after.begin() + to, m2.codes.begin() + from)) << w;
    }
    // Every block of 3, 5, 6 and 7 bits (for 3 bits also group 16, in the
    // second row of thread blocks) in its planes.
    for (int w : {3, 5, 6, 7})
        for (int32_t b = 0; b < m2.blocks; b++)
            for (int32_t j = 0; j < m2.groups[w - 1]; j++) {
                const std::vector<uint8_t> want = planes(m2, w, b, j);
                const int64_t at = m2.block_byte(w, b, j);
                EXPECT_TRUE(std::equal(want.begin(), want.end(), after.begin() + at))
                    << "width " << w << " block " << b << " group " << j;
            }
}

// Several rows: the decoding and tiled kernels of width w and the width's
// decoded pairs run on device stream w - 1; one row stays on the default
// stream.
TEST_F(CudaQmatmul, ProductRunsEachWidthOnItsStream) {
    const int32_t groups[8] = {1, 1, 1, 0, 1, 1, 1, 1};
    const qmatrix m = qmatrix_generate(9, 1, groups);
    for (int32_t rows : {1, 2}) {
        SCOPED_TRACE(rows);
        qmatmul_operands ops(gpu_, m, rows, qmatrix_inputs(2, rows * m.n_in()));
        ASSERT_EQ(ops.prepare(), QX_STATUS_SUCCESS);
        const size_t at = calls_now();
        ASSERT_EQ(ops.run(), QX_STATUS_SUCCESS);
        std::set<int> tile_streams, other_streams;
        for (const cuda_fake_call &c : calls_since(at)) {
            const int s = stream_index(c.stream);
            if (c.op == "launch") {
                for (int w = 1; w <= 8; w++)
                    if (c.kernel == reinterpret_cast<const void *>(QX_QMATMUL_TILES[w - 1])) {
                        EXPECT_EQ(s, w - 1);
                        tile_streams.insert(s);
                    }
            }
            if (s != -1) other_streams.insert(s);
        }
        if (rows == 1) {
            EXPECT_TRUE(other_streams.empty());
            continue;
        }
        EXPECT_EQ(tile_streams, (std::set<int>{0, 1, 2, 4, 5, 6, 7}));
        EXPECT_EQ(other_streams, tile_streams) << "decoded pairs allocated and released on the width's stream";
    }
}

// Each temporary failing in turn: "Failed to alloc memory.", status 1, and
// nothing of the call left allocated. One row has one temporary; two rows
// have the gathered inputs, one decoded-pair array per width and the
// reordered result.
TEST_F(CudaQmatmul, FailedTemporaries) {
    const int32_t groups[8] = {0, 1, 0, 0, 1, 0, 0, 0};
    const qmatrix m = qmatrix_generate(11, 1, groups);
    for (int32_t rows : {1, 2}) {
        qmatmul_operands ops(gpu_, m, rows, qmatrix_inputs(3, rows * m.n_in()));
        ASSERT_EQ(ops.prepare(), QX_STATUS_SUCCESS);
        const int live = cuda_fake_live_allocations();
        const int temporaries = rows == 1 ? 1 : 4;
        for (int k = 1; k <= temporaries; k++) {
            SCOPED_TRACE("rows " + std::to_string(rows) + ", temporary " + std::to_string(k));
            error_stack_begin_call();
            cuda_fake_fail_alloc_in(k);
            op_args args;
            ops.fill_args_32(&args);
            EXPECT_EQ(op_run(gpu_, OP_QMATMUL, &args), QX_STATUS_OUT_OF_MEMORY);
            const std::vector<std::string> msgs = error_stack_messages();
            ASSERT_FALSE(msgs.empty());
            EXPECT_NE(msgs[0].find("00000339: Failed to alloc memory."), std::string::npos) << msgs[0];
            EXPECT_EQ(cuda_fake_live_allocations(), live);
        }
        cuda_fake_fail_alloc_in(0);
        // The product still works afterwards (no error left behind).
        error_stack_begin_call();
        EXPECT_EQ(ops.run(), QX_STATUS_SUCCESS);
    }
}

}  // namespace
