// Compiles a kernel file of the Metal library as C++ for the CPU grid
// executor: the address-space qualifiers become nothing (or const), the
// attributes are ignored, threadgroup arrays declared in a kernel become
// storage shared by the fibers of the running group, and the SIMD-group and
// barrier functions act on the executor's current thread (one SIMD group is
// one executor warp of the dispatch's SIMD width). The built-in arguments
// ([[thread_position_in_grid]] and the like) and the argument table are
// supplied by the kernel's entry (metal_kernel_entry.h).
//
// The kernel files include <metal_stdlib>; the include path of the C++ build
// resolves that name to a file that includes this header.
#pragma once

#include <float.h>
#include <stddef.h>
#include <stdint.h>
#include <string.h>

#include <cmath>
#include <type_traits>

#include "backends/grid/grid_executor.h"

namespace metal {

typedef unsigned int uint;
typedef unsigned short ushort;
typedef unsigned char uchar;

template <class T>
struct vec2 {
    T x, y;
    vec2() : x(), y() {}
    vec2(T a, T b) : x(a), y(b) {}
};
template <class T>
struct vec3 {
    T x, y, z;
    vec3() : x(), y(), z() {}
    vec3(T a, T b, T c) : x(a), y(b), z(c) {}
};
template <class T>
struct vec4 {
    T x, y, z, w;
    vec4() : x(), y(), z(), w() {}
    vec4(T a, T b, T c, T d) : x(a), y(b), z(c), w(d) {}
};
typedef vec2<uint> uint2;
typedef vec3<uint> uint3;
typedef vec4<uint> uint4;
typedef vec2<int> int2;
typedef vec3<int> int3;
typedef vec2<float> float2;
typedef vec4<float> float4;

enum class mem_flags { mem_none = 0, mem_device = 1, mem_threadgroup = 2 };
enum memory_order { memory_order_relaxed };

// Barrier of the running group. Every thread of the group must reach it.
inline void threadgroup_barrier(mem_flags) { grid_current_thread()->sync(); }

// The SIMD-group functions of the kernel language take 16- and 32-bit
// integers and floats only (no 64-bit or 8-bit types): a kernel that asks
// for another type does not compile here either.
template <class T>
struct simd_type
    : std::integral_constant<bool, std::is_same<T, float>::value || std::is_same<T, int>::value ||
                                       std::is_same<T, uint>::value || std::is_same<T, short>::value ||
                                       std::is_same<T, ushort>::value> {};
#define METAL_SIMD_TYPE(T) \
    static_assert(simd_type<T>::value, "SIMD-group functions take float, int, uint, short or ushort")

// SIMD-group reductions over the lanes that exist.
template <class T>
inline T simd_sum(T v) {
    METAL_SIMD_TYPE(T);
    return grid_current_thread()->warp_sum(v);
}
template <class T>
inline T simd_max(T v) {
    METAL_SIMD_TYPE(T);
    return grid_current_thread()->warp_max(v);
}
template <class T>
inline T simd_min(T v) {
    METAL_SIMD_TYPE(T);
    return grid_current_thread()->warp_min(v);
}
template <class T>
inline T simd_shuffle(T v, ushort lane) {
    METAL_SIMD_TYPE(T);
    return grid_current_thread()->shfl(v, lane);
}
template <class T>
inline T simd_shuffle_xor(T v, ushort mask) {
    METAL_SIMD_TYPE(T);
    return grid_current_thread()->shfl_xor(v, mask);
}
#undef METAL_SIMD_TYPE

// Atomics: fibers never run at once, so a plain add is atomic.
template <class T>
struct metal_atomic {
    T value;
};
typedef metal_atomic<float> atomic_float;
typedef metal_atomic<int> atomic_int;
typedef metal_atomic<uint> atomic_uint;
template <class T>
inline T atomic_fetch_add_explicit(metal_atomic<T> *p, T v, memory_order) {
    const T old = p->value;
    p->value = old + v;
    return old;
}
template <class T>
inline void atomic_store_explicit(metal_atomic<T> *p, T v, memory_order) { p->value = v; }
template <class T>
inline T atomic_load_explicit(metal_atomic<T> *p, memory_order) { return p->value; }

template <class T, class U>
inline T as_type(U v) {
    static_assert(sizeof(T) == sizeof(U), "as_type keeps the size");
    T r;
    memcpy(&r, &v, sizeof r);
    return r;
}

// min, max and clamp are taken here on floats and integers of 32 bits or
// fewer only (what the kernels need of the language's common and integer
// functions).
template <class T>
struct narrow_type
    : std::integral_constant<bool, std::is_same<T, float>::value ||
                                       (std::is_integral<T>::value && sizeof(T) <= 4 && !std::is_same<T, bool>::value)> {};
template <class T>
inline T min(T a, T b) {
    static_assert(narrow_type<T>::value, "min of a 64-bit or other type");
    return b < a ? b : a;
}
template <class T>
inline T max(T a, T b) {
    static_assert(narrow_type<T>::value, "max of a 64-bit or other type");
    return a < b ? b : a;
}
template <class T>
inline T clamp(T v, T lo, T hi) { return min(max(v, lo), hi); }
inline float fmax(float a, float b) { return std::fmax(a, b); }
inline float fmin(float a, float b) { return std::fmin(a, b); }
inline float abs(float x) { return std::fabs(x); }
inline float fabs(float x) { return std::fabs(x); }
inline float exp(float x) { return std::exp(x); }
inline float log(float x) { return std::log(x); }
inline float sqrt(float x) { return std::sqrt(x); }
inline float rsqrt(float x) { return 1.0f / std::sqrt(x); }
inline float tanh(float x) { return std::tanh(x); }
inline float cos(float x) { return std::cos(x); }
inline float sin(float x) { return std::sin(x); }
inline float floor(float x) { return std::floor(x); }
inline float ceil(float x) { return std::ceil(x); }
inline float rint(float x) { return std::rint(x); }
inline float round(float x) { return std::round(x); }
inline float pow(float x, float y) { return std::pow(x, y); }
inline bool isnan(float x) { return std::isnan(x); }
inline bool isinf(float x) { return std::isinf(x); }
inline bool isfinite(float x) { return std::isfinite(x); }
// The fast forms: the exact functions here.
namespace fast {
inline float exp(float x) { return std::exp(x); }
inline float sqrt(float x) { return std::sqrt(x); }
inline float rsqrt(float x) { return 1.0f / std::sqrt(x); }
inline float cos(float x) { return std::cos(x); }
inline float sin(float x) { return std::sin(x); }
inline float tanh(float x) { return std::tanh(x); }
inline float divide(float x, float y) { return x / y; }
}  // namespace fast
namespace precise {
inline float exp(float x) { return std::exp(x); }
inline float sqrt(float x) { return std::sqrt(x); }
inline float divide(float x, float y) { return x / y; }
}  // namespace precise

}  // namespace metal

// The kernel language's address spaces and function kind.
#define kernel
#define device
#define constant const
#define thread
// Threadgroup arrays declared in a kernel are shared by the fibers of a
// group; the groups of a dispatch run one after another on one OS thread.
// A kernel that takes threadgroup memory as an argument ([[threadgroup(i)]])
// is compiled with METAL_THREADGROUP_ARGUMENTS, where the qualifier becomes
// volatile: a qualifier a parameter may carry that also leaves the attribute
// [[threadgroup(i)]] well-formed (and ignored). Such a kernel keeps no
// threadgroup arrays of its own.
#ifdef METAL_THREADGROUP_ARGUMENTS
#define threadgroup volatile
#else
#define threadgroup static thread_local
#endif

// The attributes ([[buffer(i)]], [[thread_position_in_grid]], ...) mean
// nothing to the C++ compiler; the entry binds by index instead.
#pragma GCC diagnostic ignored "-Wattributes"
#pragma GCC diagnostic ignored "-Wunused-parameter"
