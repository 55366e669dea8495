// CPU grid executor: the threads of a block as fibers (the switch itself is
// grid_fiber.h). Fiber stacks are kept per host thread between launches.
#include "backends/grid/grid_executor.h"

#include <stdio.h>
#include <stdlib.h>
#if defined(_WIN32)
#include "backends/grid/grid_memory_win32.h"
#else
#include <sys/mman.h>
#include <unistd.h>
#endif

#include <vector>

#include "backends/grid/grid_fiber.h"

#if defined(__SANITIZE_ADDRESS__)
#define QX_GRID_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define QX_GRID_ASAN 1
#endif
#endif
#if defined(__SANITIZE_THREAD__)
#define QX_GRID_TSAN 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define QX_GRID_TSAN 1
#endif
#endif

#ifdef QX_GRID_ASAN
#include <sanitizer/asan_interface.h>
#include <sanitizer/common_interface_defs.h>
#endif
#ifdef QX_GRID_TSAN
#include <sanitizer/tsan_interface.h>
#endif

namespace {

// Kernel bodies keep small frames; the sanitizers' redzones need more.
#if defined(QX_GRID_ASAN) || defined(QX_GRID_TSAN)
constexpr size_t kStack = 256 * 1024;
#else
constexpr size_t kStack = 64 * 1024;
#endif

enum fiber_wait { RUNNABLE, AT_BARRIER, AT_WARP, FINISHED };

struct fiber {
    grid_fiber context;  // saved while switched out
    grid_thread thread;
    fiber_wait wait = RUNNABLE;
    uint64_t gen = 0;  // generation of the barrier or warp exchange it waits on
    char *stack = nullptr;
#ifdef QX_GRID_ASAN
    void *fake_stack = nullptr;
#endif
#ifdef QX_GRID_TSAN
    void *tsan_fiber = nullptr;
#endif
};

}  // namespace

struct grid_block_state {
    std::vector<fiber> fibers;
    uint32_t nthreads = 0;
    // Block barrier.
    uint32_t arrived = 0;
    uint64_t gen = 0;
    // Warp exchanges: two slot sets by generation parity. A lane writes set
    // gen & 1; it can reach the exchange after the next one (writing the same
    // set again) only once every lane has passed the next one, that is after
    // every lane has read this one.
    struct warp {
        uint32_t arrived = 0;
        uint64_t gen = 0;
        uint64_t slots[2][GRID_WARP] = {};
    };
    std::vector<warp> warps;
    // Shared memory: static part, then the dynamic region.
    char *shared = nullptr;
    size_t dyn_shared = 0;
    bool shared_overflow = false;
    // The scheduler's saved context and the fiber running now.
    grid_fiber sched;
    fiber *current = nullptr;
#ifdef QX_GRID_ASAN
    const void *sched_stack = nullptr;
    size_t sched_stack_size = 0;
#endif
#ifdef QX_GRID_TSAN
    void *sched_tsan = nullptr;
#endif
};

namespace {

thread_local grid_block_state *t_block = nullptr;

// Switch from the running fiber back to the scheduler. `dying`: the fiber
// never resumes (its fake stack can go).
void to_scheduler(grid_block_state *b, bool dying) {
    fiber *f = b->current;
#ifdef QX_GRID_ASAN
    __sanitizer_start_switch_fiber(dying ? nullptr : &f->fake_stack, b->sched_stack, b->sched_stack_size);
#else
    (void)dying;
#endif
#ifdef QX_GRID_TSAN
    __tsan_switch_to_fiber(b->sched_tsan, 0);
#endif
    grid_fiber_switch(&f->context, &b->sched);
#ifdef QX_GRID_ASAN
    __sanitizer_finish_switch_fiber(f->fake_stack, &b->sched_stack, &b->sched_stack_size);
#endif
}

struct fn_holder {
    grid_fn fn;
    void *user;
};
thread_local fn_holder t_fn;

[[noreturn]] void fiber_main() {
    grid_block_state *b = t_block;
#ifdef QX_GRID_ASAN
    __sanitizer_finish_switch_fiber(nullptr, &b->sched_stack, &b->sched_stack_size);
#endif
    fiber *f = b->current;
    t_fn.fn(f->thread, t_fn.user);
    f->wait = FINISHED;
    to_scheduler(b, true);
    abort();  // a finished fiber is never resumed
}

}  // namespace

// grid_thread's access to its block (a friend of grid_thread).
struct grid_runner {
    static grid_block_state *block(grid_thread &t) { return t.blk_; }
    static void setup(grid_thread &t, grid_block_state *b, const grid_launch &l, uint32_t bx, uint32_t by,
                      uint32_t bz, uint32_t linear) {
        t.blk_ = b;
        t.bdim_ = l.block;
        t.gdim_ = l.grid;
        t.bx_ = bx;
        t.by_ = by;
        t.bz_ = bz;
        t.linear_ = linear;
        t.tx_ = linear % l.block.x;
        t.ty_ = (linear / l.block.x) % l.block.y;
        t.tz_ = linear / (l.block.x * l.block.y);
        t.warp_ = l.warp_size ? l.warp_size : uint32_t(GRID_WARP);
        const uint32_t warp_start = linear - linear % t.warp_;
        const uint32_t left = b->nthreads - warp_start;
        t.lanes_ = left < t.warp_ ? left : t.warp_;
        t.shared_cursor_ = 0;
        t.dyn_shared_ = b->shared + GRID_STATIC_SHARED;
    }
};

grid_thread *grid_current_thread() { return t_block && t_block->current ? &t_block->current->thread : nullptr; }

void grid_thread::sync() {
    grid_block_state *b = blk_;
    fiber *f = b->current;
    f->gen = b->gen;
    if (++b->arrived == b->nthreads) {
        b->arrived = 0;
        b->gen++;
        f->wait = RUNNABLE;
    } else {
        f->wait = AT_BARRIER;
    }
    to_scheduler(b, false);
}

uint64_t grid_thread::exchange(uint64_t v, uint32_t src_lane) {
    grid_block_state *b = blk_;
    fiber *f = b->current;
    grid_block_state::warp &w = b->warps[warp_id()];
    const uint64_t gen = w.gen;
    w.slots[gen & 1][lane()] = v;
    f->gen = gen;
    if (++w.arrived == lanes_) {
        w.arrived = 0;
        w.gen++;
        f->wait = RUNNABLE;
    } else {
        f->wait = AT_WARP;
    }
    to_scheduler(b, false);
    return src_lane < lanes_ ? w.slots[gen & 1][src_lane] : v;
}

void *grid_thread::shared_bytes(size_t n, size_t align) {
    const size_t at = (shared_cursor_ + align - 1) / align * align;
    if (at > GRID_STATIC_SHARED || n > GRID_STATIC_SHARED - at) {
        blk_->shared_overflow = true;
        return nullptr;
    }
    shared_cursor_ = at + n;
    return blk_->shared + at;
}

namespace {

void fail(grid_report *report, const grid_dim3 &block, const char *fmt, uint32_t a = 0, uint32_t c = 0,
          uint32_t d = 0) {
    if (!report) return;
    report->block = block;
    snprintf(report->message, sizeof report->message, fmt, a, c, d);
}

// Resumes fibers round robin until all finish; false when none can move.
bool run_block(grid_block_state *b) {
    for (;;) {
        bool moved = false, all_done = true;
        for (fiber &f : b->fibers) {
            if (f.wait == FINISHED) continue;
            all_done = false;
            if (f.wait == AT_BARRIER && f.gen == b->gen) continue;
            if (f.wait == AT_WARP && f.gen == b->warps[f.thread.warp_id()].gen) continue;
            f.wait = RUNNABLE;
            b->current = &f;
            moved = true;
#ifdef QX_GRID_ASAN
            void *fake = nullptr;
            __sanitizer_start_switch_fiber(&fake, f.stack, kStack);
#endif
#ifdef QX_GRID_TSAN
            __tsan_switch_to_fiber(f.tsan_fiber, 0);
#endif
            grid_fiber_switch(&b->sched, &f.context);
#ifdef QX_GRID_ASAN
            __sanitizer_finish_switch_fiber(fake, nullptr, nullptr);
#endif
        }
        if (all_done) return true;
        if (!moved) return false;
    }
}

// Fiber stacks of this host thread, each above a guard page, kept between
// launches and grown to the largest block seen.
struct stack_pool {
    char *base = nullptr;
    size_t bytes = 0;
    uint64_t count = 0;
    bool dirty = false;  // a stuck block left frames anywhere on the stacks
    ~stack_pool() {
        if (base) munmap(base, bytes);
    }
    static size_t each() { return kStack + size_t(sysconf(_SC_PAGESIZE)); }
    bool reserve(uint64_t n) {
        if (n <= count) return true;
        const size_t page = size_t(sysconf(_SC_PAGESIZE));
        const size_t want = each() * n;
        void *m = mmap(nullptr, want, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
        if (m == MAP_FAILED) return false;
        for (uint64_t i = 0; i < n; i++) mprotect(static_cast<char *>(m) + i * each(), page, PROT_NONE);
        if (base) munmap(base, bytes);
        base = static_cast<char *>(m);
        bytes = want;
        count = n;
        dirty = false;
        return true;
    }
    char *stack(uint64_t i) const { return base + i * each() + (each() - kStack); }
};
thread_local stack_pool t_stacks;

}  // namespace

grid_status grid_run(const grid_launch &l, grid_fn fn, void *user, grid_report *report) {
    const grid_dim3 none = {0, 0, 0};
    const uint64_t nthreads = uint64_t(l.block.x) * l.block.y * l.block.z;
    if (!l.grid.x || !l.grid.y || !l.grid.z || nthreads == 0 || nthreads > GRID_MAX_THREADS) {
        fail(report, none, "bad launch configuration: block of %u threads", uint32_t(nthreads));
        return GRID_BAD_CONFIG;
    }
    const uint32_t warp = l.warp_size ? l.warp_size : uint32_t(GRID_WARP);
    if (warp > GRID_WARP || (warp & (warp - 1)) != 0) {
        fail(report, none, "bad launch configuration: warps of %u threads", warp);
        return GRID_BAD_CONFIG;
    }
    // A kernel that launches another from inside a fiber gets stacks of its
    // own: the pool's are in use.
    stack_pool nested;
    stack_pool &st = t_block ? nested : t_stacks;
    if (!st.reserve(nthreads)) {
        fail(report, none, "no memory for %u fiber stacks", uint32_t(nthreads));
        return GRID_NO_MEMORY;
    }

    grid_block_state b;
    b.nthreads = uint32_t(nthreads);
    b.fibers.resize(nthreads);
    b.warps.resize((nthreads + warp - 1) / warp);
    b.dyn_shared = l.dyn_shared;
    std::vector<char> shared;
    if (l.dyn_shared > (size_t(1) << 30)) {
        fail(report, none, "no memory for %u bytes of dynamic shared memory", uint32_t(l.dyn_shared));
        return GRID_NO_MEMORY;
    }
    shared.resize(GRID_STATIC_SHARED + l.dyn_shared + 1);
    b.shared = shared.data();
    for (uint64_t i = 0; i < nthreads; i++) b.fibers[i].stack = st.stack(i);

    grid_block_state *outer = t_block;
    const fn_holder outer_fn = t_fn;
    t_block = &b;
    t_fn = {fn, user};
#ifdef QX_GRID_TSAN
    b.sched_tsan = __tsan_get_current_fiber();
    for (fiber &f : b.fibers) f.tsan_fiber = __tsan_create_fiber(0);
#endif
    grid_status status = GRID_OK;
    for (uint32_t bz = 0; bz < l.grid.z && status == GRID_OK; bz++) {
        for (uint32_t by = 0; by < l.grid.y && status == GRID_OK; by++) {
            for (uint32_t bx = 0; bx < l.grid.x && status == GRID_OK; bx++) {
                const grid_dim3 here = {bx, by, bz};
                memset(b.shared, 0xFF, shared.size());
                b.arrived = 0;
                b.gen = 0;
                b.shared_overflow = false;
                for (auto &w : b.warps) w = grid_block_state::warp();
                for (uint32_t i = 0; i < b.nthreads; i++) {
                    fiber &f = b.fibers[i];
                    f.wait = RUNNABLE;
                    f.gen = 0;
#ifdef QX_GRID_ASAN
                    // The frames a fiber leaves by switching away for good
                    // (a finished fiber's top frames; all of a stuck one's)
                    // never clear their redzones.
                    const size_t left = st.dirty ? kStack : size_t(4096);
                    __asan_unpoison_memory_region(f.stack + kStack - left, left);
#endif
                    grid_runner::setup(f.thread, &b, l, bx, by, bz, i);
                    grid_fiber_make(&f.context, f.stack, kStack, fiber_main);
                }
#ifdef QX_GRID_ASAN
                st.dirty = false;
#endif
                if (!run_block(&b)) {
                    uint32_t at_barrier = 0, at_warp = 0, finished = 0;
                    for (const fiber &f : b.fibers) {
                        at_barrier += f.wait == AT_BARRIER;
                        at_warp += f.wait == AT_WARP;
                        finished += f.wait == FINISHED;
                    }
                    fail(report, here,
                         "barrier not reached by every thread: %u at the block barrier, %u at a warp exchange, "
                         "%u finished",
                         at_barrier, at_warp, finished);
                    status = GRID_STUCK;
#ifdef QX_GRID_ASAN
                    st.dirty = true;
#endif
                } else if (b.shared_overflow) {
                    fail(report, here, "static shared memory above %u bytes", GRID_STATIC_SHARED);
                    status = GRID_SHARED_OVERFLOW;
                }
            }
        }
    }
#ifdef QX_GRID_TSAN
    for (fiber &f : b.fibers) __tsan_destroy_fiber(f.tsan_fiber);
#endif
    t_block = outer;
    t_fn = outer_fn;
    return status;
}
