// The CUDA device kind (kind 1). This build carries no CUDA runtime, so the
// device count is always zero: every `gpu` string fails with the
// out-of-range record and the hardware list names no GPU.
#pragma once

#include <stdint.h>

#include "runtime/device.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct cuda_device cuda_device;

int32_t cuda_device_count(void);
qx_status_t cuda_create_device(int32_t index, cuda_device **out);
void cuda_destroy_device(void *device);
// The kind's GPU_DEVICE_CREATE entry.
qx_status_t cuda_create_gpu_device(int32_t index, void **out);

extern const device_ops CUDA_DEVICE_OPS;

#ifdef __cplusplus
}
#endif
