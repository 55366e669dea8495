// Metal device: creation, device list, device_ops column, pipelines,
// encoding and command-buffer batching.
#include "backends/metal/metal_device.h"

#include <stdio.h>
#include <string.h>

#include "base/errors.h"
#include "base/memory.h"

namespace {

// The failure paths below push these records; where texts repeat, the codes still tell the cases
// apart, so a missing queue pushes 0x33F while a missing device pushes 0x33E.
const error_record ERR_METAL_NO_DEVICE = {0x33E, "Failed to get device."};
const error_record ERR_METAL_NO_QUEUE = {0x33F, "Failed to get device."};
const error_record ERR_METAL_LIBRARY = {0x340, "Failed to load device specific code."};
const error_record ERR_METAL_FUNCTION = {0x341, "Failed to load device specific code."};
const error_record ERR_METAL_NO_ENCODER = {0x343, "Device state error."};
const error_record ERR_METAL_GROUP_SIZE = {0x344, "Device state error."};
// A command buffer that completed with an error (GPU execution failure).
const error_record ERR_METAL_EXECUTION = {0x345, "Failed to execute gpu kernel."};

// Every device_buffer that this kind's new_buffer returns is a metal_buffer, so the column's
// functions cast back with this to reach the Metal buffer and its length.
metal_buffer *as_metal(device_buffer *buf) { return reinterpret_cast<metal_buffer *>(buf); }

// Makes `current` the last committed command buffer (the one to wait on).
void commit_current(metal_device *dev) {
    // The retain taken in open_command_buffer moves to last_committed, and clearing current makes
    // the next encoder open a fresh command buffer.
    mtl_command_buffer_commit(dev->current);
    // The previous command buffer is released without a wait, so metal_drain waits on the newest
    // one alone.
    if (dev->last_committed) mtl_release(dev->last_committed);
    dev->last_committed = dev->current;
    dev->current = nullptr;
}

// Ends the open encoder and counts it: every fourth encoder commits.
void end_encoder(metal_device *dev, mtl_id *encoder) {
    // Ends the encoder and drops the retain taken when it was opened; clearing the slot makes the
    // next begin call open a new encoder.
    mtl_encoder_end_encoding(*encoder);
    mtl_release(*encoder);
    *encoder = nullptr;
    // `before` is the count before this encoder. Ends 1 to 3 leave the count at 1, 2 and 3; the
    // fourth end sees 3, commits and resets it to 0. The commit in metal_drain does not reset the
    // count, so after a drain the next command buffer commits when this running count reaches
    // four.
    const int32_t before = dev->encoders++;
    if (before >= 3) {
        commit_current(dev);
        dev->encoders = 0;
    }
}

// The command buffer of the next encoder, opened (and retained) when there
// is none; `label` names it after the pipeline that opened it.
void open_command_buffer(metal_device *dev, const char *label) {
    // An open command buffer is reused, so the label names the buffer only after the pipeline
    // whose encoder opened it.
    if (dev->current) return;
    // The queue returns a +0 object, and the begin calls pop an autorelease pool around this call,
    // so the retain keeps the buffer alive until commit_current hands it on.
    dev->current = mtl_retain(mtl_queue_command_buffer(dev->queue));
    if (label) mtl_command_buffer_set_label(dev->current, label);
}

// metal_destroy_device skips nil handles, so this cleans up a device that failed at any step of
// metal_create_device.
qx_status_t device_failed(metal_device *dev, const error_record *record) {
    error_push(record);
    metal_destroy_device(dev);
    return QX_STATUS_RUNTIME_ERROR;
}

}  // namespace

qx_status_t metal_create_device(int32_t index, metal_device **out) {
    if (index != 0) {  // only the system default device can be used
        error_push(&ERR_ARG_INVALID, "device_index");
        return QX_STATUS_INVALID_ARGUMENT;
    }
    // The zeroed allocation starts every handle as nil and the encoder count at 0, which the
    // failure paths through device_failed depend on.
    auto *dev = (metal_device *)mem_calloc(1, sizeof(metal_device));
    if (!dev) {
        error_push(&ERR_OUT_OF_MEMORY);
        return QX_STATUS_OUT_OF_MEMORY;
    }
    dev->device = mtl_create_system_default_device();
    if (!dev->device) return device_failed(dev, &ERR_METAL_NO_DEVICE);
    dev->queue = mtl_device_new_command_queue(dev->device);
    if (!dev->queue) return device_failed(dev, &ERR_METAL_NO_QUEUE);
    dev->library = mtl_device_new_library_with_data(dev->device, metal_library_blob, metal_library_blob_size);
    // A library failure pushes two records: ERR_METAL_LIBRARY first, then the one passed to
    // device_failed.
    if (!dev->library) {
        error_push(&ERR_METAL_LIBRARY);
        return device_failed(dev, &ERR_LIST_DEVICES);  // record 800, no text
    }
    *out = dev;
    return QX_STATUS_SUCCESS;
}

qx_status_t metal_create_gpu_device(int32_t index, void **out) {
    metal_device *dev = nullptr;
    qx_status_t status = metal_create_device(index, &dev);
    // On failure *out is left as the caller had it.
    if (status == QX_STATUS_SUCCESS) *out = dev;
    return status;
}

void metal_destroy_device(void *device) {
    auto *dev = (metal_device *)device;
    if (!dev) return;
    // The handles are released in this order: encoders, then command buffers, then library, queue
    // and device.
    mtl_id held[] = {dev->compute_encoder, dev->blit_encoder, dev->current, dev->last_committed,
                     dev->library,         dev->queue,        dev->device};
    for (mtl_id object : held)
        if (object) mtl_release(object);
    mem_free(dev);
}

qx_status_t metal_list_devices(char ***names, int32_t *count) {
    mtl_id devices = mtl_copy_all_devices();
    // A nil array counts as no devices. The list still gets one slot, so a successful call always
    // returns a non-NULL list that metal_free_device_names can take.
    const uint64_t n = devices ? mtl_array_count(devices) : 0;
    char **list = (char **)mem_alloc(sizeof(char *) * (n ? n : 1));
    if (!list) {
        if (devices) mtl_release(devices);
        error_push(&ERR_OUT_OF_MEMORY);
        return QX_STATUS_OUT_OF_MEMORY;
    }
    for (uint64_t i = 0; i < n; i++) {
        const char *name = mtl_device_name(mtl_array_object_at(devices, i));
        if (!name) name = "";
        // This first call only measures. Device 0 named "X" gives "gpu:0 - X", length 9, so 10
        // bytes are allocated, leaving room for the terminator.
        const int length = snprintf(nullptr, 0, "gpu:%d - %s", (int)i, name);
        list[i] = length >= 0 ? (char *)mem_alloc((size_t)length + 1) : nullptr;
        if (!list[i]) {
            // Only the i names built so far are freed. This path runs only when n > 0, so
            // `devices` is not nil here.
            metal_free_device_names(list, (int32_t)i);
            mtl_release(devices);
            error_push(&ERR_OUT_OF_MEMORY);
            return QX_STATUS_OUT_OF_MEMORY;
        }
        snprintf(list[i], (size_t)length + 1, "gpu:%d - %s", (int)i, name);
    }
    if (devices) mtl_release(devices);
    *names = list;
    *count = (int32_t)n;
    return QX_STATUS_SUCCESS;
}

void metal_free_device_names(char **names, int32_t count) {
    if (!names) return;
    for (int32_t i = 0; i < count; i++) mem_free(names[i]);
    mem_free(names);
}

qx_status_t metal_drain(metal_device *dev) {
    // Work still being encoded is committed first, so the wait below covers it too. If nothing was
    // ever committed there is nothing to wait on.
    if (dev->current) commit_current(dev);
    if (!dev->last_committed) return QX_STATUS_SUCCESS;
    mtl_command_buffer_wait_until_completed(dev->last_committed);
    // The outcome of the command buffer waited on is checked; earlier ones
    // were released at commit without a wait.
    const int64_t status = mtl_command_buffer_status(dev->last_committed);
    // The command buffer is released and cleared whatever its status, so a later drain returns
    // success at once and an execution error is reported one time only.
    mtl_release(dev->last_committed);
    dev->last_committed = nullptr;
    if (status == MTL_COMMAND_BUFFER_ERROR) {
        error_push(&ERR_METAL_EXECUTION);
        return QX_STATUS_RUNTIME_ERROR;
    }
    return QX_STATUS_SUCCESS;
}

// device_ops column 4.

static void *metal_alloc_raw(void *, int32_t size) { return size < 0 ? nullptr : mem_alloc((size_t)size); }
static void metal_free_raw(void *, void *memory) { mem_free(memory); }

static device_buffer *metal_new_buffer(void *device, int32_t length, int32_t flags) {
    auto *dev = (metal_device *)device;
    // A negative length returns NULL without pushing a record; a zero length still asks Metal for
    // a buffer.
    if (length < 0) return nullptr;
    auto *buf = (metal_buffer *)mem_alloc(sizeof(metal_buffer));
    if (!buf) return nullptr;
    // Options 0 is Metal's shared storage mode, which lets the host reach the contents directly
    // through mtl_buffer_contents.
    buf->buffer = mtl_device_new_buffer(dev->device, (uint64_t)length, 0);
    if (!buf->buffer) {
        mem_free(buf);
        return nullptr;
    }
    buf->length = length;
    buf->flags = flags;
    return reinterpret_cast<device_buffer *>(buf);
}

static void metal_free_buffer(void *, device_buffer *buffer) {
    metal_buffer *buf = as_metal(buffer);
    // A NULL buffer frees nothing.
    if (!buf) return;
    mtl_release(buf->buffer);
    mem_free(buf);
}

static qx_status_t metal_copy_from_host(void *device, device_buffer *buffer, const void *src, int32_t offset,
                                        int32_t length) {
    // Drains before writing, so the host does not overwrite data that a queued kernel has yet to
    // read. A length of zero or below copies nothing but still drains.
    qx_status_t status = metal_drain((metal_device *)device);
    if (status != QX_STATUS_SUCCESS) return status;
    if (length > 0) memcpy((char *)mtl_buffer_contents(as_metal(buffer)->buffer) + offset, src, (size_t)length);
    return QX_STATUS_SUCCESS;
}

static qx_status_t metal_copy_to_host(void *device, device_buffer *buffer, void *dst, int32_t offset,
                                      int32_t length) {
    // Drains before reading, so the bytes read include every write of the kernels queued so far.
    qx_status_t status = metal_drain((metal_device *)device);
    if (status != QX_STATUS_SUCCESS) return status;
    if (length > 0) memcpy(dst, (const char *)mtl_buffer_contents(as_metal(buffer)->buffer) + offset, (size_t)length);
    return QX_STATUS_SUCCESS;
}

// A failed drain (pending work ended in error) maps nothing: callers treat
// NULL as a failed step.
static void *metal_map_host(void *device, device_buffer *buffer, bool) {
    if (metal_drain((metal_device *)device) != QX_STATUS_SUCCESS) return nullptr;
    return mtl_buffer_contents(as_metal(buffer)->buffer);
}

// Shared storage is read and written in place, so there is nothing to undo.
static void metal_unmap_host(void *, device_buffer *, bool) {}

// Reports the length requested at creation.
static int32_t metal_buffer_size(void *, device_buffer *buffer) { return as_metal(buffer)->length; }

// The device list sits in the column too, so the common device listing
// reaches it like every other kind's.
extern constexpr device_ops METAL_DEVICE_OPS = [] {
    // Starting from {} leaves every entry not set below as null.
    device_ops o = {};
    o.copy_to_host = metal_copy_to_host;
    o.copy_from_host = metal_copy_from_host;
    o.new_buffer = metal_new_buffer;
    o.free_raw = metal_free_raw;
    o.free_buffer = metal_free_buffer;
    o.alloc_raw = metal_alloc_raw;
    o.free_device_names = metal_free_device_names;
    o.list_devices = metal_list_devices;
    o.unmap_host = metal_unmap_host;
    o.map_host = metal_map_host;
    o.destroy_device = metal_destroy_device;
    o.buffer_size = metal_buffer_size;
    return o;
}();

// Pipelines.

qx_status_t metal_create_pipeline(metal_device *dev, const char *function_name, metal_pipeline **out) {
    // A failed allocation of the record or of the name copy takes the same out-of-memory path.
    auto *p = (metal_pipeline *)mem_calloc(1, sizeof(metal_pipeline));
    char *name = p ? mem_strdup(function_name) : nullptr;
    if (!name) {
        mem_free(p);
        error_push(&ERR_OUT_OF_MEMORY);
        return QX_STATUS_OUT_OF_MEMORY;
    }
    p->name = name;
    // Popping the pool releases any autoreleased temporaries of the two calls; the function and
    // pipeline state are +1 results and stay owned by the record.
    void *pool = mtl_autorelease_pool_push();
    p->function = mtl_library_new_function(dev->library, name);
    if (p->function) p->state = mtl_device_new_compute_pipeline(dev->device, p->function);
    mtl_autorelease_pool_pop(pool);
    // Either failure frees the record through metal_free_pipeline, which skips nil handles.
    if (!p->function || !p->state) {
        metal_free_pipeline(dev, p);
        error_push(&ERR_METAL_FUNCTION);
        return QX_STATUS_RUNTIME_ERROR;
    }
    *out = p;
    return QX_STATUS_SUCCESS;
}

void metal_free_pipeline(metal_device *, metal_pipeline *pipeline) {
    if (!pipeline) return;
    // The pipeline state goes before the function it was built from.
    if (pipeline->state) mtl_release(pipeline->state);
    if (pipeline->function) mtl_release(pipeline->function);
    mem_free(pipeline->name);
    mem_free(pipeline);
}

// Encoding.

void metal_begin_compute(metal_device *dev, metal_pipeline *pipeline) {
    void *pool = mtl_autorelease_pool_push();
    open_command_buffer(dev, pipeline->name);
    // An open compute encoder is reused and only its pipeline changes; the retain keeps a new
    // encoder alive past the pool pop below.
    if (!dev->compute_encoder) dev->compute_encoder = mtl_retain(mtl_command_buffer_compute_encoder(dev->current));
    mtl_compute_set_pipeline(dev->compute_encoder, pipeline->state);
    mtl_autorelease_pool_pop(pool);
}

void metal_set_buffer(metal_device *dev, metal_buffer *buffer, int32_t offset, int32_t index) {
    // The offset is widened through uint32_t, so it is zero-extended rather than sign-extended.
    mtl_compute_set_buffer(dev->compute_encoder, buffer->buffer, (uint64_t)(uint32_t)offset, (uint64_t)index);
}

void metal_set_bytes(metal_device *dev, const void *bytes, int32_t length, int32_t index) {
    mtl_compute_set_bytes(dev->compute_encoder, bytes, (uint64_t)length, (uint64_t)index);
}

void metal_set_threadgroup_memory(metal_device *dev, int32_t length, int32_t index) {
    mtl_compute_set_threadgroup_memory(dev->compute_encoder, (uint64_t)length, (uint64_t)index);
}

uint32_t metal_thread_execution_width(metal_device *, metal_pipeline *pipeline) {
    return (uint32_t)mtl_pipeline_thread_execution_width(pipeline->state);
}

uint32_t metal_max_threads_per_threadgroup(metal_device *, metal_pipeline *pipeline) {
    return (uint32_t)mtl_pipeline_max_total_threads_per_threadgroup(pipeline->state);
}

static qx_status_t no_encoder() {
    error_push(&ERR_METAL_NO_ENCODER);
    return QX_STATUS_RUNTIME_ERROR;
}

// An empty grid makes no dispatch (a zero-sized threadgroup is invalid and
// the operators write nothing for it); the encoder is still ended and counted.
qx_status_t metal_dispatch_threads(metal_device *dev, metal_pipeline *pipeline, uint32_t x, uint32_t y, uint32_t z) {
    // Needs a metal_begin_compute since the last dispatch; without one the call pushes 0x343 and
    // ends nothing.
    if (!dev->current || !dev->compute_encoder) return no_encoder();
    if (x && y && z) {
        // The group is one execution width across and as many rows as the pipeline's limit allows,
        // capped at y. With width 32, a limit of 1024 and y = 5, the group is 32 x 5.
        const uint64_t w = mtl_pipeline_thread_execution_width(pipeline->state);
        const uint64_t rows = mtl_pipeline_max_total_threads_per_threadgroup(pipeline->state) / w;
        const uint64_t h = rows < y ? rows : y;
        mtl_compute_dispatch_threads(dev->compute_encoder, mtl_size{x, y, z}, mtl_size{w, h, 1});
    }
    end_encoder(dev, &dev->compute_encoder);
    return QX_STATUS_SUCCESS;
}

// Too many threads per group fails with 0x344; the encoder is ended all the
// same, so the next encoder of the command buffer can open.
qx_status_t metal_dispatch_threadgroups(metal_device *dev, metal_pipeline *pipeline, uint32_t tx, uint32_t ty,
                                        uint32_t tz, uint32_t gx, uint32_t gy, uint32_t gz) {
    if (!dev->current || !dev->compute_encoder) return no_encoder();
    // The product is taken in 64 bits, so 1024 x 1024 x 1024 does not wrap before the comparison.
    const uint64_t threads = (uint64_t)tx * ty * tz;
    qx_status_t status = QX_STATUS_SUCCESS;
    // A zero thread count passes this check and is then skipped below with no dispatch.
    if (mtl_pipeline_max_total_threads_per_threadgroup(pipeline->state) < threads) {
        error_push(&ERR_METAL_GROUP_SIZE);
        status = QX_STATUS_RUNTIME_ERROR;
    } else if (threads && gx && gy && gz) {
        mtl_compute_dispatch_threadgroups(dev->compute_encoder, mtl_size{gx, gy, gz}, mtl_size{tx, ty, tz});
    }
    end_encoder(dev, &dev->compute_encoder);
    return status;
}

void metal_begin_blit(metal_device *dev) {
    void *pool = mtl_autorelease_pool_push();
    open_command_buffer(dev, nullptr);
    // The blit encoder follows the same rules as the compute encoder: an open one is reused, and a
    // new one is retained past the pool pop.
    if (!dev->blit_encoder) dev->blit_encoder = mtl_retain(mtl_command_buffer_blit_encoder(dev->current));
    mtl_autorelease_pool_pop(pool);
}

mtl_id metal_blit_encoder(metal_device *dev) { return dev->blit_encoder; }

qx_status_t metal_end_blit(metal_device *dev) {
    // The same rule as for dispatch: ending needs an open command buffer and an open blit encoder.
    if (!dev->current || !dev->blit_encoder) return no_encoder();
    end_encoder(dev, &dev->blit_encoder);
    return QX_STATUS_SUCCESS;
}
