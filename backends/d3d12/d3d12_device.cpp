// Direct3D 12 device kind: adapter scan, device list, device creation and
// destruction, the shader bytecode table it reads, buffers, the recording of
// dispatches and the fence waits.
#include "backends/d3d12/d3d12_device.h"

#include <stdio.h>
#include <string.h>

#include "backends/d3d12/shaders/d3d12_shaders.h"
#include "base/errors.h"
#include "base/memory.h"

namespace {

// The bytecode table the kind reads: the build's own, or a test's.
const d3d12_shader_code *g_shaders = D3D12_SHADERS;

// Every Direct3D 12 and DXGI call goes through the table that d3d12_api_get returns, so a build
// that links the test implementation changes all of them without touching this file.
const d3d12_api *api() { return d3d12_api_get(); }

// Pushes the communication error record and converts the HRESULT, but does not mark the device
// lost; callers that hold a device use device_failure instead.
qx_status_t communicate_failure(d3d12_hresult hr) {
    error_push(&ERR_D3D12_COMMUNICATE);
    return hresult_to_status(hr);
}

// A device removed, hung or reset (status 6) stays so: the call that hears
// of it reports its own failure, every later one the lost record.
qx_status_t lose_if_removed(d3d12_device *dev, qx_status_t status) {
    if (status == QX_STATUS_INVALID_STATE) dev->lost = status;
    return status;
}

// Same as communicate_failure, except that a removed, hung or reset HRESULT (which
// hresult_to_status maps to QX_STATUS_INVALID_STATE) also sets dev->lost.
qx_status_t device_failure(d3d12_device *dev, d3d12_hresult hr) {
    return lose_if_removed(dev, communicate_failure(hr));
}

// Callers reach this only after seeing dev->lost non-zero, so it returns that saved failure
// status, never success.
qx_status_t lost_failure(const d3d12_device *dev) {
    error_push(&ERR_D3D12_LOST);
    return dev->lost;
}

// Skips null, so objects that were only partly built (slots never filled, entries whose handles
// were moved out) can be released field by field.
void release(void *object) {
    if (object) api()->release(object);
}

// A system that cannot make a DXGI factory at all (its libraries missing, or
// DXGI unsupported, as without a display) simply has no adapter of this kind.
bool no_dxgi(d3d12_hresult hr) { return hr == D3D12_HR_NOT_FOUND || hr == D3D12_HR_UNSUPPORTED; }

// Every device_buffer of this kind comes from d3d12_new_buffer, which allocates a d3d12_buffer, so
// this cast recovers that record.
d3d12_buffer *as_buffer(device_buffer *b) { return reinterpret_cast<d3d12_buffer *>(b); }

// Accepts null; a field set to nullptr after its handle was moved out (as d3d12_create_device
// does) is skipped by release.
void release_entry(d3d12_adapter *entry) {
    if (!entry) return;
    release(entry->device);
    release(entry->adapter);
    mem_free(entry);
}

void release_entries(d3d12_adapter **entries, int32_t count) {
    for (int32_t i = 0; i < count; i++) release_entry(entries[i]);
}

// Adapters the factory reports: EnumAdapters1 with 0, 1, ... until it fails.
int32_t count_adapters(d3d12_factory_h *factory) {
    // Each adapter is released as soon as it is counted, and d3d12_list_adapters enumerates the
    // adapters again. If indices 0 and 1 succeed and 2 fails, the count is 2. Any failing HRESULT
    // ends the count, not only the past-the-end one.
    int32_t n = 0;
    for (;;) {
        d3d12_adapter_h *adapter = nullptr;
        if (api()->enum_adapter(factory, (uint32_t)n, &adapter) != D3D12_HR_OK) return n;
        release(adapter);
        n++;
    }
}

// Compares one UTF-16 unit with one ASCII byte at a time. A wide string shorter than the prefix
// fails at its 0 unit, because no prefix byte is 0.
bool starts_with(const uint16_t *wide, const char *ascii) {
    for (; *ascii; ascii++, wide++)
        if (*wide != (uint16_t)(unsigned char)*ascii) return false;
    return true;
}

// UTF-16 to UTF-8; a lone surrogate becomes U+FFFD. `out` holds 4 bytes per
// unit plus the terminator.
void utf16_to_utf8(const uint16_t *in, char *out) {
    // Stops at the terminator or after 128 units, whichever comes first. A surrogate pair gives 4
    // bytes for 2 units and every other unit gives at most 3, so 4 bytes per unit plus 1 bounds
    // the output.
    for (size_t i = 0; i < D3D12_DESCRIPTION_CHARS && in[i]; i++) {
        uint32_t c = in[i];
        // For example, 0xD83D followed by 0xDE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600,
        // which the last branch then writes as four bytes.
        if (c >= 0xD800 && c < 0xDC00 && i + 1 < D3D12_DESCRIPTION_CHARS && in[i + 1] >= 0xDC00 &&
            in[i + 1] < 0xE000) {
            c = 0x10000 + ((c - 0xD800) << 10) + (in[i + 1] - 0xDC00u);
            // Steps past the low surrogate that was just combined into c.
            i++;
        } else if (c >= 0xD800 && c < 0xE000) {
            // Reached for a high surrogate with no low one after it, and for a low surrogate on
            // its own.
            c = 0xFFFD;
        }
        // For example, c = 0xE9 is below 0x800, so it is written as 0xC0 | 3 = 0xC3 followed by
        // 0x80 | 0x29 = 0xA9.
        if (c < 0x80) {
            *out++ = (char)c;
        } else if (c < 0x800) {
            *out++ = (char)(0xC0 | (c >> 6));
            *out++ = (char)(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            *out++ = (char)(0xE0 | (c >> 12));
            *out++ = (char)(0x80 | ((c >> 6) & 0x3F));
            *out++ = (char)(0x80 | (c & 0x3F));
        } else {
            *out++ = (char)(0xF0 | (c >> 18));
            *out++ = (char)(0x80 | ((c >> 12) & 0x3F));
            *out++ = (char)(0x80 | ((c >> 6) & 0x3F));
            *out++ = (char)(0x80 | (c & 0x3F));
        }
    }
    *out = 0;
}

// Submits what is pending, waits, and on success resets the allocator. A
// failed wait or reset loses the device: the work in the slots may still be
// running, so the slots cannot be recorded again nor the buffers read.
qx_status_t drain(d3d12_device *dev) {
    // A lost device submits nothing and waits for nothing; the saved failure is reported again.
    if (dev->lost) return lost_failure(dev);
    if (dev->pending_count > 0) {
        // The lists are submitted before d3d12_wait_fence queues its fence signal, so that signal
        // comes after them and the wait covers their work.
        api()->queue_execute(dev->queue, dev->pending, (uint32_t)dev->pending_count);
        dev->pending_count = 0;
    }
    qx_status_t status = d3d12_wait_fence(dev);
    // The allocator is reset only after a successful wait and only when slots were recorded since
    // the last reset. Resetting it frees the memory of every list, so slots_used goes back to 0
    // and the next dispatch reuses slot 0 through list_reset.
    if (status == QX_STATUS_SUCCESS && dev->slots_used > 0) {
        d3d12_hresult hr = api()->allocator_reset(dev->allocator);
        if (hr != D3D12_HR_OK) {
            status = communicate_failure(hr);
        } else {
            dev->slots_used = 0;
        }
    }
    if (status == QX_STATUS_SUCCESS) return status;
    // Never 3: from a kernel entry that would hand the operator to the
    // generic road, whose mappings of a lost device have no memory.
    dev->lost = status == QX_STATUS_INVALID_ARGUMENT ? QX_STATUS_RUNTIME_ERROR : status;
    // This call and every later one return the same recorded status.
    return dev->lost;
}

// Slot functions of column 2.

qx_status_t d3d12_copy_to_host(void *device, device_buffer *buffer, void *dst, int32_t offset, int32_t length) {
    // Reads always drain the whole queue first, whatever the buffer's gpu_pending flag says,
    // because any recorded dispatch may write this buffer. A lost device fails here through drain.
    d3d12_device *dev = (d3d12_device *)device;
    d3d12_buffer *buf = as_buffer(buffer);
    qx_status_t status = d3d12_flush(dev);
    if (status != QX_STATUS_SUCCESS) return status;
    void *p = nullptr;
    d3d12_hresult hr = api()->map(buf->resource, &p);
    // Only a removed, hung or reset HRESULT marks the device lost. No error record is pushed on
    // this path.
    if (hr != D3D12_HR_OK) return lose_if_removed(dev, hresult_to_status(hr));
    if (!p) return QX_STATUS_RUNTIME_ERROR;
    // offset and length are byte positions in the mapped buffer and are not checked against
    // buf->size, so callers keep offset + length within it. A length of 0 or less still maps and
    // unmaps the buffer.
    if (length > 0) memcpy(dst, (const char *)p + offset, (size_t)length);
    api()->unmap(buf->resource);
    return QX_STATUS_SUCCESS;
}

qx_status_t d3d12_copy_from_host(void *device, device_buffer *buffer, const void *src, int32_t offset,
                                 int32_t length) {
    d3d12_device *dev = (d3d12_device *)device;
    d3d12_buffer *buf = as_buffer(buffer);
    if (dev->lost) return lost_failure(dev);
    // Unlike a read, a write waits only when the buffer was bound to a recorded dispatch. Buffers
    // the GPU was never given are written without draining.
    if (buf->gpu_pending) {
        qx_status_t status = d3d12_flush(dev);
        if (status != QX_STATUS_SUCCESS) return status;
    }
    void *p = nullptr;
    d3d12_hresult hr = api()->map(buf->resource, &p);
    if (hr != D3D12_HR_OK) return lose_if_removed(dev, hresult_to_status(hr));
    if (!p) return QX_STATUS_RUNTIME_ERROR;
    if (length > 0) memcpy((char *)p + offset, src, (size_t)length);
    api()->unmap(buf->resource);
    return QX_STATUS_SUCCESS;
}

// These are host allocations through mem_alloc, not device buffers. A negative size gives null
// without allocating.
void d3d12_free_raw(void *, void *p) { mem_free(p); }
void *d3d12_alloc_raw(void *, int32_t size) { return size < 0 ? nullptr : mem_alloc((size_t)size); }

void d3d12_free_device_names(char **names, int32_t count) {
    if (!names) return;
    for (int32_t i = 0; i < count; i++) mem_free(names[i]);
    mem_free(names);
}

// Each name is "gpu:<i> - <description>". Here i is the position among the adapters
// d3d12_list_adapters keeps, which is the same index d3d12_create_device checks against its own
// kept count.
qx_status_t d3d12_list_devices(char ***names_out, int32_t *count_out) {
    *names_out = nullptr;
    *count_out = 0;
    d3d12_factory_h *factory = nullptr;
    d3d12_hresult hr = api()->create_factory(&factory);
    // A system without DXGI reports success with zero devices rather than an error.
    if (no_dxgi(hr)) return QX_STATUS_SUCCESS;
    if (hr != D3D12_HR_OK) return communicate_failure(hr);
    const int32_t adapters = count_adapters(factory);
    if (adapters == 0) {
        release(factory);
        return QX_STATUS_SUCCESS;
    }
    // The array is sized for every enumerated adapter, but only the first `kept` entries are
    // filled, and kept is never more than adapters.
    char **names = (char **)mem_calloc((size_t)adapters, sizeof(char *));
    if (!names) {
        release(factory);
        error_push(&ERR_OUT_OF_MEMORY);
        return QX_STATUS_OUT_OF_MEMORY;
    }
    int32_t kept = 0;
    d3d12_adapter **entries = nullptr;
    // The listing creates a device on every adapter to test it. The factory can be released right
    // after, because each entry holds its own adapter and device handles.
    qx_status_t status = d3d12_list_adapters(factory, adapters, &kept, &entries);
    release(factory);
    if (status != QX_STATUS_SUCCESS) {
        mem_free(names);
        return status;
    }
    for (int32_t i = 0; i < kept && status == QX_STATUS_SUCCESS; i++) {
        char description[4 * D3D12_DESCRIPTION_CHARS + 1];
        utf16_to_utf8(entries[i]->description, description);
        // The first snprintf only measures the text without its terminator; the second writes into
        // length + 1 bytes.
        const int length = snprintf(nullptr, 0, "gpu:%d - %s", (int)i, description);
        names[i] = length < 0 ? nullptr : (char *)mem_alloc((size_t)length + 1);
        if (!names[i]) {
            error_push(&ERR_OUT_OF_MEMORY);
            status = QX_STATUS_OUT_OF_MEMORY;
            break;
        }
        snprintf(names[i], (size_t)length + 1, "gpu:%d - %s", (int)i, description);
    }
    // The devices created while testing the adapters are not kept by a listing; only the names are
    // returned.
    release_entries(entries, kept);
    mem_free(entries);
    if (status != QX_STATUS_SUCCESS) {
        d3d12_free_device_names(names, kept);
        return status;
    }
    *names_out = names;
    *count_out = kept;
    return QX_STATUS_SUCCESS;
}

// The slot signatures are the common ones of device_ops: a call through the
// table must match the function's own type.
void d3d12_unmap_host(void *, device_buffer *buffer, bool) { api()->unmap(as_buffer(buffer)->resource); }

void *d3d12_map_host(void *device, device_buffer *buffer, bool) {
    d3d12_device *dev = (d3d12_device *)device;
    // Nothing recorded since the last wait that completed: the GPU is done
    // with every buffer, so a generic operator's mappings after the wait of
    // op_generic_d3d12 (which can report a failure) need none of their own.
    const bool idle = !dev->lost && dev->pending_count == 0 && dev->slots_used == 0;
    // When anything is recorded or pending, or the device is lost, the buffer is mapped only after
    // a full drain. A failed drain (including a lost device) returns null, and the drain has
    // already pushed its record.
    if (!idle && drain(dev) != QX_STATUS_SUCCESS) return nullptr;
    void *p = nullptr;
    const d3d12_hresult hr = api()->map(as_buffer(buffer)->resource, &p);
    if (hr != D3D12_HR_OK) {
        (void)lose_if_removed(dev, hresult_to_status(hr));
        return nullptr;
    }
    return p;
}

void d3d12_destroy_device(void *device) {
    d3d12_device *dev = (d3d12_device *)device;
    if (!dev) return;
    // ready is set only at the end of d3d12_create_device, so a device that failed halfway is torn
    // down without submitting or waiting.
    if (dev->ready && !dev->lost) (void)d3d12_flush(dev);
    // Each slot's list is released before the allocator it was created on. Slots never used hold
    // nulls, which release skips.
    for (d3d12_dispatch_slot &slot : dev->slots) {
        release(slot.heap);
        release(slot.constants);
        release(slot.list);
    }
    release(dev->allocator);
    release(dev->fence);
    if (dev->event) api()->close_event(dev->event);
    release(dev->queue);
    release(dev->device);
    release(dev->adapter);
    release(dev->factory);
    mem_free(dev);
}

// The byte size given to d3d12_new_buffer.
int32_t d3d12_buffer_size(void *, device_buffer *buffer) { return as_buffer(buffer)->size; }

}  // namespace

// A linear search over D3D12_SHADER_COUNT entries. strcmp reads every name it passes, so a test
// table needs that many entries, each with a name.
const d3d12_shader_code *d3d12_kind_shader(const char *name) {
    for (int i = 0; i < D3D12_SHADER_COUNT; i++)
        if (strcmp(g_shaders[i].name, name) == 0) return &g_shaders[i];
    return nullptr;
}

// Looks up each name of the build's table in the table currently read. A name that is missing
// there, or has null code or zero length, makes this false, and d3d12_create_device then fails
// with the no-bytecode record.
bool d3d12_shaders_present(void) {
    for (const d3d12_shader_code &shader : D3D12_SHADERS) {
        const d3d12_shader_code *code = d3d12_kind_shader(shader.name);
        if (!code || !code->code || code->length == 0) return false;
    }
    return true;
}

// Passing null puts the build's table back.
void d3d12_use_shaders_for_test(const d3d12_shader_code *table) { g_shaders = table ? table : D3D12_SHADERS; }

// Maps the constants named in d3d12_api.h: D3D12_HR_OUTOFMEMORY, D3D12_HR_INVALIDARG, and device
// removed, hung or reset, which become QX_STATUS_INVALID_STATE, the status treated as loss. Every
// other value, D3D12_HR_OK included, gives QX_STATUS_RUNTIME_ERROR.
qx_status_t hresult_to_status(d3d12_hresult hr) {
    switch ((uint32_t)hr) {
    case 0x8007000Eu: return QX_STATUS_OUT_OF_MEMORY;
    case 0x80070057u: return QX_STATUS_INVALID_ARGUMENT;
    case 0x887A0005u:
    case 0x887A0006u:
    case 0x887A0007u: return QX_STATUS_INVALID_STATE;
    default: return QX_STATUS_RUNTIME_ERROR;
    }
}

device_buffer *d3d12_new_buffer(void *device, int32_t size, int32_t flags) {
    d3d12_device *dev = (d3d12_device *)device;
    if (dev->lost) {
        (void)lost_failure(dev);
        return nullptr;
    }
    d3d12_buffer *buf = (d3d12_buffer *)mem_calloc(1, sizeof(d3d12_buffer));
    if (!buf) {
        error_push(&ERR_OUT_OF_MEMORY);
        return nullptr;
    }
    d3d12_resource_h *resource = nullptr;
    // A negative size is rejected as D3D12_HR_INVALIDARG without calling the API.
    d3d12_hresult hr = size < 0 ? D3D12_HR_INVALIDARG : api()->create_buffer(dev->device, (uint64_t)size, &resource);
    // A null resource with D3D12_HR_OK also fails; hresult_to_status then yields
    // QX_STATUS_RUNTIME_ERROR.
    if (hr != D3D12_HR_OK || !resource) {
        (void)lose_if_removed(dev, hresult_to_status(hr));
        // On a device that is not lost, recorded work is drained before the allocation error is
        // reported. A drain that fails marks the device lost and pushes its own record.
        if (!dev->lost) (void)d3d12_flush(dev);
        mem_free(buf);
        error_push(&ERR_D3D12_ALLOC);
        return nullptr;
    }
    buf->resource = resource;
    buf->size = size;
    buf->flags = flags;
    // A new buffer has not been bound to any dispatch, so d3d12_copy_from_host can write it
    // without draining.
    buf->gpu_pending = 0;
    return reinterpret_cast<device_buffer *>(buf);
}

void d3d12_free_buffer(void *device, device_buffer *buffer) {
    if (!buffer) return;
    d3d12_device *dev = (d3d12_device *)device;
    // Freeing any buffer waits for all recorded work, not only the work that used this buffer,
    // before its resource is released.
    if (!dev->lost) (void)drain(dev);  // a failed drain has pushed its record
    d3d12_buffer *buf = as_buffer(buffer);
    release(buf->resource);
    mem_free(buf);
}

qx_status_t d3d12_wait_fence(d3d12_device *dev) {
    // The value is signalled after every list submitted so far, and the event is armed for that
    // same value before the wait, which is bounded by D3D12_WAIT_MS.
    const uint64_t value = dev->next_fence_value;
    d3d12_hresult hr = api()->queue_signal(dev->queue, dev->fence, value);
    if (hr != D3D12_HR_OK) return device_failure(dev, hr);
    hr = api()->fence_set_event(dev->fence, value, dev->event);
    if (hr != D3D12_HR_OK) return device_failure(dev, hr);
    const d3d12_wait_result waited = api()->wait_event(dev->event, D3D12_WAIT_MS);
    // The value advances whether or not the wait succeeds, so each wait signals a value not used
    // before. After D3D12_FENCE_LAST the next value is 1; the fence was created at 0.
    dev->next_fence_value = value >= D3D12_FENCE_LAST ? 1 : value + 1;
    if (waited == D3D12_WAIT_DONE) return QX_STATUS_SUCCESS;
    // The GPU did not reach the fence within the bound (or the wait failed):
    // report it as a hung device rather than block for ever.
    error_push(&ERR_D3D12_COMMUNICATE);
    // A timeout is mapped through D3D12_HR_DEVICE_HUNG to QX_STATUS_INVALID_STATE, while a failed
    // wait gives QX_STATUS_RUNTIME_ERROR. drain records either one as the lost status.
    return waited == D3D12_WAIT_TIMEOUT ? hresult_to_status(D3D12_HR_DEVICE_HUNG) : QX_STATUS_RUNTIME_ERROR;
}

qx_status_t d3d12_flush(d3d12_device *dev) { return drain(dev); }

qx_status_t d3d12_list_adapters(d3d12_factory_h *factory, int32_t adapter_count, int32_t *kept_count,
                                d3d12_adapter ***entries_out) {
    *kept_count = 0;
    *entries_out = nullptr;
    d3d12_adapter **entries =
        (d3d12_adapter **)mem_calloc(adapter_count > 0 ? (size_t)adapter_count : 1, sizeof(d3d12_adapter *));
    if (!entries) {
        error_push(&ERR_OUT_OF_MEMORY);
        return QX_STATUS_OUT_OF_MEMORY;
    }
    int32_t kept = 0;
    for (int32_t i = 0; i < adapter_count; i++) {
        d3d12_adapter *entry = (d3d12_adapter *)mem_calloc(1, sizeof(d3d12_adapter));
        if (!entry) {
            error_push(&ERR_OUT_OF_MEMORY);
            release_entries(entries, kept);
            mem_free(entries);
            return QX_STATUS_OUT_OF_MEMORY;
        }
        // A failed enumeration here, unlike a failed device creation, goes to the error path below
        // and fails the whole listing.
        d3d12_hresult hr = api()->enum_adapter(factory, (uint32_t)i, &entry->adapter);
        if (hr == D3D12_HR_OK) {
            hr = api()->create_device(entry->adapter, &entry->device);
            if (hr != D3D12_HR_OK) {
                // No Direct3D 12 at feature level 12_0 on this adapter: it is
                // not a candidate, the others still are.
                release_entry(entry);
                continue;
            }
        }
        if (hr == D3D12_HR_OK) hr = api()->adapter_description(entry->adapter, entry->description);
        if (hr == D3D12_HR_OK) hr = api()->architecture_uma(entry->device, &entry->uma);
        if (hr != D3D12_HR_OK) {
            release_entry(entry);
            release_entries(entries, kept);
            mem_free(entries);
            return communicate_failure(hr);
        }
        // Forces a terminator into the last unit, so starts_with and utf16_to_utf8 stop inside the
        // array.
        entry->description[D3D12_DESCRIPTION_CHARS - 1] = 0;
        // Only adapters whose description begins with one of the two prefixes and that report
        // unified memory are kept; d3d12_dispatch relies on buffers that both sides reach.
        const bool vendor = starts_with(entry->description, "Intel") || starts_with(entry->description, "AMD");
        if (vendor && entry->uma) {
            entries[kept++] = entry;
        } else {
            release_entry(entry);
        }
    }
    *kept_count = kept;
    *entries_out = entries;
    return QX_STATUS_SUCCESS;
}

// adapter_index is checked twice: first against every enumerated adapter, then against the kept
// ones that it actually indexes.
qx_status_t d3d12_create_device(int32_t adapter_index, d3d12_device **out) {
    *out = nullptr;
    d3d12_device *dev = (d3d12_device *)mem_calloc(1, sizeof(d3d12_device));
    if (!dev) {
        error_push(&ERR_OUT_OF_MEMORY);
        return QX_STATUS_OUT_OF_MEMORY;
    }
    dev->adapter_index = adapter_index;
    qx_status_t status = QX_STATUS_SUCCESS;
    d3d12_hresult hr = api()->create_factory(&dev->factory);
    // Without DXGI there are no adapters, so any index is invalid.
    if (no_dxgi(hr)) {
        error_push(&ERR_ARG_INVALID, "device_index");
        status = QX_STATUS_INVALID_ARGUMENT;
    } else if (hr != D3D12_HR_OK) {
        status = communicate_failure(hr);
    } else {
        const int32_t adapters = count_adapters(dev->factory);
        if (adapter_index < 0 || adapter_index >= adapters) {
            error_push(&ERR_ARG_INVALID, "device_index");
            status = QX_STATUS_INVALID_ARGUMENT;
        } else {
            int32_t kept = 0;
            d3d12_adapter **entries = nullptr;
            status = d3d12_list_adapters(dev->factory, adapters, &kept, &entries);
            if (status == QX_STATUS_SUCCESS) {
                if (adapter_index >= kept) {
                    error_push(&ERR_ARG_INVALID, "device_index");
                    status = QX_STATUS_INVALID_ARGUMENT;
                } else if (!d3d12_shaders_present()) {
                    // Said once, here, rather than by every operator's init.
                    error_push(&ERR_D3D12_NO_BYTECODE);
                    status = QX_STATUS_RUNTIME_ERROR;
                } else {
                    // The two handles move into dev and are cleared in the entry, so
                    // release_entries below leaves them alone, while every other entry is
                    // released.
                    dev->adapter = entries[adapter_index]->adapter;
                    dev->device = entries[adapter_index]->device;
                    entries[adapter_index]->adapter = nullptr;
                    entries[adapter_index]->device = nullptr;
                }
                release_entries(entries, kept);
                mem_free(entries);
            }
        }
    }
    if (status == QX_STATUS_SUCCESS) {
        // The queue, allocator and fence are made in this order, and the first failure stops the
        // rest. A null event gives a runtime error.
        hr = api()->create_queue(dev->device, &dev->queue);
        if (hr == D3D12_HR_OK) hr = api()->create_allocator(dev->device, &dev->allocator);
        if (hr == D3D12_HR_OK) hr = api()->create_fence(dev->device, 0, &dev->fence);
        if (hr != D3D12_HR_OK) {
            status = communicate_failure(hr);
        } else {
            dev->event = api()->create_event();
            if (!dev->event) {
                error_push(&ERR_D3D12_COMMUNICATE);
                status = QX_STATUS_RUNTIME_ERROR;
            }
        }
    }
    if (status != QX_STATUS_SUCCESS) {
        // ready is still 0 at this point, so destroying the device releases whatever was made
        // without any flush.
        d3d12_destroy_device(dev);
        return status;
    }
    // The fence starts at 0, so the first wait signals 1.
    dev->next_fence_value = 1;
    dev->pending_count = 0;
    dev->slots_used = 0;
    dev->ready = 1;
    *out = dev;
    return QX_STATUS_SUCCESS;
}

qx_status_t d3d12_create_gpu_device(int32_t index, void **out) {
    d3d12_device *dev = nullptr;
    // On failure dev stays null, because d3d12_create_device sets *out only on success.
    qx_status_t status = d3d12_create_device(index, &dev);
    *out = dev;
    return status;
}

// buffers holds the UAV buffers first, then the SRV buffers. In the slot's heap, descriptors go in
// CBV, UAV, SRV order from position 0, so the root table's ranges must follow that order.
qx_status_t d3d12_dispatch(d3d12_device *dev, const d3d12_pipeline *pipeline, d3d12_buffer **buffers,
                           const void *constants, uint32_t groups_x, uint32_t groups_y, uint32_t groups_z) {
    if (dev->lost) return lost_failure(dev);
    // Every slot holds recorded work (the drain after the last one failed,
    // or a dispatch failed after taking it): drain before taking one.
    if (dev->slots_used >= D3D12_SLOTS) {
        const qx_status_t status = drain(dev);
        if (status != QX_STATUS_SUCCESS) return status;
    }
    const d3d12_pipeline_desc &d = pipeline->desc;
    const uint32_t views = d.uav_count + d.srv_count;
    // Marked before anything can fail, so later host writes to these buffers wait even if
    // recording stops partway.
    for (uint32_t i = 0; i < views; i++) buffers[i]->gpu_pending = 1;

    // A slot's heap, constant buffer and list are created on its first use and kept across drains.
    // A new list is closed at once so that list_reset below reopens it just like a reused one.
    d3d12_dispatch_slot &slot = dev->slots[dev->slots_used++];
    if (!slot.list) {
        d3d12_hresult hr = D3D12_HR_OK;
        if (!slot.heap) hr = api()->create_heap(dev->device, D3D12_HEAP_DESCRIPTORS, &slot.heap);
        if (hr == D3D12_HR_OK && !slot.constants)
            hr = api()->create_buffer(dev->device, D3D12_CONSTANT_BYTES, &slot.constants);
        if (hr == D3D12_HR_OK) hr = api()->create_list(dev->device, dev->allocator, &slot.list);
        if (hr == D3D12_HR_OK) hr = api()->list_close(slot.list);
        if (hr != D3D12_HR_OK) return device_failure(dev, hr);
    }

    void *p = nullptr;
    d3d12_hresult hr = api()->map(slot.constants, &p);
    if (hr != D3D12_HR_OK) return device_failure(dev, hr);
    if (!p) {
        error_push(&ERR_D3D12_COMMUNICATE);
        return QX_STATUS_RUNTIME_ERROR;
    }
    // Copies at most 256 bytes: a desc of 300 bytes copies 256, one of 16 copies 16. The CBV
    // always spans 256 bytes.
    const uint32_t constant_bytes =
        d.constant_bytes < (uint32_t)D3D12_CONSTANT_BYTES ? d.constant_bytes : (uint32_t)D3D12_CONSTANT_BYTES;
    if (constant_bytes) memcpy(p, constants, constant_bytes);
    api()->unmap(slot.constants);

    uint32_t position = 0;
    for (uint32_t i = 0; i < d.cbv_count; i++)
        api()->write_cbv(dev->device, slot.heap, position++, slot.constants, D3D12_CONSTANT_BYTES);
    for (uint32_t i = 0; i < d.uav_count; i++)
        api()->write_uav(dev->device, slot.heap, position++, buffers[i]->resource, (uint32_t)buffers[i]->size / 4);
    for (uint32_t i = 0; i < d.srv_count; i++) {
        d3d12_buffer *b = buffers[d.uav_count + i];
        api()->write_srv(dev->device, slot.heap, position++, b->resource, (uint32_t)b->size / 4);
    }

    // Every list is reset on the same allocator, which only drain resets, after its wait.
    hr = api()->list_reset(slot.list, dev->allocator, pipeline->state);
    if (hr != D3D12_HR_OK) return device_failure(dev, hr);
    api()->list_set_root_signature(slot.list, pipeline->root_signature);
    api()->list_set_heap(slot.list, slot.heap);
    api()->list_set_root_table(slot.list, 0, slot.heap);
    api()->list_dispatch(slot.list, groups_x, groups_y, groups_z);
    // The barrier after each dispatch orders it before the work of the next list on the queue.
    api()->list_uav_barrier(slot.list);
    hr = api()->list_close(slot.list);
    if (hr != D3D12_HR_OK) return device_failure(dev, hr);

    dev->pending[dev->pending_count++] = slot.list;
    // Every 32nd list recorded since the last submission goes to the queue here; drain submits any
    // remainder.
    if (dev->pending_count == D3D12_BATCH) {
        api()->queue_execute(dev->queue, dev->pending, D3D12_BATCH);
        dev->pending_count = 0;
    }
    // When this dispatch used the 1024th slot, it drains at once, so the next dispatch starts from
    // slot 0.
    if (dev->slots_used >= D3D12_SLOTS) return drain(dev);
    return QX_STATUS_SUCCESS;
}

extern constexpr device_ops D3D12_DEVICE_OPS = [] {
    // Value-initialised first, so every slot not assigned below stays null.
    device_ops o = {};
    o.copy_to_host = d3d12_copy_to_host;
    o.copy_from_host = d3d12_copy_from_host;
    o.new_buffer = d3d12_new_buffer;
    o.free_raw = d3d12_free_raw;
    o.free_buffer = d3d12_free_buffer;
    o.alloc_raw = d3d12_alloc_raw;
    o.free_device_names = d3d12_free_device_names;
    o.list_devices = d3d12_list_devices;
    o.unmap_host = d3d12_unmap_host;
    o.map_host = d3d12_map_host;
    o.destroy_device = d3d12_destroy_device;
    o.buffer_size = d3d12_buffer_size;
    return o;
}();
