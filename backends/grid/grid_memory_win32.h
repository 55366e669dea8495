// The few POSIX memory calls the grid executor's stack pool makes, over
// VirtualAlloc (included by grid_executor.cpp in Windows builds only).
#pragma once

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <stddef.h>

// The stack pool's memory calls (grid_executor.cpp), as the POSIX ones.
enum {
    PROT_NONE = 0,
    PROT_READ = 1,
    PROT_WRITE = 2,
    MAP_PRIVATE = 2,
    MAP_ANONYMOUS = 0x20,
    MAP_NORESERVE = 0x4000,
    _SC_PAGESIZE = 30,
};
#define MAP_FAILED ((void *)-1)

static inline void *mmap(void *, size_t bytes, int, int, int, long) {
    void *p = VirtualAlloc(nullptr, bytes, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE);
    return p ? p : MAP_FAILED;
}
static inline int munmap(void *p, size_t) { return VirtualFree(p, 0, MEM_RELEASE) ? 0 : -1; }
static inline int mprotect(void *p, size_t bytes, int prot) {
    DWORD old = 0;
    return VirtualProtect(p, bytes, prot == PROT_NONE ? PAGE_NOACCESS : PAGE_READWRITE, &old) ? 0 : -1;
}
static inline long sysconf(int) {
    SYSTEM_INFO info;
    GetSystemInfo(&info);
    return (long)info.dwPageSize;
}
