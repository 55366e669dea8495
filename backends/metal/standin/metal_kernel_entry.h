// The entry of one kernel compiled as C++: unpacks a dispatch's argument
// table by index into the kernel's parameters and runs the kernel on the CPU
// grid executor with the dispatch's geometry.
//
//     METAL_KERNEL_ENTRY(taabe153, metal_thread_position_in_grid)
//
// defines metal_run_taabe153 (a metal_kernel_fn). The kernel's first
// parameters are its [[buffer(i)]] arguments in index order 0, 1, 2, ...;
// after them come the parameters listed in the entry, in order: the
// built-ins and threadgroup memory ([[threadgroup(i)]]).
#pragma once

#include <stdio.h>

#include <tuple>
#include <type_traits>
#include <utility>

#include "backends/grid/grid_executor.h"
#include "backends/metal/standin/metal_as_cpp.h"
#include "backends/metal/standin/metal_kernel_abi.h"

namespace metal_entry {

// One piece of a dispatch: the groups of one shape. dispatchThreads splits
// into up to 8 pieces (full groups, and the clipped groups at the far edge
// of each dimension); dispatchThreadgroups is one piece.
struct piece {
    const metal_argument_table *args;
    const metal_dispatch *dispatch;
    metal_size first_group;  // group position of the piece's first group
    metal_size threads_per_grid;
    metal_size groups_per_grid;
    size_t threadgroup_offset[METAL_ARGUMENT_SLOTS];
};

// A built-in value: converts to the scalar (x) or vector type of the
// kernel's parameter.
struct value3 {
    uint32_t x, y, z;
    operator uint32_t() const { return x; }
    operator unsigned short() const { return (unsigned short)x; }
    operator metal::uint2() const { return metal::uint2(x, y); }
    operator metal::uint3() const { return metal::uint3(x, y, z); }
};

template <class... B>
struct builtins_of {};
template <class... P>
struct params_of {};

struct context {
    grid_thread &t;
    const piece &p;
};

// How the kernel language lets a built-in's parameter be declared. The
// position and size built-ins are scalars or vectors of 2 or 3 components,
// the same number in every one of them that a kernel declares; the index
// built-ins are scalars.
enum attribute { POSITION, INDEX, MEMORY };
template <class T>
struct components : std::integral_constant<int, 1> {};
template <class T>
struct components<metal::vec2<T>> : std::integral_constant<int, 2> {};
template <class T>
struct components<metal::vec3<T>> : std::integral_constant<int, 3> {};
template <class T>
struct components<metal::vec4<T>> : std::integral_constant<int, 4> {};

// 0 when the parameter types P of the built-ins B are declared as the
// language requires; otherwise 1 + the index of the first built-in that is not.
template <class... B, class... P>
constexpr int misdeclared_builtin(builtins_of<B...>, params_of<P...>) {
    const attribute kinds[] = {MEMORY, B::kind...};
    const int dims[] = {0, components<typename std::decay<P>::type>::value...};
    int position = 0;
    for (size_t i = 1; i < sizeof kinds / sizeof kinds[0]; i++) {
        if (kinds[i] == INDEX && dims[i] != 1) return int(i);
        if (kinds[i] != POSITION) continue;
        if (dims[i] > 3) return int(i);
        if (position == 0) position = dims[i];
        if (dims[i] != position) return int(i);
    }
    return 0;
}

}  // namespace metal_entry

// Built-ins, by their attribute names.
struct metal_thread_position_in_grid {
    static constexpr metal_entry::attribute kind = metal_entry::POSITION;
    static metal_entry::value3 get(const metal_entry::context &c) {
        const metal_size &g = c.p.dispatch->threads_per_group;
        return {(c.p.first_group.x + c.t.block_x()) * g.x + c.t.thread_x(),
                (c.p.first_group.y + c.t.block_y()) * g.y + c.t.thread_y(),
                (c.p.first_group.z + c.t.block_z()) * g.z + c.t.thread_z()};
    }
};
struct metal_thread_position_in_threadgroup {
    static constexpr metal_entry::attribute kind = metal_entry::POSITION;
    static metal_entry::value3 get(const metal_entry::context &c) {
        return {c.t.thread_x(), c.t.thread_y(), c.t.thread_z()};
    }
};
struct metal_threadgroup_position_in_grid {
    static constexpr metal_entry::attribute kind = metal_entry::POSITION;
    static metal_entry::value3 get(const metal_entry::context &c) {
        return {c.p.first_group.x + c.t.block_x(), c.p.first_group.y + c.t.block_y(),
                c.p.first_group.z + c.t.block_z()};
    }
};
struct metal_threads_per_threadgroup {
    static constexpr metal_entry::attribute kind = metal_entry::POSITION;  // clipped at the grid's edge
    static metal_entry::value3 get(const metal_entry::context &c) {
        return {c.t.block_dim_x(), c.t.block_dim_y(), c.t.block_dim_z()};
    }
};
struct metal_threads_per_grid {
    static constexpr metal_entry::attribute kind = metal_entry::POSITION;
    static metal_entry::value3 get(const metal_entry::context &c) {
        return {c.p.threads_per_grid.x, c.p.threads_per_grid.y, c.p.threads_per_grid.z};
    }
};
struct metal_threadgroups_per_grid {
    static constexpr metal_entry::attribute kind = metal_entry::POSITION;
    static metal_entry::value3 get(const metal_entry::context &c) {
        return {c.p.groups_per_grid.x, c.p.groups_per_grid.y, c.p.groups_per_grid.z};
    }
};
struct metal_thread_index_in_threadgroup {
    static constexpr metal_entry::attribute kind = metal_entry::INDEX;
    static metal_entry::value3 get(const metal_entry::context &c) { return {c.t.thread_linear(), 0, 0}; }
};
struct metal_thread_index_in_simdgroup {
    static constexpr metal_entry::attribute kind = metal_entry::INDEX;
    static metal_entry::value3 get(const metal_entry::context &c) { return {c.t.lane(), 0, 0}; }
};
struct metal_simdgroup_index_in_threadgroup {
    static constexpr metal_entry::attribute kind = metal_entry::INDEX;
    static metal_entry::value3 get(const metal_entry::context &c) { return {c.t.warp_id(), 0, 0}; }
};
struct metal_threads_per_simdgroup {
    static constexpr metal_entry::attribute kind = metal_entry::INDEX;
    static metal_entry::value3 get(const metal_entry::context &c) { return {c.t.warp_size(), 0, 0}; }
};
struct metal_simdgroups_per_threadgroup {
    static constexpr metal_entry::attribute kind = metal_entry::INDEX;
    static metal_entry::value3 get(const metal_entry::context &c) {
        const uint32_t n = c.t.block_dim_x() * c.t.block_dim_y() * c.t.block_dim_z();
        return {(n + c.t.warp_size() - 1) / c.t.warp_size(), 0, 0};
    }
};
// Threadgroup memory argument i: the group's share of the executor's
// dynamic shared region.
template <int I>
struct metal_threadgroup_memory {
    static constexpr metal_entry::attribute kind = metal_entry::MEMORY;
    struct pointer {
        void *p;
        template <class T>
        operator T *() const { return static_cast<T *>(p); }
    };
    static pointer get(const metal_entry::context &c) {
        return {c.t.dyn_shared<char>() + c.p.threadgroup_offset[I]};
    }
};

namespace metal_entry {

template <class P>
P bind(const metal_argument_table *a, size_t i) {
    if constexpr (std::is_pointer<P>::value) {
        return static_cast<P>(a->address[i]);
    } else {
        typedef typename std::remove_reference<P>::type T;
        return *static_cast<T *>(a->address[i]);
    }
}

template <class... B>
struct builtins {};

template <auto F, class B>
struct runner;

template <class... P, void (*F)(P...), class... B>
struct runner<F, builtins<B...>> {
    static constexpr size_t n_bound = sizeof...(P) - sizeof...(B);
    static_assert(sizeof...(P) >= sizeof...(B), "more built-ins than parameters");
    static_assert(n_bound <= METAL_ARGUMENT_SLOTS, "too many arguments");
    template <size_t... J>
    static constexpr int misdeclared(std::index_sequence<J...>) {
        return misdeclared_builtin(builtins_of<B...>{},
                                   params_of<typename std::tuple_element<n_bound + J, std::tuple<P...>>::type...>{});
    }
    static_assert(misdeclared(std::index_sequence_for<B...>{}) == 0,
                  "position and size built-ins must all be scalars or all vectors of one length, "
                  "index built-ins scalars");

    template <size_t... I, size_t... J>
    static void call(grid_thread &t, const piece &p, std::index_sequence<I...>, std::index_sequence<J...>) {
        typedef std::tuple<P...> params;
        const context c{t, p};
        F(bind<typename std::tuple_element<I, params>::type>(p.args, I)..., B::get(c)...);
        (void)c;
    }
    static void body(grid_thread &t, void *user) {
        call(t, *static_cast<const piece *>(user), std::make_index_sequence<n_bound>{},
             std::index_sequence_for<B...>{});
    }
};

// Runs `fn` over the dispatch once the first `bound` table entries are
// bound; failures are kept for metal_kernel_last_failure.
void run(const char *name, grid_fn fn, size_t bound, const metal_argument_table *args,
         const metal_dispatch *dispatch);

}  // namespace metal_entry

#define METAL_KERNEL_ENTRY(name, ...)                                                                      \
    void metal_run_##name(const metal_argument_table *args, const metal_dispatch *dispatch) {              \
        typedef metal_entry::runner<&name, metal_entry::builtins<__VA_ARGS__>> runner;                     \
        metal_entry::run(#name, &runner::body, runner::n_bound, args, dispatch);                           \
    }
