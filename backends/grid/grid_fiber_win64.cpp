// The grid executor's fiber switch for Windows x64.
//
// Frame that qx_grid_switch leaves on a switched-out stack, from the stack
// pointer up: xmm6-xmm15 (160 bytes, stored unaligned), the thread block's
// StackLimit and StackBase, r15, r14, r13, r12, rsi, rdi, rbx, rbp, and the
// return address. The stack bounds travel with the fiber, as the system's
// own fibers do, so that anything reading them (stack probes, unwinding)
// sees the stack the fiber runs on.
#include "backends/grid/grid_fiber.h"

#include <string.h>

#if !defined(__x86_64__) || !defined(_WIN32)
#error "grid_fiber_win64.cpp is the Windows x64 switch; CMake picks another form for this target"
#endif

// qx_grid_switch(from, to): saves the registers the Windows x64 convention
// keeps across calls and the thread's stack bounds on the current stack,
// stores the stack pointer in *from, and resumes the context whose stack
// pointer is `to`. Defined by the assembly below, under its C name.
extern "C" void qx_grid_switch(void **from, void *to);

asm(R"(
    .text
    .p2align 4
    .globl qx_grid_switch
    .def qx_grid_switch; .scl 2; .type 32; .endef
qx_grid_switch:
    pushq %rbp
    pushq %rbx
    pushq %rdi
    pushq %rsi
    pushq %r12
    pushq %r13
    pushq %r14
    pushq %r15
    pushq %gs:8
    pushq %gs:16
    subq $160, %rsp
    movups %xmm6, 0(%rsp)
    movups %xmm7, 16(%rsp)
    movups %xmm8, 32(%rsp)
    movups %xmm9, 48(%rsp)
    movups %xmm10, 64(%rsp)
    movups %xmm11, 80(%rsp)
    movups %xmm12, 96(%rsp)
    movups %xmm13, 112(%rsp)
    movups %xmm14, 128(%rsp)
    movups %xmm15, 144(%rsp)
    movq %rsp, (%rcx)
    movq %rdx, %rsp
    movups 0(%rsp), %xmm6
    movups 16(%rsp), %xmm7
    movups 32(%rsp), %xmm8
    movups 48(%rsp), %xmm9
    movups 64(%rsp), %xmm10
    movups 80(%rsp), %xmm11
    movups 96(%rsp), %xmm12
    movups 112(%rsp), %xmm13
    movups 128(%rsp), %xmm14
    movups 144(%rsp), %xmm15
    addq $160, %rsp
    popq %gs:16
    popq %gs:8
    popq %r15
    popq %r14
    popq %r13
    popq %r12
    popq %rsi
    popq %rdi
    popq %rbx
    popq %rbp
    ret
)");

// A fresh stack as qx_grid_switch leaves one, entering `entry` as if called,
// with this stack's bounds in the thread block.
void grid_fiber_make(grid_fiber *f, char *stack, size_t bytes, void (*entry)()) {
    // The entry's caller would have left 32 bytes of home space above the
    // return address; a zero return address stands for that caller.
    void **top = reinterpret_cast<void **>(stack + bytes) - 4;
    *--top = nullptr;
    *--top = reinterpret_cast<void *>(entry);
    for (int i = 0; i < 8; i++) *--top = nullptr;  // rbp .. r15
    *--top = stack + bytes;                          // StackBase
    *--top = stack;                                  // StackLimit
    top -= 160 / sizeof(void *);
    memset(top, 0, 160);  // xmm6-xmm15
    f->sp = top;
}

void grid_fiber_switch(grid_fiber *from, grid_fiber *to) { qx_grid_switch(&from->sp, to->sp); }
