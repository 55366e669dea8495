// Runs the Metal library's kernels through their registry as the Metal
// operators bind them (arguments by index, dispatch geometry), and the
// generic operators on a CPU context, on the same starting bytes.
#pragma once

#include <gtest/gtest.h>

#include <math.h>
#include <string.h>

#include <deque>
#include <string>
#include <vector>

#include "backends/metal/standin/metal_kernel_abi.h"
#include "runtime/ops.h"
#include "tests/support/cpu_context.h"
#include "tests/support/test_values.h"

namespace metal_test {

using qx_test::as_bytes;
using qx_test::bytes;
using qx_test::rng;

// Buffers not written by a case start as 0xFF bytes (NaN as floats).
inline bytes fresh(size_t n) { return bytes(n, 0xFF); }

// The operator's tensors and parameters.
struct op_call {
    std::vector<bytes> tensors;
    std::vector<int32_t> params;
};

// The generic operator on a CPU context: the tensors afterwards.
inline std::vector<bytes> run_generic(op_id op, const op_call &c) {
    qx_test::cpu_context ctx(1, -1, true);
    std::vector<device_buffer *> bufs;
    op_args args = {};
    for (size_t i = 0; i < c.tensors.size(); i++) {
        const bytes &t = c.tensors[i];
        device_buffer *b = ctx_new_buffer(ctx, int32_t(t.size() ? t.size() : 1));
        EXPECT_NE(b, nullptr);
        if (!t.empty()) {
            EXPECT_EQ(ctx_copy_from_host(ctx, b, t.data(), 0, int32_t(t.size())), 0);
        }
        bufs.push_back(b);
        args.tensors[i] = b;
    }
    for (size_t i = 0; i < c.params.size(); i++) args.params[i] = c.params[i];
    EXPECT_EQ(op_run(ctx, uint32_t(op), &args), QX_STATUS_SUCCESS);
    std::vector<bytes> out;
    for (size_t i = 0; i < bufs.size(); i++) {
        bytes b(c.tensors[i].size());
        if (!b.empty()) {
            EXPECT_EQ(ctx_copy_to_host(ctx, bufs[i], b.data(), 0, int32_t(b.size())), 0);
        }
        out.push_back(b);
        ctx_free_buffer(ctx, bufs[i]);
    }
    return out;
}

// One dispatch as an encoder records it.
class encoder {
public:
    explicit encoder(uint32_t simd_width = 32, uint32_t max_threads = 1024) : w(simd_width), max(max_threads) {}
    void set_bytes(int i, int32_t v) {
        words_.push_back(v);
        table_.address[i] = &words_.back();
        table_.length[i] = 4;
    }
    void set_float(int i, float f) {
        int32_t v;
        memcpy(&v, &f, 4);
        set_bytes(i, v);
    }
    void set_buffer(int i, bytes &b, size_t offset = 0) {
        table_.address[i] = b.data() + offset;
        table_.length[i] = uint32_t(b.size() - offset);
    }
    void set_threadgroup_memory(int i, uint32_t length) { table_.threadgroup_length[i] = length; }

    // dispatchThreads with the group shape the device picks: (w, h, 1) with
    // h = min(max / w, grid height).
    void threads(const char *name, metal_size grid) {
        const uint32_t h = max / w < grid.y ? max / w : grid.y;
        run(name, grid, {w, h, 1}, false);
    }
    void groups(const char *name, metal_size groups, metal_size threads) { run(name, groups, threads, true); }
    void run(const char *name, metal_size grid, metal_size group, bool counts_groups) {
        const metal_kernel_entry *k = metal_kernel_find(name);
        ASSERT_NE(k, nullptr) << name;
        const metal_dispatch d = {grid, group, counts_groups ? 1u : 0u, w};
        k->run(&table_, &d);
        const char *failure = metal_kernel_last_failure();
        EXPECT_EQ(failure, nullptr) << (failure ? failure : "");
        dispatches++;
        table_ = metal_argument_table{};
    }

    const uint32_t w, max;
    int dispatches = 0;

private:
    metal_argument_table table_{};
    std::deque<int32_t> words_;
};

// Float tensors within rel 1e-5 plus atol (sums in another order), others
// bit for bit.
inline void expect_same(const std::vector<bytes> &want, const std::vector<bytes> &got, bool floats,
                        float atol = 1e-6f, int ignore = -1) {
    ASSERT_EQ(want.size(), got.size());
    for (size_t t = 0; t < want.size(); t++) {
        if (int(t) == ignore) continue;
        ASSERT_EQ(want[t].size(), got[t].size());
        if (!floats) {
            EXPECT_TRUE(want[t] == got[t]) << "tensor " << t;
            continue;
        }
        int bad = 0;
        for (size_t i = 0; i + 4 <= want[t].size() && bad < 5; i += 4) {
            float a, b;
            memcpy(&a, &want[t][i], 4);
            memcpy(&b, &got[t][i], 4);
            if (memcmp(&a, &b, 4) == 0) continue;
            if (!(fabsf(a - b) <= atol + 1e-5f * fabsf(a))) {
                ADD_FAILURE() << "tensor " << t << " float " << i / 4 << ": " << a << " vs " << b;
                bad++;
            }
        }
    }
}

}  // namespace metal_test
