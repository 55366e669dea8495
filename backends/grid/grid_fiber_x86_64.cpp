// Fiber switch for x86-64 under the System V ABI: the callee-saved registers
// go on the running stack and the stack pointers are swapped. No system call,
// unlike swapcontext (which saves the signal mask), so a block of 1024
// threads costs microseconds, not milliseconds.
#include "backends/grid/grid_fiber.h"

#if !defined(__x86_64__) || defined(_WIN32)
#error "grid_fiber_x86_64.cpp is the System V x86-64 switch; CMake picks another form for this target"
#endif

// qx_grid_switch(from, to): saves the callee-saved registers on the current
// stack, stores the stack pointer in *from, and resumes the context whose
// stack pointer is `to` (saved the same way, or laid out by grid_fiber_make).
// Defined by the assembly below, under its C name.
extern "C" void qx_grid_switch(void **from, void *to);
asm(R"(
    .text
    .p2align 4
    .globl qx_grid_switch
    .hidden qx_grid_switch
    .type qx_grid_switch, @function
qx_grid_switch:
    pushq %rbp
    pushq %rbx
    pushq %r12
    pushq %r13
    pushq %r14
    pushq %r15
    movq %rsp, (%rdi)
    movq %rsi, %rsp
    popq %r15
    popq %r14
    popq %r13
    popq %r12
    popq %rbx
    popq %rbp
    ret
    .size qx_grid_switch, .-qx_grid_switch
)");

// A fresh stack as qx_grid_switch leaves one: six zero registers, then entry
// as the return address, entered with the stack aligned as after a call (a
// zero slot stands for entry's own return address).
void grid_fiber_make(grid_fiber *f, char *stack, size_t size, void (*entry)()) {
    void **top = reinterpret_cast<void **>(stack + size);
    *--top = nullptr;
    *--top = reinterpret_cast<void *>(entry);
    for (int i = 0; i < 6; i++) *--top = nullptr;
    f->sp = top;
}

void grid_fiber_switch(grid_fiber *from, grid_fiber *to) { qx_grid_switch(&from->sp, to->sp); }
