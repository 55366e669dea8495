// Values the library keeps per thread, without thread-local storage.
//
// A library loaded at run time (the Node addon, a plug-in) gets its
// thread-local storage from the C runtime at a thread's first use of it
// (glibc's dynamic thread-local blocks; mingw's emulated ones on Windows),
// and the runtime ends the process when that allocation fails. A key's
// value lives in the thread's own record of the system's thread library (a
// pthread key; fiber-local storage on Windows): reading it never allocates,
// and a write that needs room the thread does not have yet (glibc's keys
// from 32 on; on Windows a thread's first write) fails and says so, for the
// caller to fail its call or go on without the value.
#pragma once

#include <stdint.h>

#include <atomic>

#ifdef _WIN32
typedef unsigned long thread_key_index;  // a fiber-local storage index
#else
#include <pthread.h>
typedef pthread_key_t thread_key_index;
#endif

// A key, and whether it was made: until it is (and after its deletion) every
// thread reads NULL and every write fails.
struct thread_key {
    thread_key_index index{};
    std::atomic<bool> made{false};
};

// Makes the key, unless it is made already, its value NULL on every thread
// until set; safe from several threads at once. `at_thread_end` (or NULL)
// gets a thread's value when the thread ends with one set. False when no key
// can be had.
bool thread_key_make(thread_key *key, void (*at_thread_end)(void *value));
// Deletes the key, if made (at unload: its destructor must not outlive the
// code).
void thread_key_delete(thread_key *key);

#ifdef _WIN32
void *thread_key_get(const thread_key *key);
bool thread_key_set(thread_key *key, void *value);
// The calling thread's identity: nonzero, and no other running thread's.
uintptr_t thread_self_id(void);
#else
inline void *thread_key_get(const thread_key *key) {
    return key->made.load(std::memory_order_acquire) ? pthread_getspecific(key->index) : nullptr;
}
// False when the key is not made or the thread has no room for the value
// (out of memory).
inline bool thread_key_set(thread_key *key, void *value) {
    return key->made.load(std::memory_order_acquire) && pthread_setspecific(key->index, value) == 0;
}
inline uintptr_t thread_self_id(void) { return (uintptr_t)pthread_self(); }
#endif
