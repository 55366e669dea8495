/* Included once by a C program that loads the library: its
 * sched_getaffinity stands in for the C library's (the program's build
 * exports it, so the loaded library's calls come here), and tells the
 * library the process may run on `g_fixed_processors` processors when that
 * is set, whatever it may run on: "cpu:N" then makes N threads up to it,
 * on any machine. */
#pragma once

#ifndef _GNU_SOURCE
#define _GNU_SOURCE
#endif
#include <errno.h>
#include <sched.h>
#include <string.h>
#include <sys/syscall.h>
#include <unistd.h>

static int g_fixed_processors; /* 0: those the system says */

__attribute__((visibility("default"))) int sched_getaffinity(pid_t pid, size_t size, cpu_set_t *set) {
    if (g_fixed_processors > 0) {
        if ((size_t)g_fixed_processors > size * 8) {
            errno = EINVAL;
            return -1;
        }
        CPU_ZERO_S(size, set);
        for (int i = 0; i < g_fixed_processors; i++) CPU_SET_S((size_t)i, size, set);
        return 0;
    }
    /* The system call gives the bytes of the mask it wrote; the rest is none. */
    const long written = syscall(SYS_sched_getaffinity, pid, size, set);
    if (written < 0) return -1;
    memset((char *)set + written, 0, size - (size_t)written);
    return 0;
}
