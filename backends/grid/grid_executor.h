// CPU grid executor: runs a kernel body written for a GPU grid on the CPU.
//
// Blocks run one after another (x fastest, then y, then z). The threads of a
// block run as cooperative fibers in linear thread order; a block barrier or a
// warp exchange makes the fiber yield until every thread it waits for has
// arrived. Nothing runs in parallel, so results are exact and repeatable.
//
// Kernel bodies are templates over their context (see grid_kernel.h). Here
// the context is `grid_thread`; a body is run with
//
//     grid_run(launch, grid_entry<&body<grid_thread>>, args)
//
// where `args` is the `void **` array of pointers to the arguments, as a GPU
// launch takes them; grid_entry unpacks them in the body's parameter order.
//
// Semantics shared with the GPU context:
// - Warps are 32 consecutive linear thread ids; the last warp of a block may
//   be partial. shfl_xor from a lane that does not exist returns the caller's
//   own value; warp_sum/max/min combine exactly the lanes that exist.
// - Static shared memory (grid_thread::shared) and the dynamic shared region
//   are per block and start filled with 0xFF bytes (NaN for floats), so a
//   body reading shared memory it never wrote gives a visible wrong result.
// - A barrier or warp exchange that some threads never reach (they finished
//   or wait elsewhere) ends the launch with GRID_STUCK instead of hanging.
// - atomic_add is a plain add: no two fibers run at once.
#pragma once

#include <stddef.h>
#include <stdint.h>
#include <string.h>

#include <tuple>
#include <type_traits>
#include <utility>

struct grid_dim3 {
    uint32_t x, y, z;
};

struct grid_launch {
    grid_dim3 grid;
    grid_dim3 block;
    size_t dyn_shared;  // bytes of dynamic shared memory per block
    // Threads per warp: a power of two up to GRID_WARP; 0 means GRID_WARP.
    uint32_t warp_size = 0;
};

enum grid_status {
    GRID_OK = 0,
    GRID_BAD_CONFIG = 1,      // a zero dimension or more than GRID_MAX_THREADS threads per block
    GRID_NO_MEMORY = 2,       // fiber stacks or shared memory could not be allocated
    GRID_STUCK = 3,           // a barrier or warp exchange not reached by every thread it waits for
    GRID_SHARED_OVERFLOW = 4, // static shared memory above GRID_STATIC_SHARED bytes
};

enum {
    GRID_WARP = 32,
    GRID_MAX_THREADS = 1024,
    GRID_STATIC_SHARED = 48 * 1024,
};

// Where a failed launch stopped: the block and a readable reason.
struct grid_report {
    grid_dim3 block;
    char message[160];
};

struct grid_block_state;

// The context of one CPU thread of the grid.
class grid_thread {
public:
    uint32_t thread_x() const { return tx_; }
    uint32_t thread_y() const { return ty_; }
    uint32_t thread_z() const { return tz_; }
    uint32_t block_x() const { return bx_; }
    uint32_t block_y() const { return by_; }
    uint32_t block_z() const { return bz_; }
    uint32_t block_dim_x() const { return bdim_.x; }
    uint32_t block_dim_y() const { return bdim_.y; }
    uint32_t block_dim_z() const { return bdim_.z; }
    uint32_t grid_dim_x() const { return gdim_.x; }
    uint32_t grid_dim_y() const { return gdim_.y; }
    uint32_t grid_dim_z() const { return gdim_.z; }
    uint32_t thread_linear() const { return linear_; }
    uint32_t lane() const { return linear_ % warp_; }
    uint32_t warp_id() const { return linear_ / warp_; }
    uint32_t warp_size() const { return warp_; }
    uint32_t lanes_in_warp() const { return lanes_; }

    // Block barrier.
    void sync();

    template <class T>
    T shfl_xor(T v, uint32_t mask) {
        static_assert(std::is_trivially_copyable<T>::value && sizeof(T) <= 8, "shuffle up to 8 bytes");
        uint64_t in = 0, out = 0;
        memcpy(&in, &v, sizeof(T));
        out = exchange(in, lane() ^ (mask & (warp_ - 1)));
        T r;
        memcpy(&r, &out, sizeof(T));
        return r;
    }
    // The value of lane `src_lane` (the caller's own if that lane does not exist).
    template <class T>
    T shfl(T v, uint32_t src_lane) {
        static_assert(std::is_trivially_copyable<T>::value && sizeof(T) <= 8, "shuffle up to 8 bytes");
        uint64_t in = 0, out = 0;
        memcpy(&in, &v, sizeof(T));
        out = exchange(in, src_lane & (warp_ - 1));
        T r;
        memcpy(&r, &out, sizeof(T));
        return r;
    }
    template <class T>
    T warp_sum(T v) {
        for (uint32_t m = warp_ / 2; m > 0; m /= 2) {
            const T o = shfl_xor(v, m);
            if ((lane() ^ m) < lanes_) v = v + o;
        }
        return v;
    }
    template <class T>
    T warp_max(T v) {
        for (uint32_t m = warp_ / 2; m > 0; m /= 2) {
            const T o = shfl_xor(v, m);
            if ((lane() ^ m) < lanes_ && o > v) v = o;
        }
        return v;
    }
    template <class T>
    T warp_min(T v) {
        for (uint32_t m = warp_ / 2; m > 0; m /= 2) {
            const T o = shfl_xor(v, m);
            if ((lane() ^ m) < lanes_ && o < v) v = o;
        }
        return v;
    }

    template <class T>
    T atomic_add(T *p, T v) {
        const T old = *p;
        *p = old + v;
        return old;
    }

    // Static shared array of `count` elements. Every thread of a block must
    // ask for its shared arrays in the same order; the n-th request of every
    // thread gets the same memory. NULL after an overflow (the launch then
    // fails with GRID_SHARED_OVERFLOW).
    template <class T>
    T *shared(size_t count) {
        return static_cast<T *>(shared_bytes(count * sizeof(T), alignof(T) > 16 ? alignof(T) : 16));
    }
    // The block's dynamic shared region (the launch's dyn_shared bytes).
    template <class T>
    T *dyn_shared() {
        return static_cast<T *>(dyn_shared_);
    }

private:
    friend struct grid_runner;
    uint64_t exchange(uint64_t v, uint32_t src_lane);
    void *shared_bytes(size_t n, size_t align);

    grid_block_state *blk_ = nullptr;
    uint32_t tx_ = 0, ty_ = 0, tz_ = 0, bx_ = 0, by_ = 0, bz_ = 0;
    grid_dim3 bdim_{}, gdim_{};
    uint32_t linear_ = 0, lanes_ = 0, warp_ = GRID_WARP;
    size_t shared_cursor_ = 0;
    void *dyn_shared_ = nullptr;
};

typedef void (*grid_fn)(grid_thread &t, void *user);

// Runs `fn(thread, user)` for every thread of the grid. On a failure other
// than GRID_BAD_CONFIG the blocks before the failing one have run; `report`
// (may be NULL) names the block and the reason.
grid_status grid_run(const grid_launch &launch, grid_fn fn, void *user, grid_report *report);

// The thread whose fiber is running on this OS thread (NULL outside a
// launch): for kernel built-ins that are free functions rather than methods
// of a context.
grid_thread *grid_current_thread();

// grid_entry<&body<grid_thread>>: a grid_fn whose `user` is the `void **`
// argument array of a launch; each argument is copied out in the body's
// parameter order (after the context).
template <auto F>
struct grid_entry_of;

template <class... A, void (*F)(grid_thread &, A...)>
struct grid_entry_of<F> {
    template <size_t... I>
    static void call(grid_thread &t, void **args, std::index_sequence<I...>) {
        (void)args;  // a kernel without parameters
        F(t, *static_cast<typename std::remove_reference<A>::type *>(args[I])...);
    }
    static void run(grid_thread &t, void *user) {
        call(t, static_cast<void **>(user), std::index_sequence_for<A...>{});
    }
};

template <auto F>
inline constexpr grid_fn grid_entry = &grid_entry_of<F>::run;
