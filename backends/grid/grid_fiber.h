// The grid executor's fiber switch, the one piece that depends on the
// processor and system. Each form lives in its own file (grid_fiber_<form>.cpp)
// and CMake builds the one for the target (backends/grid/CMakeLists.txt):
// x86_64 (System V stack switch), win64 (Windows x64 stack switch), ucontext
// (any POSIX system).
#pragma once

#include <stddef.h>

#if defined(QX_GRID_FIBER_UCONTEXT)
#include <ucontext.h>
#endif

// A switched-out context: a fiber, or the scheduler's own stack. Never moved
// or copied once made or switched from.
struct grid_fiber {
#if defined(QX_GRID_FIBER_UCONTEXT)
    ucontext_t context;
#else
    void *sp = nullptr;  // the stack pointer, the callee-saved registers pushed below it
#endif
};

// Lays out `f` to start entry() on the stack [stack, stack + size) when it is
// first switched to. entry never returns.
void grid_fiber_make(grid_fiber *f, char *stack, size_t size, void (*entry)());

// Saves the running context in *from and resumes `to`.
void grid_fiber_switch(grid_fiber *from, grid_fiber *to);
