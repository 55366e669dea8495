// Linux stand-in of the Metal interface: reference-counted objects with
// deferred, in-order command-buffer execution over the kernel registry.
#include "backends/metal/standin/metal_standin.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <atomic>
#include <mutex>
#include <string>
#include <vector>

namespace {

// The order must match KIND_NAMES, because `as` indexes that array by the enum value.
enum class kind { device, array, queue, library, function, pipeline, buffer, command_buffer, compute, blit };
const char *const KIND_NAMES[] = {"device",   "array",  "queue",          "library",         "function",
                                  "pipeline", "buffer", "command buffer", "compute encoder", "blit encoder"};

// Every live object carries LIVE. Release stamps DEAD, and since released objects are kept rather
// than freed until reset, a stale handle is caught by the magic check in `as`, `retain_object` and
// `release_object`.
constexpr uint32_t LIVE = 0x4C495645u, DEAD = 0xDEADDEADu;

// Base of every handle: an `mtl_id` is a pointer to one of these. `refs` starts at 1, which is the
// creator's reference.
struct object {
    uint32_t magic = LIVE;
    kind type;
    int32_t refs = 1;
    explicit object(kind k) : type(k) {}
    virtual ~object() = default;
    // Drops what the object holds; it then stays poisoned until reset.
    virtual void finish() {}
};

std::mutex state_mutex;  // statistics, pools, graveyard
// Incremented by `made` and decremented when the last reference goes, so it counts objects created
// but not yet fully released.
std::atomic<int64_t> live{0};
// Never destroyed: dead objects stay reachable (not reported as leaks) until reset.
std::vector<object *> &graveyard = *new std::vector<object *>();
// Stack of autorelease pools, with the innermost at the back. A pool's push token is the stack
// depth right after the push.
std::vector<std::vector<object *>> pools;
int64_t misuses = 0;
std::string last_misuse;
std::vector<mtl_standin_commit> commits;
int32_t waits = 0;
std::vector<mtl_standin_dispatch> dispatches;
int32_t blits = 0;
std::vector<std::string> loaded_functions;
int64_t buffers_made = 0;
// Filled lazily by `cfg` on first use. Reset clears `configured`, so an earlier
// `mtl_standin_configure` is replaced by defaults at the next `cfg` call.
mtl_standin_config config;
bool configured = false;

const mtl_standin_config &cfg() {
    if (!configured) {
        mtl_standin_default_config(&config);
        configured = true;
    }
    return config;
}

// Counts and reports a misuse without stopping. Each caller decides whether to skip the operation
// or carry on, unlike `dead_use`, which aborts.
void misuse(const char *what) {
    std::lock_guard<std::mutex> lock(state_mutex);
    misuses++;
    last_misuse = what;
    fprintf(stderr, "metal stand-in: %s\n", what);
}

[[noreturn]] void dead_use(const char *what) {
    fprintf(stderr, "metal stand-in: use of a released object (%s)\n", what);
    abort();
}

// A null handle yields nullptr. A released handle, or one of another kind, aborts the process; in
// the second case the message names the expected kind.
template <class T>
T *as(mtl_id id, kind k) {
    auto *o = reinterpret_cast<object *>(id);
    if (!o) return nullptr;
    if (o->magic != LIVE) dead_use("released handle");
    if (o->type != k) dead_use(KIND_NAMES[(int)k]);
    return static_cast<T *>(o);
}

// Counts the new object as live and hands out its base pointer as the handle. It takes no extra
// reference.
template <class T>
mtl_id made(T *o) {
    live++;
    return reinterpret_cast<mtl_id>(static_cast<object *>(o));
}

void retain_object(object *o) {
    if (o->magic != LIVE) dead_use("retain");
    o->refs++;
}

// When the count reaches zero, `finish` drops what the object holds, which may release further
// objects in turn. The object is then marked DEAD and parked in the graveyard instead of being
// deleted.
void release_object(object *o) {
    if (o->magic != LIVE) dead_use("release");
    if (--o->refs > 0) return;
    o->finish();
    o->magic = DEAD;
    live--;
    std::lock_guard<std::mutex> lock(state_mutex);
    graveyard.push_back(o);
}

// +0 result: owned by the innermost pool.
mtl_id autoreleased(mtl_id id) {
    std::lock_guard<std::mutex> lock(state_mutex);
    if (pools.empty()) {
        misuses++;
        last_misuse = "autoreleased object with no pool in place (leaks)";
    } else {
        pools.back().push_back(reinterpret_cast<object *>(id));
    }
    return id;
}

struct device : object {
    std::string name;
    device() : object(kind::device) {}
};
// Holds the references to its items. The devices built by `mtl_copy_all_devices` are owned only by
// the array, and `finish` releases them.
struct array : object {
    std::vector<object *> items;
    array() : object(kind::array) {}
    void finish() override {
        for (object *o : items) release_object(o);
        items.clear();
    }
};
struct buffer : object {
    std::vector<unsigned char> bytes;
    buffer() : object(kind::buffer) {}
    // Swapping with an empty vector frees the storage itself, not just the elements.
    void finish() override { std::vector<unsigned char>().swap(bytes); }
};
struct library : object {
    std::vector<std::string> names;
    library() : object(kind::library) {}
};
struct function : object {
    std::string name;
    metal_kernel_fn run = nullptr;
    function() : object(kind::function) {}
};
struct pipeline : object {
    function *fn = nullptr;
    // These defaults are overwritten from the configuration when `mtl_device_new_compute_pipeline`
    // creates the pipeline.
    uint32_t width = 32, max_threads = 1024;
    pipeline() : object(kind::pipeline) {}
    void finish() override { release_object(fn); }
};

// One recorded command with everything it needs to run later.
struct command {
    bool is_compute = true;
    // compute
    metal_kernel_fn run = nullptr;
    metal_argument_table table = {};
    metal_dispatch dispatch = {};
    // The table's addresses for byte arguments point into these inner vectors. Their storage stays
    // where it is when the command is moved into, or around inside, the `commands` vector.
    std::vector<std::vector<unsigned char>> bytes;  // copies of setBytes data
    // blit
    bool is_fill = false;
    buffer *src = nullptr, *dst = nullptr;
    uint64_t src_offset = 0, dst_offset = 0, size = 0;
    uint8_t value = 0;
    std::vector<object *> held;  // retained until the command buffer dies
};

struct encoder;
// `status` moves from NOT_ENQUEUED to COMMITTED at commit, then to COMPLETED or ERROR when the
// queue runs the buffer. `ended` counts the encoders ended on it.
struct command_buffer : object {
    std::string label;
    std::vector<command> commands;
    // The encoder currently open, not retained; that encoder clears it on end or release.
    encoder *open = nullptr;
    int32_t ended = 0;
    int64_t status = MTL_COMMAND_BUFFER_NOT_ENQUEUED;
    // The queue is not retained: commit relies on it to append to `committed`.
    struct queue *owner = nullptr;
    command_buffer() : object(kind::command_buffer) {}
    // Releases the buffers that recorded commands retained in `record_dispatch` and `record_blit`.
    void finish() override {
        for (command &c : commands)
            for (object *o : c.held) release_object(o);
        commands.clear();
    }
    void execute();
};

// Execution is deferred: commit only appends. Buffers run when a wait reaches them or when the
// queue itself is finished.
struct queue : object {
    std::vector<command_buffer *> committed;  // retained, in commit order, not yet run
    queue() : object(kind::queue) {}
    // Runs the committed buffers up to and including `last` (all when NULL).
    void run_until(command_buffer *last) {
        // Strictly in commit order, so waiting on a later buffer first runs every buffer committed
        // before it. The release drops the reference taken at commit.
        while (!committed.empty()) {
            command_buffer *cb = committed.front();
            committed.erase(committed.begin());
            cb->execute();
            const bool done = cb == last;
            release_object(cb);
            if (done) return;
        }
    }
    // Work committed before the queue goes still completes.
    void finish() override { run_until(nullptr); }
};

// A slot holds either a buffer and offset or an inline copy of bytes; `unbind` resets it to empty.
struct argument {
    buffer *buf = nullptr;  // retained while bound
    uint64_t offset = 0;
    std::vector<unsigned char> bytes;
    bool is_bytes = false;
};

// One type serves both compute and blit encoders; the kind decides which calls accept it through
// `open_encoder`.
struct encoder : object {
    command_buffer *owner;  // retained
    bool ended = false;
    pipeline *state = nullptr;  // retained
    argument args[METAL_ARGUMENT_SLOTS];
    uint32_t threadgroup[METAL_ARGUMENT_SLOTS] = {};
    // Retains the command buffer, so `owner` stays valid even if the pool drops the buffer's
    // creation reference first.
    encoder(kind k, command_buffer *cb) : object(k), owner(cb) { retain_object(cb); }
    void unbind(int i) {
        if (args[i].buf) release_object(args[i].buf);
        args[i] = argument();
    }
    void finish() override {
        if (!ended) misuse("encoder released without endEncoding");
        for (int i = 0; i < METAL_ARGUMENT_SLOTS; i++) unbind(i);
        if (state) release_object(state);
        state = nullptr;
        // Clears `open` only if it still names this encoder, since a later encoder may have
        // replaced it.
        if (owner->open == this) owner->open = nullptr;
        release_object(owner);
    }
};

// Runs commands in recording order. A kernel failure sets ERROR and skips the remaining commands.
// The failing-buffers setting sets ERROR without running anything.
void command_buffer::execute() {
    if (cfg().failing_command_buffers) {
        status = MTL_COMMAND_BUFFER_ERROR;
        return;
    }
    for (command &c : commands) {
        if (c.is_compute) {
            // The failure is read right after the call on the same thread, which matters because
            // the failure state is thread-local.
            c.run(&c.table, &c.dispatch);
            // A kernel that could not run to completion fails its command
            // buffer, as an execution error on the device would.
            if (const char *why = metal_kernel_last_failure()) {
                fprintf(stderr, "metal stand-in: kernel failed: %s\n", why);
                status = MTL_COMMAND_BUFFER_ERROR;
                return;
            }
        } else if (c.is_fill) {
            // The range was checked against the buffer's size when the command was recorded.
            memset(c.dst->bytes.data() + c.dst_offset, c.value, c.size);
        } else {
            // `memmove` because source and destination may be the same buffer with overlapping
            // ranges.
            memmove(c.dst->bytes.data() + c.dst_offset, c.src->bytes.data() + c.src_offset, c.size);
        }
    }
    status = MTL_COMMAND_BUFFER_COMPLETED;
}

// A null handle yields nullptr. An already ended encoder is a misuse and also yields nullptr, so
// the calling operation does nothing.
encoder *open_encoder(mtl_id id, kind k) {
    auto *e = as<encoder>(id, k);
    if (e && e->ended) {
        misuse("encoding on an ended encoder");
        return nullptr;
    }
    return e;
}

// A second open encoder is only a misuse: the new one replaces `cb->open`. The result is
// autoreleased, so the caller does not own it.
mtl_id new_encoder(mtl_id cb_id, kind k) {
    auto *cb = as<command_buffer>(cb_id, kind::command_buffer);
    if (cb->status != MTL_COMMAND_BUFFER_NOT_ENQUEUED) {
        misuse("encoder on a committed command buffer");
        return nullptr;
    }
    if (cb->open) misuse("a second encoder opened while one is open");
    auto *e = new encoder(k, cb);
    cb->open = e;
    return autoreleased(made(e));
}

// Must equal the header line of METAL_STANDIN_LIBRARY; `mtl_device_new_library_with_data` accepts
// only data that starts with it.
const char *const LIBRARY_MAGIC = "qx-metal-standin-library\n";

}  // namespace

// The library container: a header line, then one function name a line.
const char METAL_STANDIN_LIBRARY[] =
    "qx-metal-standin-library\n"
    "taabe153\ntaabe100\ntaabe1\ntaabe19\ntaabe150\ntaabe188\ntaabe251\ntaabe235\ntaabe54\ntaabe249\n"
    "taabe302\ntaabe60\ntaabe131\ntaabe327\ntaabe121\ntaabe17\ntaabe286\ntaabe225\ntaabe321\ntaabe63\n"
    "taabe58\ntaabe285\ntaabe84\ntaabe155\ntaabe146\ntaabe334\ntaabe308\ntaabe165\n"
    "taabe228\ntaabe10\ntaabe245\ntaabe98\ntaabe2\ntaabe296\ntaabe52\ntaabe152\n"
    "taabe273\ntaabe164\ntaabe72\ntaabe46\ntaabe269\ntaabe14\ntaabe186\ntaabe206\n"
    "taabe197\ntaabe12\ntaabe61\ntaabe310\n"
    "taabe43\ntaabe30\ntaabe253\ntaabe94\n"
    "taabe166\n";
// Minus one leaves out the terminating NUL, so the size covers only the text.
const uint32_t METAL_STANDIN_LIBRARY_SIZE = sizeof METAL_STANDIN_LIBRARY - 1;

// `buffers_before_failure` of -1 means no limit, because `mtl_device_new_buffer` applies it only
// when it is zero or more.
void mtl_standin_default_config(mtl_standin_config *c) {
    memset(c, 0, sizeof *c);
    c->execution_width = 32;
    c->max_threads = 1024;
    c->buffers_before_failure = -1;
    c->device_count = 2;
}

// Also restarts the buffer count, so a failure limit counts from this call.
void mtl_standin_configure(const mtl_standin_config *c) {
    config = *c;
    configured = true;
    buffers_made = 0;
}

// Deletes only graveyard objects; live objects, pools and the live count are untouched. Handles
// released before the reset must not be used afterwards, because the magic check can no longer
// catch them.
void mtl_standin_reset(void) {
    std::lock_guard<std::mutex> lock(state_mutex);
    for (object *o : graveyard) delete o;
    graveyard.clear();
    misuses = 0;
    last_misuse.clear();
    commits.clear();
    waits = 0;
    dispatches.clear();
    blits = 0;
    loaded_functions.clear();
    buffers_made = 0;
    configured = false;
}

int64_t mtl_standin_live_objects(void) { return live.load(); }
int32_t mtl_standin_pool_depth(void) {
    std::lock_guard<std::mutex> lock(state_mutex);
    return (int32_t)pools.size();
}
int64_t mtl_standin_misuse_count(void) {
    std::lock_guard<std::mutex> lock(state_mutex);
    return misuses;
}
// Points into `last_misuse`; it is valid until the next misuse or reset.
const char *mtl_standin_last_misuse(void) { return last_misuse.c_str(); }
int32_t mtl_standin_commit_count(void) { return (int32_t)commits.size(); }
mtl_standin_commit mtl_standin_commit_at(int32_t i) { return commits.at((size_t)i); }
int32_t mtl_standin_wait_count(void) { return waits; }
int32_t mtl_standin_dispatch_count(void) { return (int32_t)dispatches.size(); }
mtl_standin_dispatch mtl_standin_dispatch_at(int32_t i) { return dispatches.at((size_t)i); }
int32_t mtl_standin_blit_count(void) { return blits; }
int mtl_standin_function_loaded(const char *name) {
    for (const std::string &n : loaded_functions)
        if (n == name) return 1;
    return 0;
}

// The interface.

mtl_id mtl_retain(mtl_id id) {
    if (id) retain_object(reinterpret_cast<object *>(id));
    return id;
}

void mtl_release(mtl_id id) {
    if (id) release_object(reinterpret_cast<object *>(id));
}

void *mtl_autorelease_pool_push(void) {
    std::lock_guard<std::mutex> lock(state_mutex);
    pools.emplace_back();
    // The token is the depth after the push, so the first push returns 1 and a nested one returns
    // 2.
    return reinterpret_cast<void *>((uintptr_t)pools.size());
}

// A pop must pass the current innermost token, so pools nest strictly. A mismatched token is a
// misuse, and nothing is released.
void mtl_autorelease_pool_pop(void *token) {
    std::vector<object *> drained;
    {
        std::lock_guard<std::mutex> lock(state_mutex);
        if (pools.empty() || reinterpret_cast<uintptr_t>(token) != pools.size()) {
            misuses++;
            last_misuse = "autorelease pool popped out of order";
            return;
        }
        drained.swap(pools.back());
        pools.pop_back();
    }
    // Released outside the lock because `release_object` takes `state_mutex` itself, and `finish`
    // can cascade into further releases.
    for (object *o : drained) release_object(o);
}

// Not autoreleased: the caller owns the only reference.
mtl_id mtl_create_system_default_device(void) {
    if (cfg().nil_device) return nullptr;
    auto *d = new device();
    d->name = "Stand-in GPU 0";
    return made(d);
}

// Each device is counted live and held only by the array. `mtl_array_object_at` hands out a
// borrowed handle.
mtl_id mtl_copy_all_devices(void) {
    auto *a = new array();
    for (uint32_t i = 0; i < cfg().device_count; i++) {
        auto *d = new device();
        d->name = "Stand-in GPU " + std::to_string(i);
        made(d);
        a->items.push_back(d);
    }
    return made(a);
}

uint64_t mtl_array_count(mtl_id id) { return as<array>(id, kind::array)->items.size(); }
mtl_id mtl_array_object_at(mtl_id id, uint64_t i) {
    return reinterpret_cast<mtl_id>(as<array>(id, kind::array)->items.at(i));
}
const char *mtl_device_name(mtl_id id) { return as<device>(id, kind::device)->name.c_str(); }

mtl_id mtl_device_new_command_queue(mtl_id id) {
    as<device>(id, kind::device);
    if (cfg().nil_queue) return nullptr;
    return made(new queue());
}

mtl_id mtl_device_new_library_with_data(mtl_id id, const void *data, size_t size) {
    as<device>(id, kind::device);
    const size_t magic = strlen(LIBRARY_MAGIC);
    if (cfg().bad_library || !data || size < magic || memcmp(data, LIBRARY_MAGIC, magic) != 0) return nullptr;
    auto *lib = new library();
    // Everything after the header splits on newlines, skipping empty lines, and the last name
    // needs no trailing newline. For example, "A\n\nB" yields A and B.
    std::string text((const char *)data + magic, size - magic);
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        if (end > start) lib->names.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return made(lib);
}

// A function is made only when its name is listed in the library and also registered.
// `missing_function` forces nullptr for one name.
mtl_id mtl_library_new_function(mtl_id id, const char *name) {
    auto *lib = as<library>(id, kind::library);
    const char *missing = cfg().missing_function;
    if (missing && strcmp(missing, name) == 0) return nullptr;
    bool listed = false;
    for (const std::string &n : lib->names) listed = listed || n == name;
    const metal_kernel_entry *entry = listed ? metal_kernel_find(name) : nullptr;
    if (!entry) return nullptr;
    auto *f = new function();
    f->name = name;
    f->run = entry->run;
    {
        std::lock_guard<std::mutex> lock(state_mutex);
        loaded_functions.push_back(name);
    }
    return made(f);
}

mtl_id mtl_device_new_compute_pipeline(mtl_id id, mtl_id fn_id) {
    as<device>(id, kind::device);
    auto *f = as<function>(fn_id, kind::function);
    if (!f) return nullptr;
    auto *p = new pipeline();
    // Retained so that the pipeline keeps its function after the caller releases the function
    // handle.
    retain_object(f);
    p->fn = f;
    p->width = cfg().execution_width;
    p->max_threads = cfg().max_threads;
    return made(p);
}

uint64_t mtl_pipeline_thread_execution_width(mtl_id id) { return as<pipeline>(id, kind::pipeline)->width; }
uint64_t mtl_pipeline_max_total_threads_per_threadgroup(mtl_id id) {
    return as<pipeline>(id, kind::pipeline)->max_threads;
}

mtl_id mtl_device_new_buffer(mtl_id id, uint64_t length, uint64_t options) {
    as<device>(id, kind::device);
    if (options != 0) misuse("buffer options other than shared storage");
    const int64_t limit = cfg().buffers_before_failure;
    // With `buffers_before_failure` 2, the first two calls succeed and every later one returns
    // nullptr.
    if (limit >= 0 && buffers_made >= limit) return nullptr;
    buffers_made++;
    auto *b = new buffer();
    // Fresh buffers hold a pattern, not zeros: a read of unwritten memory shows.
    b->bytes.assign(length ? length : 1, 0xA5);
    // Filling at least one byte first means a zero-length buffer still keeps an allocation of at
    // least one byte's capacity.
    b->bytes.resize(length);
    return made(b);
}

void *mtl_buffer_contents(mtl_id id) { return as<buffer>(id, kind::buffer)->bytes.data(); }
uint64_t mtl_buffer_length(mtl_id id) { return as<buffer>(id, kind::buffer)->bytes.size(); }

mtl_id mtl_queue_command_buffer(mtl_id id) {
    auto *q = as<queue>(id, kind::queue);
    auto *cb = new command_buffer();
    cb->owner = q;
    // Autoreleased; commit takes its own reference, so a committed buffer survives the pool's pop
    // until it has run.
    return autoreleased(made(cb));
}

void mtl_command_buffer_set_label(mtl_id id, const char *label) {
    as<command_buffer>(id, kind::command_buffer)->label = label ? label : "";
}

void mtl_command_buffer_commit(mtl_id id) {
    auto *cb = as<command_buffer>(id, kind::command_buffer);
    if (cb->status != MTL_COMMAND_BUFFER_NOT_ENQUEUED) {
        misuse("command buffer committed twice");
        return;
    }
    // An open encoder is only a misuse: the commit still goes ahead.
    if (cb->open) misuse("commit with an open encoder");
    cb->status = MTL_COMMAND_BUFFER_COMMITTED;
    retain_object(cb);
    cb->owner->committed.push_back(cb);
    mtl_standin_commit record = {};
    snprintf(record.label, sizeof record.label, "%s", cb->label.c_str());
    // The number of encoders ended on this buffer so far.
    record.encoders = cb->ended;
    std::lock_guard<std::mutex> lock(state_mutex);
    commits.push_back(record);
}

// Counted even when the call is a misuse.
void mtl_command_buffer_wait_until_completed(mtl_id id) {
    auto *cb = as<command_buffer>(id, kind::command_buffer);
    {
        std::lock_guard<std::mutex> lock(state_mutex);
        waits++;
    }
    if (cb->status == MTL_COMMAND_BUFFER_NOT_ENQUEUED) {
        misuse("wait on a command buffer never committed");
        return;
    }
    // Buffers committed after this one stay queued. A buffer that already completed or failed
    // needs no work.
    if (cb->status == MTL_COMMAND_BUFFER_COMMITTED) cb->owner->run_until(cb);
}

int64_t mtl_command_buffer_status(mtl_id id) { return as<command_buffer>(id, kind::command_buffer)->status; }

mtl_id mtl_command_buffer_compute_encoder(mtl_id id) { return new_encoder(id, kind::compute); }
mtl_id mtl_command_buffer_blit_encoder(mtl_id id) { return new_encoder(id, kind::blit); }

void mtl_compute_set_pipeline(mtl_id id, mtl_id pipeline_id) {
    encoder *e = open_encoder(id, kind::compute);
    auto *p = as<pipeline>(pipeline_id, kind::pipeline);
    if (!e || !p) return;
    // Retaining the new pipeline before releasing the old keeps a repeated set of the same
    // pipeline from dropping it to zero.
    retain_object(p);
    if (e->state) release_object(e->state);
    e->state = p;
}

static bool valid_index(uint64_t index) {
    if (index < METAL_ARGUMENT_SLOTS) return true;
    misuse("argument index out of range");
    return false;
}

void mtl_compute_set_buffer(mtl_id id, mtl_id buffer_id, uint64_t offset, uint64_t index) {
    encoder *e = open_encoder(id, kind::compute);
    auto *b = as<buffer>(buffer_id, kind::buffer);
    if (!e || !valid_index(index)) return;
    // Retained before `unbind` for the same reason: rebinding the buffer already in the slot must
    // not release it to zero. A null buffer leaves the slot unbound.
    if (b) retain_object(b);
    e->unbind((int)index);
    e->args[index].buf = b;
    e->args[index].offset = offset;
}

void mtl_compute_set_bytes(mtl_id id, const void *bytes, uint64_t length, uint64_t index) {
    encoder *e = open_encoder(id, kind::compute);
    if (!e || !valid_index(index)) return;
    e->unbind((int)index);
    e->args[index].is_bytes = true;
    // Copied now, so the caller may reuse its memory right after the call.
    e->args[index].bytes.assign((const unsigned char *)bytes, (const unsigned char *)bytes + length);
}

void mtl_compute_set_threadgroup_memory(mtl_id id, uint64_t length, uint64_t index) {
    encoder *e = open_encoder(id, kind::compute);
    if (!e || !valid_index(index)) return;
    // Not cleared by `unbind`; it persists for later dispatches on this encoder.
    e->threadgroup[index] = (uint32_t)length;
}

// Validates the dispatch, then snapshots the encoder's bindings into a command. Each bound buffer
// is retained once per command, so it lives until the command buffer dies, even if it is unbound
// or released before the buffer runs.
static void record_dispatch(encoder *e, mtl_size grid, mtl_size group, bool counts_groups) {
    if (!e->state) {
        misuse("dispatch without a pipeline");
        return;
    }
    if (!group.width || !group.height || !group.depth) {
        misuse("zero-sized threadgroup");
        return;
    }
    if (!grid.width || !grid.height || !grid.depth) {
        misuse("empty grid");
        return;
    }
    // Limits the product of the three sizes, so 32 x 32 x 2 = 2048 is rejected against a maximum
    // of 1024.
    if (group.width * group.height * group.depth > e->state->max_threads) {
        misuse("threadgroup above the pipeline's maximum");
        return;
    }
    command c;
    c.run = e->state->fn->run;
    c.dispatch.grid = {(uint32_t)grid.width, (uint32_t)grid.height, (uint32_t)grid.depth};
    c.dispatch.threads_per_group = {(uint32_t)group.width, (uint32_t)group.height, (uint32_t)group.depth};
    c.dispatch.grid_counts_groups = counts_groups;
    c.dispatch.simd_width = e->state->width;
    for (int i = 0; i < METAL_ARGUMENT_SLOTS; i++) {
        const argument &a = e->args[i];
        c.table.threadgroup_length[i] = e->threadgroup[i];
        if (a.buf) {
            retain_object(a.buf);
            c.held.push_back(a.buf);
            const uint64_t size = a.buf->bytes.size();
            c.table.address[i] = a.buf->bytes.data() + a.offset;
            // The bytes from the offset to the end of the buffer, or zero when the offset lies
            // past the end.
            c.table.length[i] = a.offset <= size ? (uint32_t)(size - a.offset) : 0;
        } else if (a.is_bytes) {
            c.bytes.push_back(a.bytes);
        }
    }
    // Point the byte arguments at the command's own copies.
    size_t k = 0;
    // A second pass because `c.bytes` may reallocate while the first loop appends to it. Pointers
    // taken only after every copy is in place stay valid.
    for (int i = 0; i < METAL_ARGUMENT_SLOTS; i++) {
        if (e->args[i].buf || !e->args[i].is_bytes) continue;
        c.table.address[i] = c.bytes[k].data();
        c.table.length[i] = (uint32_t)c.bytes[k].size();
        k++;
    }
    mtl_standin_dispatch record = {};
    snprintf(record.function, sizeof record.function, "%s", e->state->fn->name.c_str());
    record.dispatch = c.dispatch;
    for (int i = 0; i < 4; i++) record.threadgroup_length[i] = e->threadgroup[i];
    {
        std::lock_guard<std::mutex> lock(state_mutex);
        dispatches.push_back(record);
    }
    // The command joins the owning command buffer and runs only when the queue executes that
    // buffer.
    e->owner->commands.push_back(std::move(c));
}

void mtl_compute_dispatch_threads(mtl_id id, mtl_size threads, mtl_size group) {
    encoder *e = open_encoder(id, kind::compute);
    // Here the grid counts threads, so the last group in each dimension may be partial.
    if (e) record_dispatch(e, threads, group, false);
}

void mtl_compute_dispatch_threadgroups(mtl_id id, mtl_size groups, mtl_size group) {
    encoder *e = open_encoder(id, kind::compute);
    // Here the grid counts groups, so every group has the full size.
    if (e) record_dispatch(e, groups, group, true);
}

// Checks the destination range; a copy checks its source range before calling. A rejected command
// is dropped before any references are taken.
static void record_blit(encoder *e, command &&c, buffer *dst, uint64_t end) {
    if (end > dst->bytes.size()) {
        misuse("blit range past the end of a buffer");
        return;
    }
    // These retains pair with the releases in `command_buffer::finish`.
    for (object *o : c.held) retain_object(o);
    {
        std::lock_guard<std::mutex> lock(state_mutex);
        blits++;
    }
    e->owner->commands.push_back(std::move(c));
}

void mtl_blit_copy(mtl_id id, mtl_id src_id, uint64_t src_offset, mtl_id dst_id, uint64_t dst_offset, uint64_t size) {
    encoder *e = open_encoder(id, kind::blit);
    auto *src = as<buffer>(src_id, kind::buffer), *dst = as<buffer>(dst_id, kind::buffer);
    if (!e) return;
    if (src_offset + size > src->bytes.size()) {
        misuse("blit range past the end of a buffer");
        return;
    }
    command c;
    c.is_compute = false;
    c.src = src;
    c.dst = dst;
    c.src_offset = src_offset;
    c.dst_offset = dst_offset;
    c.size = size;
    c.held = {src, dst};
    record_blit(e, std::move(c), dst, dst_offset + size);
}

void mtl_blit_fill(mtl_id id, mtl_id buffer_id, uint64_t offset, uint64_t length, uint8_t value) {
    encoder *e = open_encoder(id, kind::blit);
    auto *dst = as<buffer>(buffer_id, kind::buffer);
    if (!e) return;
    command c;
    c.is_compute = false;
    c.is_fill = true;
    c.dst = dst;
    c.dst_offset = offset;
    c.size = length;
    c.value = value;
    c.held = {dst};
    record_blit(e, std::move(c), dst, offset + length);
}

void mtl_encoder_end_encoding(mtl_id id) {
    auto *o = reinterpret_cast<object *>(id);
    if (o && o->magic != LIVE) dead_use("endEncoding");
    // Takes the kind from the object, so one call ends either kind of encoder. Ending an encoder
    // twice is a misuse reported through `open_encoder`.
    encoder *e = open_encoder(id, o && o->type == kind::blit ? kind::blit : kind::compute);
    if (!e) return;
    e->ended = true;
    e->owner->ended++;
    // The encoder stays alive until released, and its `finish` then reports no misuse.
    if (e->owner->open == e) e->owner->open = nullptr;
}
