// The CUDA column of the Windows build: the CUDA library's imports in the
// device-operation slots of device kind 1 (its kernel slots are listed in
// cuda_library_kind.inc).
#include "platform/windows/cuda_library/cuda_library.h"

extern constexpr device_ops CUDA_DEVICE_OPS = [] {
    device_ops o = {};
    o.copy_to_host = taabe341;
    o.copy_from_host = taabe190;
    o.new_buffer = taabe44;
    o.free_raw = taabe269;
    o.free_buffer = taabe102;
    o.alloc_raw = taabe203;
    o.free_device_names = taabe278;
    o.list_devices = taabe322;
    o.unmap_host = taabe232;
    o.map_host = taabe182;
    o.destroy_device = taabe201;
    o.buffer_size = taabe243;
    return o;
}();

qx_status_t cuda_library_create_device(int32_t index, void **out) { return taabe129(index, out); }
