// Small helpers for the operator tests: contexts over the CPU device at a
// forced processor level and thread count, buffers filled from vectors, and
// one-call operator runs.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "runtime/cpu/cpu_device.h"
#include "runtime/ops.h"
#include "tests/support/cpu_context.h"
#include "tests/support/cpu_levels.h"

namespace ops_test {

// Feature masks for forcing a level: each adds one feature bit to the one before it, and
// MASK_PORTABLE sets none.
enum : int32_t {
    MASK_PORTABLE = 0,
    MASK_SSE41 = CPU_FEATURE_SSE41,
    MASK_AVX = CPU_FEATURE_SSE41 | CPU_FEATURE_AVX,
    MASK_AVX2 = CPU_FEATURE_SSE41 | CPU_FEATURE_AVX | CPU_FEATURE_AVX2,
};

// Built once on the first call and returned by reference, so every caller sees the same list.
inline const std::vector<int32_t> &thread_counts() {
    static const std::vector<int32_t> all = {1, 2, 3, 8};
    return all;
}

// A context that owns its buffers; `generic` forces the generic operators.
class context {
  public:
    context(int32_t threads, int32_t mask, bool generic = false) : ctx_(threads, mask, generic) {}
    // Frees each buffer made through buffer(). The body runs before the member ctx_ is destroyed,
    // so the context is still there to free into.
    ~context() {
        for (device_buffer *b : buffers_) ctx_free_buffer(ctx_, b);
    }
    // Copying is off because two copies would free the same buffers twice.
    context(const context &) = delete;
    context &operator=(const context &) = delete;

    device_context *get() const { return ctx_; }
    // True only when every bit of feature is among the device's features, so a combined mask such
    // as MASK_AVX2 needs all three bits.
    bool has(int32_t feature) const {
        return (((const cpu_device *)ctx_->device)->cpu_features & feature) == feature;
    }

    template <typename T>
    device_buffer *buffer(const std::vector<T> &values, size_t extra_bytes = 0) {
        const size_t bytes = values.size() * sizeof(T) + extra_bytes;
        // A request of zero bytes is raised to one so an empty vector still gets a buffer. The
        // whole allocation is zeroed, so extra_bytes reads as zero padding after the values: 3
        // floats plus 4 extra give 16 bytes, the last 4 zero.
        device_buffer *b = ctx_new_buffer(ctx_, (int32_t)(bytes ? bytes : 1));
        EXPECT_NE(b, nullptr);
        std::memset(b->data, 0, bytes ? bytes : 1);
        if (!values.empty()) std::memcpy(b->data, values.data(), values.size() * sizeof(T));
        buffers_.push_back(b);
        return b;
    }

    template <typename T>
    std::vector<T> read(const device_buffer *b, size_t count, size_t byte_offset = 0) const {
        std::vector<T> out(count);
        // Starts byte_offset bytes into the buffer. A count of 0 skips the copy and returns an
        // empty vector.
        if (count) std::memcpy(out.data(), (const char *)b->data + byte_offset, count * sizeof(T));
        return out;
    }

    qx_status_t run(op_id id, std::vector<device_buffer *> tensors, std::vector<int32_t> params) {
        // Zero-initialised, so tensor and parameter slots past the given lists stay null and 0.
        op_args args = {};
        for (size_t i = 0; i < tensors.size(); i++) args.tensors[i] = tensors[i];
        for (size_t i = 0; i < params.size(); i++) args.params[i] = params[i];
        return op_run(ctx_, (uint32_t)id, &args);
    }

  private:
    qx_test::cpu_context ctx_;
    std::vector<device_buffer *> buffers_;
};

// Deterministic pseudo-random values (xorshift), so failures reproduce.
class random_source {
  public:
    // A zero seed becomes 1 because xorshift keeps 0 at 0 forever.
    explicit random_source(uint32_t seed) : s_(seed ? seed : 1) {}
    uint32_t next() {
        s_ ^= s_ << 13;
        s_ ^= s_ >> 17;
        s_ ^= s_ << 5;
        return s_;
    }
    // Both ends are included: range(-1, 1) takes next() % 3 and adds -1, giving -1, 0 or 1.
    int32_t range(int32_t lo, int32_t hi) { return lo + (int32_t)(next() % (uint32_t)(hi - lo + 1)); }
    // The top 24 bits divided by 2^24 give a fraction in [0, 1) that a float holds exactly, and
    // that fraction then scales the span from lo to hi.
    float uniform(float lo, float hi) { return lo + (hi - lo) * (float)(next() >> 8) / 16777216.0f; }
    template <typename T>
    std::vector<T> ints(size_t n, int32_t lo, int32_t hi) {
        std::vector<T> v(n);
        for (auto &x : v) x = (T)range(lo, hi);
        return v;
    }
    std::vector<float> floats(size_t n, float lo, float hi) {
        std::vector<float> v(n);
        for (auto &x : v) x = uniform(lo, hi);
        return v;
    }

  private:
    uint32_t s_;
};

// Compares by representation, which tells -0.0 from +0.0 where == cannot.
inline uint32_t bits_of(float f) {
    uint32_t b;
    std::memcpy(&b, &f, sizeof b);
    return b;
}

}  // namespace ops_test
