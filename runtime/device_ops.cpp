// The device_ops columns of this build, indexed by device kind.
#include "backends/cuda/cuda_device.h"
#include "runtime/device.h"

extern "C" {
extern const device_ops CPU_DEVICE_OPS;
extern const device_ops HOST_PLACEHOLDER_OPS;

const device_ops *const DEVICE_OPS[DEVICE_KIND_SLOTS] = {
    &CPU_DEVICE_OPS, &CUDA_DEVICE_OPS, nullptr, &HOST_PLACEHOLDER_OPS, nullptr, nullptr,
};
}
