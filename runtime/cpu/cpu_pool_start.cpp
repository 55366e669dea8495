// Starting a CPU device's thread pool: its workers are made here, parked,
// and handed to the pool library when it asks for threads (see the header).
#include "runtime/cpu/cpu_pool_start.h"

#include <atomic>

static std::atomic<long> g_fail_at{-1};
static std::atomic<long> g_thread_starts{0};

void cpu_pool_fail_thread_start_for_test(long k) {
    g_fail_at.store(-1);
    g_thread_starts.store(0);
    g_fail_at.store(k < 0 ? -1 : k);
}

#if defined(__linux__) && defined(__x86_64__)
#include <dlfcn.h>
#include <errno.h>
#include <pthread.h>
#include <string.h>
#include <time.h>

#include "base/memory.h"
#include "runtime/cpu/loaded_object.h"

// How long a start waits for another copy of this library to give the slot
// back before it makes its pool the pool library's own way. A copy holds
// it while its own pool starts, which takes far less.
static const long kSlotWaitMicroseconds = 1000000;
static std::atomic<long> g_slot_wait{kSlotWaitMicroseconds};

void cpu_pool_set_slot_wait_for_test(long microseconds) {
    g_slot_wait.store(microseconds < 0 ? kSlotWaitMicroseconds : microseconds);
}

namespace {

// Every worker made here is made through this, where the test seam can fail it.
int start_thread(pthread_t *out, void *(*routine)(void *), void *arg) {
    if (g_thread_starts.fetch_add(1) == g_fail_at.load()) return EAGAIN;
    return pthread_create(out, nullptr, routine, arg);
}

// ---- Parked workers.

struct launcher;

struct parked {
    launcher *owner;
    pthread_t thread;
    void *(*routine)(void *);  // what the pool hands it; NULL until then
    void *arg;
};

struct launcher {
    pthread_mutex_t mutex;
    pthread_cond_t changed;  // a routine handed out, the rest released, or a thread gone on
    size_t count;            // threads parked
    size_t handed;           // of them, given a routine (in order)
    size_t gone_on;          // of them, past the wait: they no longer read the launcher
    bool released;           // the threads not handed a routine end
    parked *threads;
};

// A parked worker: waits for the routine the pool hands it, or for the
// release, and becomes the pool's worker (its result is the routine's, so
// the pool's join reads what it expects).
void *parked_main(void *raw) {
    parked *self = (parked *)raw;
    launcher *l = self->owner;
    pthread_mutex_lock(&l->mutex);
    while (!self->routine && !l->released) pthread_cond_wait(&l->changed, &l->mutex);
    void *(*routine)(void *) = self->routine;
    void *arg = self->arg;
    l->gone_on++;
    pthread_cond_broadcast(&l->changed);
    pthread_mutex_unlock(&l->mutex);
    return routine ? routine(arg) : nullptr;
}

// Ends what `l` parked and not handed out, and frees it: the threads
// handed a routine belong to the pool now.
void launcher_end(launcher *l) {
    pthread_mutex_lock(&l->mutex);
    l->released = true;
    pthread_cond_broadcast(&l->changed);
    while (l->gone_on < l->count) pthread_cond_wait(&l->changed, &l->mutex);
    pthread_mutex_unlock(&l->mutex);
    for (size_t i = l->handed; i < l->count; i++) pthread_join(l->threads[i].thread, nullptr);
    pthread_cond_destroy(&l->changed);
    pthread_mutex_destroy(&l->mutex);
    mem_free(l);
}

// `workers` threads parked; NULL when one cannot be made (those made have
// ended).
launcher *launcher_new(size_t workers) {
    auto *l = (launcher *)mem_calloc(1, sizeof(launcher) + workers * sizeof(parked));
    if (!l) return nullptr;
    pthread_mutex_init(&l->mutex, nullptr);
    pthread_cond_init(&l->changed, nullptr);
    l->threads = (parked *)(l + 1);
    for (size_t i = 0; i < workers; i++) {
        l->threads[i].owner = l;
        if (start_thread(&l->threads[i].thread, parked_main, &l->threads[i]) != 0) break;
        l->count++;
    }
    if (l->count == workers) return l;
    launcher_end(l);
    return nullptr;
}

// The thread starting a pool while this copy holds the slot (none: 0), and
// the launcher of its parked threads. The stand-in compares the calling
// thread with the creator before anything else, so only the creator, inside
// its own start, reads the launcher: no other thread can read it while the
// creator frees it.
std::atomic<pthread_t> g_creator{};
launcher *g_launcher = nullptr;  // read and written by the creator only

// Stands for pthread_create in the pool library while this copy holds the
// slot. Any other caller (another copy of this library, the host's own
// pools), or a request beyond the parked threads, gets a thread made as
// usual.
int take_parked_thread(pthread_t *out, const pthread_attr_t *attr, void *(*routine)(void *), void *arg) {
    if (pthread_equal(g_creator.load(std::memory_order_acquire), pthread_self())) {
        launcher *l = g_launcher;
        pthread_mutex_lock(&l->mutex);
        const bool free = l->handed < l->count;
        if (free) {
            parked *p = &l->threads[l->handed++];
            p->routine = routine;
            p->arg = arg;
            *out = p->thread;
            pthread_cond_broadcast(&l->changed);
        }
        pthread_mutex_unlock(&l->mutex);
        if (free) return 0;
    }
    return pthread_create(out, attr, routine, arg);
}

// ---- The pool library's import of pthread_create: the slot of its global
// offset table that its calls jump through, found from its dynamic section.

struct import_search {
    uintptr_t pool_code;  // the pool library's pthreadpool_create, as this library sees it
    uintptr_t own_code;   // a function of this library's
    bool by_name;         // look for the object that defines pthreadpool_create
    void **slot;          // found: the slot
    uintptr_t begin, end;  // found: the addresses the pool library spans
};

int find_import(dl_phdr_info *info, size_t, void *raw) {
    auto *search = (import_search *)raw;
    loaded_object o;
    if (!search->by_name) {
        if (!loaded_object_holds(info, search->pool_code)) return 0;
        if (!loaded_object_read(info, &o)) return 1;
        // A program built without PIE that takes the pool function's
        // address holds an entry of its own for it, which every object
        // sees as the function: the pool library is the object after it
        // that defines the function, as the loader binds calls to it.
        if (!loaded_object_defines(&o, "pthreadpool_create") && loaded_object_imports(&o, "pthreadpool_create")) {
            search->by_name = true;
            return 1;
        }
    } else if (!loaded_object_read(info, &o) || !loaded_object_defines(&o, "pthreadpool_create")) {
        return 0;
    }
    // The pool built into the same object as this code: its calls and ours
    // go through one slot, which cannot stand for only the pool's.
    if (loaded_object_holds(info, search->own_code)) return 1;
    search->slot = loaded_object_import_slot(&o, "pthread_create");
    search->begin = UINTPTR_MAX;
    search->end = 0;
    for (ElfW(Half) i = 0; i < info->dlpi_phnum; i++) {
        const ElfW(Phdr) &ph = info->dlpi_phdr[i];
        if (ph.p_type != PT_LOAD) continue;
        if (o.base + ph.p_vaddr < search->begin) search->begin = o.base + ph.p_vaddr;
        if (o.base + ph.p_vaddr + ph.p_memsz > search->end) search->end = o.base + ph.p_vaddr + ph.p_memsz;
    }
    return 1;
}

// The pool library's import, looked for once; its slot is NULL where there
// is none to take over.
const import_search &pool_import() {
    static pthread_once_t once = PTHREAD_ONCE_INIT;
    static import_search search;
    pthread_once(&once, [] {
        search.pool_code = (uintptr_t)&pthreadpool_create;
        search.own_code = (uintptr_t)&cpu_pool_start;
        dl_iterate_phdr(find_import, &search);
        if (search.by_name) dl_iterate_phdr(find_import, &search);
    });
    return search;
}

// Whether the slot holds what it holds when no copy of this library has its
// own function there: the pool library's entry that binds it at its first
// call, or the function it is bound to (as it is for this library). Only
// then is it taken over, so that copies of this library loaded from other
// paths never put their functions over one another's.
bool unhooked(const import_search &import, void *value) {
    const uintptr_t v = (uintptr_t)value;
    return (v >= import.begin && v < import.end) || value == (void *)&pthread_create;
}

// Pools start one at a time from this copy of the library.
pthread_mutex_t g_start_mutex = PTHREAD_MUTEX_INITIALIZER;

// Keeps this copy of the library loaded for good, before its function first
// goes into the slot: a thread of the pool library's that read the slot
// then may enter the function after the slot is given back, so its code
// must never be unmapped. False where it cannot be done (out of memory).
bool pinned(void) {
    static bool done = false;  // under g_start_mutex
    if (done) return true;
    Dl_info info;
    link_map *map = nullptr;
    if (!dladdr1((void *)&take_parked_thread, &info, (void **)&map, RTLD_DL_LINKMAP) || !map) return false;
    // In the program itself, it is never unloaded.
    if (map->l_name[0] != '\0') {
        void *self = dlopen(map->l_name, RTLD_LAZY | RTLD_NOLOAD | RTLD_NODELETE);
        if (!self) return false;
        dlclose(self);
    }
    done = true;
    return true;
}

// Waits for the slot to hold what `unhooked` takes, then puts `ours` in it;
// returns what it held, or NULL where something else held it longer than
// the wait.
void *take_slot(const import_search &import, void *ours) {
    void *saved = __atomic_load_n(import.slot, __ATOMIC_ACQUIRE);
    timespec began, now, pause = {0, 20000};
    clock_gettime(CLOCK_MONOTONIC, &began);
    for (;;) {
        if (unhooked(import, saved)) {
            if (__atomic_compare_exchange_n(import.slot, &saved, ours, false, __ATOMIC_ACQ_REL, __ATOMIC_ACQUIRE))
                return saved;
            continue;
        }
        clock_gettime(CLOCK_MONOTONIC, &now);
        const long waited = (now.tv_sec - began.tv_sec) * 1000000 + (now.tv_nsec - began.tv_nsec) / 1000;
        if (waited >= g_slot_wait.load()) return nullptr;
        nanosleep(&pause, nullptr);
        if (pause.tv_nsec < 2000000) pause.tv_nsec *= 2;
        saved = __atomic_load_n(import.slot, __ATOMIC_ACQUIRE);
    }
}

}  // namespace

bool cpu_pool_start_takes_over_for_test(void) { return pool_import().slot != nullptr; }

void **cpu_pool_import_slot_for_test(void) { return pool_import().slot; }

pthreadpool_t cpu_pool_start(size_t threads) {
    if (threads <= 1) return pthreadpool_create(threads);
    const import_search &import = pool_import();
    if (!import.slot) return pthreadpool_create(threads);
    pthread_mutex_lock(&g_start_mutex);
    launcher *l = pinned() ? launcher_new(threads - 1) : nullptr;
    if (!l) {
        pthread_mutex_unlock(&g_start_mutex);
        return nullptr;
    }
    void *const ours = (void *)&take_parked_thread;
    void *const saved = take_slot(import, ours);
    pthreadpool_t pool = nullptr;
    if (saved) {
        g_launcher = l;
        g_creator.store(pthread_self(), std::memory_order_release);
        pool = pthreadpool_create(threads);
        g_creator.store(pthread_t{}, std::memory_order_release);
        g_launcher = nullptr;
        // Where the loader bound the slot meanwhile (a first call through it
        // on another thread), its binding stays.
        void *expected = ours;
        __atomic_compare_exchange_n(import.slot, &expected, saved, false, __ATOMIC_ACQ_REL, __ATOMIC_ACQUIRE);
        launcher_end(l);
    } else {
        // Something held the slot for longer than another copy of this
        // library starting its pool would: this pool is made the pool
        // library's own way, once its workers have shown they can be started.
        launcher_end(l);
        pool = pthreadpool_create(threads);
    }
    pthread_mutex_unlock(&g_start_mutex);
    return pool;
}

#else  // The pool library makes its threads as this build's pool does: it sees their failure.

bool cpu_pool_start_takes_over_for_test(void) { return false; }

void **cpu_pool_import_slot_for_test(void) { return nullptr; }

void cpu_pool_set_slot_wait_for_test(long) {}

pthreadpool_t cpu_pool_start(size_t threads) { return pthreadpool_create(threads); }

#endif
