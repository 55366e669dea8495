// Linux stand-in of the Direct3D 12 interface: see d3d12_standin.h.
#include "backends/d3d12/standin/d3d12_standin.h"

#include <stdio.h>
#include <string.h>

#include <map>
#include <memory>

#include "backends/d3d12/standin/d3d12_shader_runner.h"

namespace {

// Base of every handle the interface gives out. `kind` is the key for the live-object counts, and
// the virtual destructor lets `release` and `close_event` delete through an `object *` and still
// free a derived object's vectors.
struct object {
    const char *kind;
    explicit object(const char *k) : kind(k) {}
    virtual ~object() = default;
};

// `index` points into `S().adapters`; it is checked against that list's size only in
// `enum_adapter`.
struct adapter_obj : object {
    size_t index;
    adapter_obj(size_t i) : object("adapter"), index(i) {}
};
struct resource_obj : object {
    std::vector<uint32_t> words;  // zero-filled like a new committed resource
    uint64_t bytes;
    // The word count rounds up to whole four-byte words, so a 10-byte buffer gets 3 words (12
    // bytes) of mapped memory. `bytes` keeps the exact 10, which later clamps the views.
    resource_obj(uint64_t size) : object("buffer"), words((size_t)((size + 3) / 4)), bytes(size) {}
};
// A default descriptor has a null resource, and `run_command` rejects it as not matching the root
// signature.
struct descriptor {
    uint32_t kind = 0;  // d3d12_range_kind
    resource_obj *resource = nullptr;
    uint32_t units = 0;  // bytes for a CBV, elements for the others
};
// Holds `n` empty descriptor slots, written by `write_view` and read in root-signature order from
// slot 0.
struct heap_obj : object {
    std::vector<descriptor> d;
    heap_obj(uint32_t n) : object("heap"), d(n) {}
};
// Copied ranges; their order fixes which heap slots each range consumes.
struct root_obj : object {
    std::vector<d3d12_range> ranges;
    root_obj() : object("root_signature") {}
};
struct pipeline_obj : object {
    std::vector<unsigned char> code;
    pipeline_obj() : object("pipeline") {}
};
// Snapshot of a list's bindings at dispatch time. Rebinding the list afterwards does not change
// recorded commands, and these pointers are not owned.
struct command {
    pipeline_obj *pipeline;
    root_obj *root;
    heap_obj *heap;
    uint32_t x, y, z;
};
struct list_obj : object {
    // A new list starts open, so it must be closed before `list_reset` accepts it.
    bool open = true;
    pipeline_obj *pipeline = nullptr;
    root_obj *root = nullptr;
    heap_obj *heap = nullptr;
    std::vector<command> commands;
    list_obj() : object("list") {}
};
struct fence_obj : object {
    uint64_t completed;
    fence_obj(uint64_t v) : object("fence"), completed(v) {}
};
// Filled in by `fence_set_event`; `wait_event` compares the fence's completed value against
// `value`.
struct event_obj : object {
    fence_obj *fence = nullptr;
    uint64_t value = 0;
    event_obj() : object("event") {}
};
// Work on the queue: a submitted list's commands, or a fence signal.
struct queued {
    // Empty for a signal entry, and `fence` stays null for a list entry.
    std::vector<command> commands;
    fence_obj *fence = nullptr;
    uint64_t value = 0;
};

// One process-wide state shared by every interface call and test helper. `d3d12_standin_install`
// resets all of it.
struct standin_state {
    std::vector<d3d12_standin_adapter> adapters;
    std::vector<d3d12_standin_call> log;
    // Counts only calls that go through `enter`, never the log-only ones such as `unmap` or
    // `dispatch`.
    std::map<std::string, int> calls_seen;
    // Call name mapped to (zero-based call index, HRESULT to return for that call).
    std::map<std::string, std::map<int, int32_t>> fail_nth;
    std::map<std::string, int32_t> fail_all;
    std::map<std::string, int> live;
    std::vector<queued> queue;  // submitted, not yet executed
    // The value last written to any fence, or the initial value of the most recently created
    // fence.
    uint64_t fence_completed = 0;
    int shader_failures = 0;
    // Text of the latest root signature's ranges, e.g. "CBV1 UAV2 SRV1".
    std::string last_ranges;
};
// The function-local static is built on first use, so helpers may run before install.
standin_state &S() {
    static standin_state s;
    return s;
}

template <class T>
T *make(T *o) {
    S().live[o->kind]++;
    return o;
}

void log_call(const char *name, uint64_t a = 0, uint64_t b = 0, uint64_t c = 0) {
    S().log.push_back({name, a, b, c});
}

// Logs the call and returns the HRESULT injected for it (0 when none).
int32_t enter(const char *name, uint64_t a = 0, uint64_t b = 0, uint64_t c = 0) {
    log_call(name, a, b, c);
    standin_state &s = S();
    const int n = s.calls_seen[name]++;
    auto all = s.fail_all.find(name);
    if (all != s.fail_all.end()) return all->second;
    auto it = s.fail_nth.find(name);
    if (it != s.fail_nth.end()) {
        auto hit = it->second.find(n);
        if (hit != it->second.end()) return hit->second;
    }
    return 0;
}

// A pipeline whose bytecode begins with these four bytes is skipped outright, with no binding
// checks and no shader run.
const unsigned char NOOP[4] = {'N', 'O', 'O', 'P'};

void run_command(const command &c) {
    if (c.pipeline->code.size() >= 4 && memcmp(c.pipeline->code.data(), NOOP, 4) == 0) return;
    uint32_t counts[3] = {0, 0, 0};
    // Sums descriptors per kind. The ranges take consecutive heap slots from 0, so "CBV1 UAV2
    // SRV1" needs a heap of at least 4 slots.
    for (const d3d12_range &r : c.root->ranges) counts[r.kind] += r.count;
    const uint32_t total = counts[0] + counts[1] + counts[2];
    // A heap too small for the root signature counts as a failure, with no message.
    if (total > c.heap->d.size()) {
        S().shader_failures++;
        return;
    }
    const void *constants = nullptr;
    uint32_t constant_bytes = 0;
    std::vector<d3d12_shader_binding> views;
    // `position` walks the heap across all ranges in root order, so the descriptor layout must
    // follow the root signature exactly.
    uint32_t position = 0;
    for (const d3d12_range &r : c.root->ranges) {
        for (uint32_t i = 0; i < r.count; i++, position++) {
            const descriptor &d = c.heap->d[position];
            if (!d.resource || d.kind != r.kind) {
                S().shader_failures++;
                fprintf(stderr, "d3d12 stand-in: descriptor %u does not match the root signature\n", position);
                return;
            }
            // The constants point straight at the buffer's words, and the size is clamped to the
            // buffer. For example, a 256-byte CBV on a 64-byte buffer yields 64. With several
            // CBVs, the last one wins.
            if (r.kind == D3D12_RANGE_CBV) {
                constants = d.resource->words.data();
                constant_bytes = d.units < d.resource->bytes ? d.units : (uint32_t)d.resource->bytes;
            } else {
                // Elements become bytes, clamped to the buffer rounded down to whole words. For
                // example, 10 elements on a 10-byte buffer gives 40, which exceeds 10, so 8 bytes
                // (2 elements) are used.
                uint64_t bytes = (uint64_t)d.units * 4;
                if (bytes > d.resource->bytes) bytes = d.resource->bytes & ~3ull;
                views.push_back({d.resource->words.data(), (uint32_t)bytes});
            }
        }
    }
    // The runner takes the first `counts[UAV]` views as u registers and the rest as t registers,
    // so the order of views pushed above matters. It prints its own reason when it fails.
    if (d3d12_standin_run_shader(c.pipeline->code.data(), (uint32_t)c.pipeline->code.size(), constants,
                                 constant_bytes, views.data(), counts[D3D12_RANGE_UAV], counts[D3D12_RANGE_SRV], c.x,
                                 c.y, c.z) != 0)
        S().shader_failures++;
}

// Runs everything submitted, in order; signals set their fences.
void execute_queue() {
    // Swapping empties the queue before anything runs, so after a wait `allocator_reset` sees no
    // pending work.
    std::vector<queued> work;
    work.swap(S().queue);
    for (const queued &q : work) {
        for (const command &c : q.commands) run_command(c);
        if (q.fence) {
            q.fence->completed = q.value;
            S().fence_completed = q.value;
        }
    }
}

// The interface.

d3d12_hresult create_factory(d3d12_factory_h **out) {
    // Each creator calls `enter` first, so an injected failure returns before any object exists
    // and `*out` is left untouched.
    if (int32_t hr = enter("create_factory")) return hr;
    *out = (d3d12_factory_h *)make(new object("factory"));
    return 0;
}

d3d12_hresult enum_adapter(d3d12_factory_h *, uint32_t index, d3d12_adapter_h **out) {
    if (int32_t hr = enter("enum_adapter", index)) return hr;
    // An index past the installed adapters ends enumeration. The call has already been logged and
    // counted by then.
    if (index >= S().adapters.size()) return D3D12_HR_NOT_FOUND;
    *out = (d3d12_adapter_h *)make(new adapter_obj(index));
    return 0;
}

d3d12_hresult adapter_description(d3d12_adapter_h *a, uint16_t description[D3D12_DESCRIPTION_CHARS]) {
    const adapter_obj *ad = (const adapter_obj *)a;
    if (int32_t hr = enter("adapter_description", ad->index)) return hr;
    const std::u16string &d = S().adapters[ad->index].description;
    memset(description, 0, D3D12_DESCRIPTION_CHARS * sizeof(uint16_t));
    // The buffer is zeroed first and at most `D3D12_DESCRIPTION_CHARS - 1` units are copied, so
    // the result always ends in a zero and longer descriptions are cut.
    for (size_t i = 0; i < d.size() && i + 1 < D3D12_DESCRIPTION_CHARS; i++) description[i] = (uint16_t)d[i];
    return 0;
}

struct device_obj : object {
    size_t adapter;
    device_obj(size_t a) : object("device"), adapter(a) {}
};

d3d12_hresult create_device(d3d12_adapter_h *a, d3d12_device_h **out) {
    const adapter_obj *ad = (const adapter_obj *)a;
    if (int32_t hr = enter("create_device", ad->index)) return hr;
    // Without the feature-level flag, no device object is made.
    if (!S().adapters[ad->index].feature_level_12_0) return D3D12_HR_UNSUPPORTED;
    *out = (d3d12_device_h *)make(new device_obj(ad->index));
    return 0;
}

d3d12_hresult architecture_uma(d3d12_device_h *d, int32_t *uma) {
    const device_obj *dev = (const device_obj *)d;
    if (int32_t hr = enter("architecture_uma", dev->adapter)) return hr;
    *uma = S().adapters[dev->adapter].uma ? 1 : 0;
    return 0;
}

d3d12_hresult create_queue(d3d12_device_h *, d3d12_queue_h **out) {
    if (int32_t hr = enter("create_queue")) return hr;
    *out = (d3d12_queue_h *)make(new object("queue"));
    return 0;
}

d3d12_hresult create_allocator(d3d12_device_h *, d3d12_allocator_h **out) {
    if (int32_t hr = enter("create_allocator")) return hr;
    *out = (d3d12_allocator_h *)make(new object("allocator"));
    return 0;
}

d3d12_hresult create_fence(d3d12_device_h *, uint64_t initial, d3d12_fence_h **out) {
    if (int32_t hr = enter("create_fence", initial)) return hr;
    *out = (d3d12_fence_h *)make(new fence_obj(initial));
    // Creating a fence also resets the global completed value to `initial`.
    S().fence_completed = initial;
    return 0;
}

d3d12_event_h *create_event() {
    // No HRESULT is available here, so an injected failure shows up only as a null event.
    if (enter("create_event")) return nullptr;
    return (d3d12_event_h *)make(new event_obj());
}

// Decrements the count for the object's own kind before deleting it, mirroring `release`.
void close_event(d3d12_event_h *e) {
    log_call("close_event");
    object *o = (object *)e;
    S().live[o->kind]--;
    delete o;
}

d3d12_hresult create_buffer(d3d12_device_h *, uint64_t size, d3d12_resource_h **out) {
    if (int32_t hr = enter("create_buffer", size)) return hr;
    *out = (d3d12_resource_h *)make(new resource_obj(size));
    return 0;
}

d3d12_hresult map(d3d12_resource_h *r, void **out) {
    if (int32_t hr = enter("map")) return hr;
    *out = ((resource_obj *)r)->words.data();
    return 0;
}

void unmap(d3d12_resource_h *) { log_call("unmap"); }

d3d12_hresult create_heap(d3d12_device_h *, uint32_t count, d3d12_heap_h **out) {
    if (int32_t hr = enter("create_heap", count)) return hr;
    *out = (d3d12_heap_h *)make(new heap_obj(count));
    return 0;
}

// An out-of-heap position is reported and counted, and no slot is written. An in-range write
// replaces whatever that slot held.
void write_view(d3d12_heap_h *h, uint32_t kind, uint32_t position, d3d12_resource_h *r, uint32_t units) {
    heap_obj *heap = (heap_obj *)h;
    if (position >= heap->d.size()) {
        fprintf(stderr, "d3d12 stand-in: descriptor %u outside a heap of %zu\n", position, heap->d.size());
        S().shader_failures++;
        return;
    }
    heap->d[position] = {kind, (resource_obj *)r, units};
}
void write_cbv(d3d12_device_h *, d3d12_heap_h *h, uint32_t position, d3d12_resource_h *r, uint32_t bytes) {
    log_call("write_cbv", position, bytes);
    write_view(h, D3D12_RANGE_CBV, position, r, bytes);
}
void write_uav(d3d12_device_h *, d3d12_heap_h *h, uint32_t position, d3d12_resource_h *r, uint32_t elements) {
    log_call("write_uav", position, elements);
    write_view(h, D3D12_RANGE_UAV, position, r, elements);
}
void write_srv(d3d12_device_h *, d3d12_heap_h *h, uint32_t position, d3d12_resource_h *r, uint32_t elements) {
    log_call("write_srv", position, elements);
    write_view(h, D3D12_RANGE_SRV, position, r, elements);
}

// The range text is built before `enter`, so it is recorded even when the call then fails by
// injection. Kinds of 3 or more print as "?".
d3d12_hresult create_root_signature(d3d12_device_h *, const d3d12_range *ranges, uint32_t count,
                                    d3d12_root_signature_h **out) {
    std::string text;
    static const char *const NAMES[] = {"CBV", "UAV", "SRV"};
    for (uint32_t i = 0; i < count; i++)
        text += (i ? " " : "") + std::string(ranges[i].kind < 3 ? NAMES[ranges[i].kind] : "?") +
                std::to_string(ranges[i].count);
    S().last_ranges = text;
    if (int32_t hr = enter("create_root_signature", count)) return hr;
    root_obj *root = make(new root_obj());
    // Copying the ranges means the caller's array need not outlive this call.
    root->ranges.assign(ranges, ranges + count);
    *out = (d3d12_root_signature_h *)root;
    return 0;
}

d3d12_hresult create_pipeline(d3d12_device_h *, d3d12_root_signature_h *, const void *bytecode, uint32_t length,
                              d3d12_pipeline_state_h **out) {
    if (int32_t hr = enter("create_pipeline", length)) return hr;
    pipeline_obj *p = make(new pipeline_obj());
    // The bytecode is copied, so the caller may free its buffer. The root-signature argument is
    // not used.
    p->code.assign((const unsigned char *)bytecode, (const unsigned char *)bytecode + length);
    *out = (d3d12_pipeline_state_h *)p;
    return 0;
}

d3d12_hresult create_list(d3d12_device_h *, d3d12_allocator_h *, d3d12_list_h **out) {
    if (int32_t hr = enter("create_list")) return hr;
    *out = (d3d12_list_h *)make(new list_obj());
    return 0;
}

d3d12_hresult list_reset(d3d12_list_h *l, d3d12_allocator_h *, d3d12_pipeline_state_h *p) {
    if (int32_t hr = enter("list_reset")) return hr;
    list_obj *list = (list_obj *)l;
    // `list_reset` clears all recorded commands and bindings, so root signature and heap must be
    // set again before the next dispatch.
    if (list->open) return D3D12_HR_FAIL;  // a list must be closed before Reset
    list->open = true;
    list->commands.clear();
    list->pipeline = (pipeline_obj *)p;
    list->root = nullptr;
    list->heap = nullptr;
    return 0;
}

void list_set_root_signature(d3d12_list_h *l, d3d12_root_signature_h *r) {
    log_call("set_root_signature");
    ((list_obj *)l)->root = (root_obj *)r;
}
void list_set_heap(d3d12_list_h *l, d3d12_heap_h *h) {
    log_call("set_heap");
    ((list_obj *)l)->heap = (heap_obj *)h;
}
void list_set_root_table(d3d12_list_h *l, uint32_t parameter, d3d12_heap_h *h) {
    log_call("set_root_table", parameter);
    list_obj *list = (list_obj *)l;
    // Only the heap identity is checked; `parameter` is ignored and tables always start at slot 0.
    if (list->heap != (heap_obj *)h) S().shader_failures++;  // the table must lie in the bound heap
}
void list_dispatch(d3d12_list_h *l, uint32_t x, uint32_t y, uint32_t z) {
    log_call("dispatch", x, y, z);
    list_obj *list = (list_obj *)l;
    // A dispatch on a closed list, or with any of pipeline, root or heap unbound, records nothing
    // and counts a failure.
    if (!list->open || !list->pipeline || !list->root || !list->heap) {
        S().shader_failures++;
        return;
    }
    list->commands.push_back({list->pipeline, list->root, list->heap, x, y, z});
}
// Has no effect, because queued commands already run one after another in order.
void list_uav_barrier(d3d12_list_h *) { log_call("uav_barrier"); }
d3d12_hresult list_close(d3d12_list_h *l) {
    if (int32_t hr = enter("list_close")) return hr;
    list_obj *list = (list_obj *)l;
    // Closing an already closed list fails.
    if (!list->open) return D3D12_HR_FAIL;
    list->open = false;
    return 0;
}

// The commands are copied, so resetting the list later does not change submitted work. The work
// runs only when `wait_event` drains the queue.
void queue_execute(d3d12_queue_h *, d3d12_list_h *const *lists, uint32_t count) {
    log_call("execute", count);
    for (uint32_t i = 0; i < count; i++) {
        queued q;
        q.commands = ((list_obj *)lists[i])->commands;
        S().queue.push_back(std::move(q));
    }
}

// The signal is queued behind the lists already submitted, so its fence moves only after their
// commands have run.
d3d12_hresult queue_signal(d3d12_queue_h *, d3d12_fence_h *f, uint64_t value) {
    if (int32_t hr = enter("signal", value)) return hr;
    queued q;
    q.fence = (fence_obj *)f;
    q.value = value;
    S().queue.push_back(std::move(q));
    return 0;
}

// Only records the fence and target value; nothing is checked here.
d3d12_hresult fence_set_event(d3d12_fence_h *f, uint64_t value, d3d12_event_h *e) {
    if (int32_t hr = enter("set_event", value)) return hr;
    event_obj *event = (event_obj *)e;
    event->fence = (fence_obj *)f;
    event->value = value;
    return 0;
}

// An injected value is returned as a wait result. `milliseconds` has no other use, because the
// whole queue is run synchronously before the comparison.
d3d12_wait_result wait_event(d3d12_event_h *e, uint32_t milliseconds) {
    if (int32_t r = enter("wait", milliseconds)) return (d3d12_wait_result)r;
    execute_queue();
    event_obj *event = (event_obj *)e;
    // The stand-in's fence only ever moves to the value signalled last.
    if (!event->fence || event->fence->completed != event->value) return D3D12_WAIT_TIMEOUT;
    return D3D12_WAIT_DONE;
}

d3d12_hresult allocator_reset(d3d12_allocator_h *) {
    if (int32_t hr = enter("allocator_reset")) return hr;
    // Fails whenever submitted work is still queued, that is, until a wait has drained it.
    if (!S().queue.empty()) return D3D12_HR_FAIL;  // the GPU may still use its memory
    return 0;
}

// A null pointer is ignored without being logged. Otherwise the count for the object's kind drops
// and the object is deleted.
void release(void *o) {
    if (!o) return;
    object *obj = (object *)o;
    log_call("release");
    S().live[obj->kind]--;
    delete obj;
}

// Aggregate initialisation is positional, so this order must match the fields of `d3d12_api`.
const d3d12_api STANDIN = {
    create_factory, enum_adapter, adapter_description, create_device, architecture_uma, create_queue,
    create_allocator, create_fence, create_event, close_event, create_buffer, map, unmap, create_heap, write_cbv,
    write_uav, write_srv, create_root_signature, create_pipeline, create_list, list_reset,
    list_set_root_signature, list_set_heap, list_set_root_table, list_dispatch, list_uav_barrier, list_close,
    queue_execute, queue_signal, fence_set_event, wait_event, allocator_reset, release,
};

}  // namespace

const d3d12_api *d3d12_api_get(void) { return &STANDIN; }

// Clears every counter, log and queue. Objects still alive are not deleted, and their live counts
// are forgotten.
void d3d12_standin_install(const std::vector<d3d12_standin_adapter> &adapters) {
    standin_state &s = S();
    s.adapters = adapters;
    s.log.clear();
    s.calls_seen.clear();
    s.fail_nth.clear();
    s.fail_all.clear();
    s.live.clear();
    s.queue.clear();
    s.fence_completed = 0;
    s.shader_failures = 0;
    s.last_ranges.clear();
}

std::vector<d3d12_standin_adapter> d3d12_standin_one_adapter() {
    // A single adapter with a fixed description and both flags set to true.
    return {{u"Intel(R) Iris(R) Xe Graphics", true, true}};
}

void d3d12_standin_fail(const char *call, int nth, int32_t hr) {
    standin_state &s = S();
    // `nth` counts from calls already seen, so 0 means the next call. With 3 calls seen, `nth` 1
    // targets index 4, the second call from now.
    s.fail_nth[call][s.calls_seen[call] + nth] = hr;
}

// Takes precedence over any per-call failure for the same name.
void d3d12_standin_fail_always(const char *call, int32_t hr) { S().fail_all[call] = hr; }

const std::vector<d3d12_standin_call> &d3d12_standin_calls() { return S().log; }

int d3d12_standin_count(const char *call) {
    int n = 0;
    // Counts entries in the current log, so `d3d12_standin_clear_log` resets this count while the
    // injection counters keep running.
    for (const d3d12_standin_call &c : S().log) n += c.name == call;
    return n;
}

// Only the log is cleared; `calls_seen` keeps counting, so failure indices stay relative to
// install.
void d3d12_standin_clear_log() { S().log.clear(); }

int d3d12_standin_live(const char *kind) {
    // `find` is used so that an unknown kind reports 0 without inserting an entry.
    auto it = S().live.find(kind);
    return it == S().live.end() ? 0 : it->second;
}

// Sums the net counts of all kinds seen since install.
int d3d12_standin_live_total() {
    int n = 0;
    for (const auto &k : S().live) n += k.second;
    return n;
}

uint64_t d3d12_standin_fence_completed() { return S().fence_completed; }
int d3d12_standin_shader_failures() { return S().shader_failures; }
std::string d3d12_standin_last_ranges() { return S().last_ranges; }
