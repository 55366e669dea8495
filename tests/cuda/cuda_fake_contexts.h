// Operator tests on the fake CUDA runtime: a context on its GPU, and a CPU
// context that runs every operator generically as the reference. Every
// device buffer must be released by the end of a test.
#pragma once

#include <gtest/gtest.h>

#include "backends/cuda/fake/cuda_fake.h"
#include "runtime/device.h"
#include "tests/support/error_stack.h"

class CudaFakeContexts : public ::testing::Test {
protected:
    void SetUp() override {
        cuda_fake_install(cuda_fake_config());
        error_stack_begin_call();
        ASSERT_EQ(device_context_from_string("gpu", "cpu", &gpu_), QX_STATUS_SUCCESS);
        ASSERT_EQ(device_context_from_string("cpu:1", "cpu", &cpu_), QX_STATUS_SUCCESS);
        cpu_->flags = DEVICE_CONTEXT_FORCE_GENERIC;
    }
    void TearDown() override {
        if (gpu_) device_context_release(gpu_);
        if (cpu_) device_context_release(cpu_);
        EXPECT_EQ(cuda_fake_live_allocations(), 0);
        cuda_fake_uninstall();
        error_stack_messages();
        error_stack_begin_call();
    }

    device_context *gpu_ = nullptr;
    device_context *cpu_ = nullptr;
};
