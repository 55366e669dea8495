// Per-thread keys: pthread keys, or fiber-local storage on Windows (whose
// callback runs at a thread's end, as a key's destructor does).
#include "base/thread_key.h"

#ifdef _WIN32
#include <windows.h>

bool thread_key_make(thread_key *key, void (*at_thread_end)(void *value)) {
    // A plain function of one pointer is a callback of the 64-bit Windows
    // calling convention.
    const DWORD index = FlsAlloc((PFLS_CALLBACK_FUNCTION)(void (*)(void))at_thread_end);
    if (index == FLS_OUT_OF_INDEXES) return false;
    *key = index;
    return true;
}

void thread_key_delete(thread_key key) { FlsFree(key); }

void *thread_key_get(thread_key key) { return FlsGetValue(key); }

bool thread_key_set(thread_key key, void *value) { return FlsSetValue(key, value) != 0; }

uintptr_t thread_self_id(void) { return (uintptr_t)GetCurrentThreadId(); }

#else

bool thread_key_make(thread_key *key, void (*at_thread_end)(void *value)) {
    return pthread_key_create(key, at_thread_end) == 0;
}

void thread_key_delete(thread_key key) { pthread_key_delete(key); }

#endif
