// Per-thread keys: pthread keys, or fiber-local storage on Windows (whose
// callback runs at a thread's end, as a key's destructor does).
#include "base/thread_key.h"

#include <mutex>

#ifdef _WIN32
#include <windows.h>
#endif

namespace {

std::mutex g_make_lock;  // keys made on first use may be made by two threads at once

bool key_create(thread_key_index *index, void (*at_thread_end)(void *value)) {
#ifdef _WIN32
    // A plain function of one pointer is a callback of the 64-bit Windows
    // calling convention.
    const DWORD made = FlsAlloc((PFLS_CALLBACK_FUNCTION)(void (*)(void))at_thread_end);
    if (made == FLS_OUT_OF_INDEXES) return false;
    *index = made;
    return true;
#else
    return pthread_key_create(index, at_thread_end) == 0;
#endif
}

}  // namespace

bool thread_key_make(thread_key *key, void (*at_thread_end)(void *value)) {
    if (key->made.load(std::memory_order_acquire)) return true;
    std::lock_guard<std::mutex> hold(g_make_lock);
    if (key->made.load(std::memory_order_relaxed)) return true;
    if (!key_create(&key->index, at_thread_end)) return false;
    key->made.store(true, std::memory_order_release);
    return true;
}

void thread_key_delete(thread_key *key) {
    std::lock_guard<std::mutex> hold(g_make_lock);
    if (!key->made.load(std::memory_order_relaxed)) return;
    key->made.store(false, std::memory_order_relaxed);
#ifdef _WIN32
    FlsFree(key->index);
#else
    pthread_key_delete(key->index);
#endif
}

#ifdef _WIN32

void *thread_key_get(const thread_key *key) {
    return key->made.load(std::memory_order_acquire) ? FlsGetValue(key->index) : nullptr;
}

bool thread_key_set(thread_key *key, void *value) {
    return key->made.load(std::memory_order_acquire) && FlsSetValue(key->index, value) != 0;
}

uintptr_t thread_self_id(void) { return (uintptr_t)GetCurrentThreadId(); }

#endif
