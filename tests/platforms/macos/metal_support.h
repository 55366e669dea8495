// Shared helpers of the macOS variant's tests: Metal contexts over the
// stand-in, buffers with contents, and the stand-in's bookkeeping checks.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "backends/metal/standin/metal_standin.h"
#include "base/errors.h"
#include "runtime/device.h"
#include "runtime/ops.h"
#include "tests/support/model_support.h"

namespace qxtest {

// Every test starts from a fresh stand-in and ends with no Metal object
// alive, balanced pools and no misuse.
// The calling thread's error records since the last call (and a fresh
// start for the next ones).
inline std::vector<error_entry> take_records() {
    std::vector<error_entry> e = take_errors();
    error_stack_begin_call();
    return e;
}

class MetalTest : public ::testing::Test {
  protected:
    void SetUp() override {
        mtl_standin_reset();
        take_records();
    }
    void TearDown() override {
        for (auto &b : buffers_) ctx_free_buffer(b.first, b.second);
        for (device_context *c : contexts_) device_context_release(c);
        EXPECT_EQ(mtl_standin_live_objects(), 0);
        EXPECT_EQ(mtl_standin_pool_depth(), 0);
        EXPECT_EQ(mtl_standin_misuse_count(), 0) << mtl_standin_last_misuse();
        mtl_standin_reset();
    }
    // A "gpu" context, released at the end of the test.
    device_context *gpu() {
        device_context *ctx = nullptr;
        EXPECT_EQ(device_context_from_string("gpu", "cpu", &ctx), QX_STATUS_SUCCESS) << describe(take_errors());
        if (ctx) contexts_.push_back(ctx);
        return ctx;
    }
    device_buffer *buffer(device_context *ctx, const void *data, size_t bytes) {
        device_buffer *b = ctx_new_buffer(ctx, (int32_t)bytes);
        EXPECT_NE(b, nullptr);
        if (b) buffers_.push_back({ctx, b});
        if (b && data) {
            EXPECT_EQ(ctx_copy_from_host(ctx, b, data, 0, (int32_t)bytes), QX_STATUS_SUCCESS);
        }
        return b;
    }
    template <class T>
    device_buffer *buffer(device_context *ctx, const std::vector<T> &v) {
        return buffer(ctx, v.data(), v.size() * sizeof(T));
    }
    template <class T>
    std::vector<T> read(device_context *ctx, device_buffer *b, size_t count) {
        std::vector<T> out(count);
        EXPECT_EQ(ctx_copy_to_host(ctx, b, out.data(), 0, (int32_t)(count * sizeof(T))), QX_STATUS_SUCCESS);
        return out;
    }
    std::vector<device_context *> contexts_;
    std::vector<std::pair<device_context *, device_buffer *>> buffers_;
};

}  // namespace qxtest
