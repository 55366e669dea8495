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
#include <errno.h>
#include <link.h>
#include <pthread.h>
#include <string.h>

#include "base/memory.h"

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
    pthread_t creator;       // the thread starting the pool: only its thread creation is taken over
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

// `workers` threads parked for the calling thread; NULL when one cannot be
// made (those made have ended).
launcher *launcher_new(size_t workers) {
    auto *l = (launcher *)mem_calloc(1, sizeof(launcher) + workers * sizeof(parked));
    if (!l) return nullptr;
    pthread_mutex_init(&l->mutex, nullptr);
    pthread_cond_init(&l->changed, nullptr);
    l->creator = pthread_self();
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

// The launcher of the pool being started; its creator's thread creations
// take its parked threads.
std::atomic<launcher *> g_active{nullptr};

// Stands for pthread_create in the pool library while a pool starts. Any
// other caller, or a request beyond the parked threads, gets a thread made
// as usual.
int take_parked_thread(pthread_t *out, const pthread_attr_t *attr, void *(*routine)(void *), void *arg) {
    launcher *l = g_active.load(std::memory_order_acquire);
    if (l && pthread_equal(l->creator, pthread_self())) {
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
    void **slot;          // found: the slot
    uintptr_t begin, end;  // found: the addresses the pool library spans
};

bool object_holds(const dl_phdr_info *info, uintptr_t address) {
    for (ElfW(Half) i = 0; i < info->dlpi_phnum; i++) {
        const ElfW(Phdr) &ph = info->dlpi_phdr[i];
        if (ph.p_type == PT_LOAD && address - info->dlpi_addr - ph.p_vaddr < ph.p_memsz) return true;
    }
    return false;
}

int find_import(dl_phdr_info *info, size_t, void *raw) {
    auto *search = (import_search *)raw;
    const uintptr_t base = info->dlpi_addr;
    if (!object_holds(info, search->pool_code)) return 0;
    // The pool built into the same object as this code: its calls and ours
    // go through one slot, which cannot stand for only the pool's.
    if (object_holds(info, search->own_code)) return 1;
    const ElfW(Phdr) *dynamic = nullptr, *relro = nullptr;
    uintptr_t begin = UINTPTR_MAX, end = 0;
    for (ElfW(Half) i = 0; i < info->dlpi_phnum; i++) {
        const ElfW(Phdr) &ph = info->dlpi_phdr[i];
        if (ph.p_type == PT_DYNAMIC) dynamic = &ph;
        if (ph.p_type == PT_GNU_RELRO) relro = &ph;
        if (ph.p_type != PT_LOAD) continue;
        if (base + ph.p_vaddr < begin) begin = base + ph.p_vaddr;
        if (base + ph.p_vaddr + ph.p_memsz > end) end = base + ph.p_vaddr + ph.p_memsz;
    }
    if (!dynamic) return 1;
    // The loader has made the dynamic section's addresses absolute on some
    // systems and not on others.
    auto at = [base](ElfW(Addr) a) { return a < base ? base + a : a; };
    const ElfW(Sym) *symbols = nullptr;
    const char *names = nullptr;
    const ElfW(Rela) *tables[2] = {nullptr, nullptr};
    size_t bytes[2] = {0, 0};
    bool plt_rela = true;
    for (auto *d = (const ElfW(Dyn) *)(base + dynamic->p_vaddr); d->d_tag != DT_NULL; d++) {
        switch (d->d_tag) {
            case DT_SYMTAB: symbols = (const ElfW(Sym) *)at(d->d_un.d_ptr); break;
            case DT_STRTAB: names = (const char *)at(d->d_un.d_ptr); break;
            case DT_JMPREL: tables[0] = (const ElfW(Rela) *)at(d->d_un.d_ptr); break;
            case DT_PLTRELSZ: bytes[0] = d->d_un.d_val; break;
            case DT_PLTREL: plt_rela = d->d_un.d_val == DT_RELA; break;
            case DT_RELA: tables[1] = (const ElfW(Rela) *)at(d->d_un.d_ptr); break;
            case DT_RELASZ: bytes[1] = d->d_un.d_val; break;
            default: break;
        }
    }
    if (!symbols || !names || !plt_rela) return 1;
    void **slot = nullptr;
    for (int t = 0; t < 2; t++) {
        for (size_t i = 0; tables[t] && i < bytes[t] / sizeof(ElfW(Rela)); i++) {
            const ElfW(Rela) &r = tables[t][i];
            const char *name = names + symbols[ELF64_R_SYM(r.r_info)].st_name;
            // An object that imports the pool's function only stands in for
            // it (a program's own entry for the function's address).
            if (strcmp(name, "pthreadpool_create") == 0) return 1;
            const auto type = ELF64_R_TYPE(r.r_info);
            if ((type != R_X86_64_JUMP_SLOT && type != R_X86_64_GLOB_DAT) || strcmp(name, "pthread_create") != 0)
                continue;
            // A slot made read-only after loading is left alone: changing its
            // page's protection could race with another copy of this library.
            if (relro && r.r_offset - relro->p_vaddr < relro->p_memsz) return 1;
            slot = (void **)(base + r.r_offset);
        }
    }
    search->slot = slot;
    search->begin = begin;
    search->end = end;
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

}  // namespace

bool cpu_pool_start_takes_over_for_test(void) { return pool_import().slot != nullptr; }

pthreadpool_t cpu_pool_start(size_t threads) {
    if (threads <= 1) return pthreadpool_create(threads);
    const import_search &import = pool_import();
    void **slot = import.slot;
    if (!slot) return pthreadpool_create(threads);
    pthread_mutex_lock(&g_start_mutex);
    launcher *l = launcher_new(threads - 1);
    if (!l) {
        pthread_mutex_unlock(&g_start_mutex);
        return nullptr;
    }
    void *const ours = (void *)&take_parked_thread;
    void *saved = __atomic_load_n(slot, __ATOMIC_ACQUIRE);
    bool taken = false;
    while (!taken && unhooked(import, saved))
        taken = __atomic_compare_exchange_n(slot, &saved, ours, false, __ATOMIC_ACQ_REL, __ATOMIC_ACQUIRE);
    pthreadpool_t pool = nullptr;
    if (taken) {
        g_active.store(l, std::memory_order_release);
        pool = pthreadpool_create(threads);
        g_active.store(nullptr, std::memory_order_release);
        // Where the loader bound the slot meanwhile (a first call through it
        // on another thread), its binding stays.
        void *expected = ours;
        __atomic_compare_exchange_n(slot, &expected, saved, false, __ATOMIC_ACQ_REL, __ATOMIC_ACQUIRE);
        launcher_end(l);
    } else {
        // Another copy of this library is starting a pool: this one is made
        // the pool library's own way, once its workers have shown they can
        // be started.
        launcher_end(l);
        pool = pthreadpool_create(threads);
    }
    pthread_mutex_unlock(&g_start_mutex);
    return pool;
}

#else  // The pool library makes its threads as this build's pool does: it sees their failure.

bool cpu_pool_start_takes_over_for_test(void) { return false; }

pthreadpool_t cpu_pool_start(size_t threads) { return pthreadpool_create(threads); }

#endif
