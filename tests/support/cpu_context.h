// A context over a CPU device for tests: forced thread count and feature
// mask (cpu_context_create_for_test), optionally running every operator
// generically; released when it goes out of scope. Work is split over the
// pool at every opportunity, however small, so thread counts are compared.
#pragma once

#include <gtest/gtest.h>

#include <utility>

#include "runtime/cpu/cpu_device.h"
#include "runtime/cpu/cpu_parallel.h"

namespace qx_test {

class cpu_context {
  public:
    explicit cpu_context(int32_t threads = 1, int32_t mask = -1, bool generic = false) {
        cpu_set_min_task_ps_for_test(0);  // split at every opportunity, as the thread comparisons need
        EXPECT_EQ(cpu_context_create_for_test(threads, mask, &ctx_), QX_STATUS_SUCCESS);
        if (ctx_ && generic) ctx_->flags |= DEVICE_CONTEXT_FORCE_GENERIC;
    }
    ~cpu_context() {
        if (ctx_) device_context_release(ctx_);
    }
    cpu_context(cpu_context &&other) noexcept : ctx_(std::exchange(other.ctx_, nullptr)) {}
    cpu_context &operator=(cpu_context &&other) noexcept {
        std::swap(ctx_, other.ctx_);
        return *this;
    }
    cpu_context(const cpu_context &) = delete;
    cpu_context &operator=(const cpu_context &) = delete;

    device_context *get() const { return ctx_; }
    device_context *operator->() const { return ctx_; }
    operator device_context *() const { return ctx_; }
    const cpu_device *device() const { return (const cpu_device *)ctx_->device; }

  private:
    device_context *ctx_ = nullptr;
};

}  // namespace qx_test
