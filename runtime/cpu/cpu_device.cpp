// The CPU device: record, thread pool, device_ops column and device list.
#include "runtime/cpu/cpu_device.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <atomic>

#include "base/errors.h"
#include "base/memory.h"
#include "runtime/cpu/cpu_arena.h"
#include "runtime/cpu/cpu_parallel.h"
#include "runtime/cpu/cpu_pool_start.h"
#include "runtime/host_memory.h"
#include "runtime/ops.h"

// Starts with all bits set, so the AND at device creation changes nothing until a test narrows it.
static std::atomic<int32_t> test_feature_mask{~0};

// Only devices made after this store see the new mask.
void cpu_device_mask_features_for_test(int32_t feature_mask) { test_feature_mask.store(feature_mask); }

// The device's record, followed by its arena where it has one: without
// huge pages packing the weights gains nothing, and under AddressSanitizer
// every buffer stays a heap block of its own.
static bool device_has_arena() {
#ifdef MEM_PIECES_FROM_HEAP
    // When buffers come from the heap there is no arena.
    return false;
#else
    // Without huge pages there is no arena either.
    return mem_huge_pages_available() != 0;
#endif
}
// The record size rounded up to 64, so the arena placed after it starts 64-aligned. A 56-byte
// record takes 64 bytes; a 72-byte one takes 128.
static const size_t RECORD_BYTES = (sizeof(cpu_device) + 63) / 64 * 64;

cpu_device *cpu_device_new(int32_t threads, int32_t feature_mask) {
    // Clamps the thread count: 0 becomes 1, and 1000 becomes CPU_MAX_THREADS.
    if (threads < 1) threads = 1;
    if (threads > CPU_MAX_THREADS) threads = CPU_MAX_THREADS;
    const bool with_arena = device_has_arena();
    // Record and arena share one 64-aligned block. The arena's chunks are allocated later, by
    // cpu_arena_alloc.
    auto *dev = (cpu_device *)mem_aligned_alloc(64, RECORD_BYTES + (with_arena ? cpu_arena_bytes() : 0));
    if (!dev) return nullptr;
    dev->threads = threads;
    // The detected features are ANDed with both the caller's mask and the test mask.
    dev->cpu_features = cpu_features_detect() & feature_mask & test_feature_mask.load();
    dev->level = cpu_level_from_features(dev->cpu_features);
    dev->config = cpu_config_for_level(dev->level);
    // The pool fields start null so that the failure path and cpu_destroy_device can free them
    // unconditionally.
    dev->pool = nullptr;
    dev->pool_state = nullptr;
    dev->arena = with_arena ? cpu_arena_init((char *)dev + RECORD_BYTES) : nullptr;
    // The pool state is made first, and the pool only once the state exists. If either fails,
    // everything is undone; cpu_pool_state_free and cpu_arena_release both return at once on null.
    if (threads > 1) {
        dev->pool_state = cpu_pool_state_new(threads);
        dev->pool = dev->pool_state ? cpu_pool_start((size_t)threads) : nullptr;
        if (!dev->pool) {
            cpu_pool_state_free(dev->pool_state);
            cpu_arena_release(dev->arena);
            mem_free(dev);
            return nullptr;
        }
    }
    return dev;
}

void cpu_destroy_device(void *device) {
    auto *dev = (cpu_device *)device;
    if (!dev) return;
    // The pool goes first, so no worker is running while the state and the arena are freed. The
    // record goes last, because the arena lives inside it.
    if (dev->pool) pthreadpool_destroy(dev->pool);
    cpu_pool_state_free(dev->pool_state);
    cpu_arena_release(dev->arena);
    mem_free(dev);
}

// The list always has exactly one entry, whose text gives the processor count twice.
qx_status_t cpu_list_devices(char ***names, int32_t *count) {
    const int32_t n = cpu_processor_count();
    const char *format = "cpu:[0-%d] - CPU (%d threads)";
    char **list = (char **)mem_alloc(sizeof(char *));
    if (!list) {
        error_push(&ERR_OUT_OF_MEMORY);
        return QX_STATUS_OUT_OF_MEMORY;
    }
    // A first snprintf with no buffer measures the text; one extra byte holds the terminator.
    int length = snprintf(nullptr, 0, format, n, n);
    list[0] = (char *)mem_alloc((size_t)length + 1);
    // On failure the list already allocated is freed, and *names and *count are left untouched.
    if (!list[0]) {
        mem_free(list);
        error_push(&ERR_OUT_OF_MEMORY);
        return QX_STATUS_OUT_OF_MEMORY;
    }
    snprintf(list[0], (size_t)length + 1, format, n, n);
    *names = list;
    *count = 1;
    return QX_STATUS_SUCCESS;
}

void cpu_free_device_names(char **names, int32_t count) {
    if (!names) return;
    // Frees count strings, then the array itself.
    for (int32_t i = 0; i < count; i++) mem_free(names[i]);
    mem_free(names);
}

qx_status_t cpu_context_create_for_test(int32_t threads, int32_t feature_mask, device_context **out) {
    cpu_device *dev = cpu_device_new(threads, feature_mask);
    if (!dev) return QX_STATUS_OUT_OF_MEMORY;
    qx_status_t status = device_context_create(DEVICE_KIND_CPU, dev, out);
    // When the context cannot be made, the device is destroyed here.
    if (status != QX_STATUS_SUCCESS) cpu_destroy_device(dev);
    return status;
}

// device_ops column of the CPU kind: host memory, 32-byte aligned; lasting
// buffers from the device's arena where it has one.

// Set on a buffer record whose data is a piece of the device's arena.
enum { CPU_BUFFER_IN_ARENA = 1u << 16 };

static device_buffer *cpu_new_buffer(void *device, int32_t size, int32_t flags) {
    const cpu_device *dev = (const cpu_device *)device;
    // Only lasting buffers of a device that has an arena, with a non-negative size, come from the
    // arena. All other buffers are host buffers aligned to 32; arena pieces are 64-aligned, which
    // also meets that alignment.
    if (!(flags & DEVICE_BUFFER_LASTING) || !dev->arena || size < 0) return host_buffer_new(size, flags, 32);
    auto *buf = (device_buffer *)mem_aligned_alloc(32, sizeof(device_buffer));
    if (!buf) return nullptr;
    // Size 0 still gets a piece, because cpu_arena_alloc raises it to one byte.
    buf->data = cpu_arena_alloc(dev->arena, (size_t)size);
    if (!buf->data) {
        mem_free(buf);
        return nullptr;
    }
    buf->size = (uint32_t)size;
    // The flag routes the buffer back to the arena when it is freed.
    buf->flags = (uint32_t)flags | CPU_BUFFER_IN_ARENA;
    return buf;
}

static void cpu_free_buffer(void *device, device_buffer *buf) {
    // Null buffers, and buffers without the flag, go to host_buffer_free.
    if (!buf || !(buf->flags & CPU_BUFFER_IN_ARENA)) {
        host_buffer_free(buf);
        return;
    }
    // The piece goes back to the arena, which frees its chunk once no piece there is live; then
    // the buffer record itself is freed.
    cpu_arena_give(((const cpu_device *)device)->arena, buf->data);
    mem_free(buf);
}
// A negative size yields null.
static void *cpu_alloc_raw(void *, int32_t size) { return size < 0 ? nullptr : mem_aligned_alloc(32, (size_t)size); }
static void cpu_free_raw(void *, void *p) { mem_free(p); }

// The kind's chunk runner: the chunk as a region of the device's pool.
static qx_status_t cpu_device_run_chunk(void *device, device_chunk_fn fn, void *arg) {
    return cpu_run_chunk((const cpu_device *)device, fn, arg);
}

// The table is built at compile time; any member not set here stays null.
extern constexpr device_ops CPU_DEVICE_OPS = [] {
    device_ops o = {};
    o.copy_to_host = host_copy_to_host;
    o.copy_from_host = host_copy_from_host;
    o.new_buffer = cpu_new_buffer;
    o.free_raw = cpu_free_raw;
    o.free_buffer = cpu_free_buffer;
    o.alloc_raw = cpu_alloc_raw;
    o.free_device_names = cpu_free_device_names;
    o.list_devices = cpu_list_devices;
    o.unmap_host = host_unmap;
    o.map_host = host_map;
    o.destroy_device = cpu_destroy_device;
    o.buffer_size = host_buffer_size;
    o.run_chunk = cpu_device_run_chunk;
    return o;
}();
