// Strings and containers whose memory comes from the library's allocation
// functions (base/memory.h), so that the failure seam sees, and can fail,
// every allocation they make. A failed allocation throws std::bad_alloc,
// which the code that owns the step catches and reports as out of memory
// (status 1, record 200); no exception leaves the library.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <charconv>
#include <new>
#include <string>
#include <string_view>
#include <type_traits>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "base/memory.h"

template <class T>
struct qx_allocator {
    using value_type = T;
    qx_allocator() noexcept = default;
    template <class U>
    qx_allocator(const qx_allocator<U> &) noexcept {}
    T *allocate(size_t n) {
        if (n > SIZE_MAX / sizeof(T)) throw std::bad_alloc();
        void *p = alignof(T) > alignof(max_align_t) ? mem_aligned_alloc(alignof(T), n * sizeof(T))
                                                    : mem_alloc(n * sizeof(T));
        if (!p) throw std::bad_alloc();
        return static_cast<T *>(p);
    }
    void deallocate(T *p, size_t) noexcept { mem_free(p); }
};
template <class T, class U>
bool operator==(const qx_allocator<T> &, const qx_allocator<U> &) noexcept {
    return true;
}
template <class T, class U>
bool operator!=(const qx_allocator<T> &, const qx_allocator<U> &) noexcept {
    return false;
}

using qx_string = std::basic_string<char, std::char_traits<char>, qx_allocator<char>>;
template <class T>
using qx_vector = std::vector<T, qx_allocator<T>>;

// Hashes as std::hash does, strings by their bytes. The string hash is not
// declared noexcept: the standard library's tables then keep each key's
// hash beside it, as libstdc++'s do for std::string, instead of hashing
// keys again while they search.
template <class T>
struct qx_hash : std::hash<T> {};
template <>
struct qx_hash<qx_string> {
    size_t operator()(const qx_string &s) const { return std::hash<std::string_view>()(s); }
};
template <class K, class V, class Hash = qx_hash<K>, class Equal = std::equal_to<K>>
using qx_unordered_map = std::unordered_map<K, V, Hash, Equal, qx_allocator<std::pair<const K, V>>>;
template <class K, class Hash = qx_hash<K>, class Equal = std::equal_to<K>>
using qx_unordered_set = std::unordered_set<K, Hash, Equal, qx_allocator<K>>;

// *out becomes a copy of `text`, a C string from the library's allocation
// functions (NULL: empty), which is freed, also when the copy fails (and
// throws). qx_string_taken returns the copy; the append form adds it to
// *out.
template <class Copy>
void qx_string_copy_and_free(char *text, Copy &&copy) {
    try {
        copy(text ? text : "");
    } catch (...) {
        mem_free(text);
        throw;
    }
    mem_free(text);
}
inline void qx_string_take(qx_string *out, char *text) {
    qx_string_copy_and_free(text, [out](const char *s) { out->assign(s); });
}
inline void qx_string_append_take(qx_string *out, char *text) {
    qx_string_copy_and_free(text, [out](const char *s) { out->append(s); });
}
inline qx_string qx_string_taken(char *text) {
    qx_string s;
    qx_string_take(&s, text);
    return s;
}

// A table made once a process (a function's static): `make()`, its
// allocations not counted by the failure seam (mem_seam_pause). A failed one
// throws as any; the table is then made at its next use. Kept out of line,
// so that a use of the static costs its callers only the test of its guard.
template <class Make>
__attribute__((noinline)) auto qx_made_once(Make &&make) {
    struct paused {
        paused() { mem_seam_pause(1); }
        ~paused() { mem_seam_pause(0); }
    } pause;
    return make();
}

// std::to_string of an integer, as a qx_string.
template <class T, class = std::enable_if_t<std::is_integral_v<T>>>
qx_string qx_to_string(T value) {
    char digits[24];
    const char *end = std::to_chars(digits, digits + sizeof digits, value).ptr;
    return qx_string(digits, (size_t)(end - digits));
}
