// The calls the Metal backend makes of the system's Metal objects, as plain
// C functions over opaque object handles. On macOS they are thin wrappers
// over message sends (platform/macos/metal_objc.cpp); on Linux the test
// stand-in (backends/metal/standin/) implements them.
//
// Ownership follows the system's rules: `mtl_new_*`, `mtl_create_*` and
// `mtl_copy_*` return objects the caller owns (+1, end with mtl_release);
// `mtl_command_buffer` and the two encoder calls return autoreleased objects
// (+0) that live until the innermost autorelease pool is popped unless
// retained.
#pragma once

#include <stddef.h>
#include <stdint.h>

typedef struct mtl_object *mtl_id;  // NULL is nil

typedef struct mtl_size {
    uint64_t width, height, depth;
} mtl_size;

// Command buffer status values (the system's numbering).
enum {
    MTL_COMMAND_BUFFER_NOT_ENQUEUED = 0,
    MTL_COMMAND_BUFFER_ENQUEUED = 1,
    MTL_COMMAND_BUFFER_COMMITTED = 2,
    MTL_COMMAND_BUFFER_SCHEDULED = 3,
    MTL_COMMAND_BUFFER_COMPLETED = 4,
    MTL_COMMAND_BUFFER_ERROR = 5,
};

// Reference counting and autorelease pools.
mtl_id mtl_retain(mtl_id object);
void mtl_release(mtl_id object);
void *mtl_autorelease_pool_push(void);
void mtl_autorelease_pool_pop(void *pool);

// Devices.
mtl_id mtl_create_system_default_device(void);
mtl_id mtl_copy_all_devices(void);  // an array of devices
uint64_t mtl_array_count(mtl_id array);
mtl_id mtl_array_object_at(mtl_id array, uint64_t i);  // +0, owned by the array
// The device's name as UTF-8, valid while the device lives.
const char *mtl_device_name(mtl_id device);
mtl_id mtl_device_new_command_queue(mtl_id device);
// A library from `size` bytes of library data (copied); nil on bad data.
mtl_id mtl_device_new_library_with_data(mtl_id device, const void *data, size_t size);
mtl_id mtl_library_new_function(mtl_id library, const char *name);  // UTF-8 name; nil when absent
mtl_id mtl_device_new_compute_pipeline(mtl_id device, mtl_id function);
uint64_t mtl_pipeline_thread_execution_width(mtl_id pipeline);
uint64_t mtl_pipeline_max_total_threads_per_threadgroup(mtl_id pipeline);
mtl_id mtl_device_new_buffer(mtl_id device, uint64_t length, uint64_t options);

// Buffers.
void *mtl_buffer_contents(mtl_id buffer);
uint64_t mtl_buffer_length(mtl_id buffer);

// Command buffers.
mtl_id mtl_queue_command_buffer(mtl_id queue);  // +0
void mtl_command_buffer_set_label(mtl_id command_buffer, const char *label);  // ASCII
void mtl_command_buffer_commit(mtl_id command_buffer);
void mtl_command_buffer_wait_until_completed(mtl_id command_buffer);
int64_t mtl_command_buffer_status(mtl_id command_buffer);

// Compute encoders.
mtl_id mtl_command_buffer_compute_encoder(mtl_id command_buffer);  // +0
void mtl_compute_set_pipeline(mtl_id encoder, mtl_id pipeline);
void mtl_compute_set_buffer(mtl_id encoder, mtl_id buffer, uint64_t offset, uint64_t index);
void mtl_compute_set_bytes(mtl_id encoder, const void *bytes, uint64_t length, uint64_t index);
void mtl_compute_set_threadgroup_memory(mtl_id encoder, uint64_t length, uint64_t index);
void mtl_compute_dispatch_threads(mtl_id encoder, mtl_size threads, mtl_size threads_per_group);
void mtl_compute_dispatch_threadgroups(mtl_id encoder, mtl_size groups, mtl_size threads_per_group);

// Blit encoders.
mtl_id mtl_command_buffer_blit_encoder(mtl_id command_buffer);  // +0
void mtl_blit_copy(mtl_id encoder, mtl_id src, uint64_t src_offset, mtl_id dst, uint64_t dst_offset, uint64_t size);
void mtl_blit_fill(mtl_id encoder, mtl_id buffer, uint64_t offset, uint64_t length, uint8_t value);

// Either kind of encoder.
void mtl_encoder_end_encoding(mtl_id encoder);
