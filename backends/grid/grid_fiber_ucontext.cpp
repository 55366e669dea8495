// Fiber switch of any POSIX system: makecontext and swapcontext. Slower than
// a stack switch of our own (swapcontext saves the signal mask with a system
// call), and kept for targets that have none.
#include "backends/grid/grid_fiber.h"

#include <stdlib.h>

#if !defined(QX_GRID_FIBER_UCONTEXT)
#error "build grid_fiber_ucontext.cpp with QX_GRID_FIBER_UCONTEXT (backends/grid/CMakeLists.txt)"
#endif

void grid_fiber_make(grid_fiber *f, char *stack, size_t size, void (*entry)()) {
    if (getcontext(&f->context) != 0) abort();
    f->context.uc_stack.ss_sp = stack;
    f->context.uc_stack.ss_size = size;
    f->context.uc_link = nullptr;  // entry never returns
    makecontext(&f->context, entry, 0);
}

void grid_fiber_switch(grid_fiber *from, grid_fiber *to) {
    if (swapcontext(&from->context, &to->context) != 0) abort();
}
