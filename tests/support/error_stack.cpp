/*
 * Copies each message of the calling thread's C API error stack into a string, then frees the
 * stack; if the call fails, the vector is empty.
 */
#include "tests/support/error_stack.h"

#include "base/include/qx_vellith.h"

std::vector<std::string> error_stack_messages() {
    char **stack = nullptr;
    int32_t depth = 0;
    std::vector<std::string> out;
    if (qx_get_error_stack(&stack, &depth) != QX_STATUS_SUCCESS) return out;
    for (int32_t i = 0; i < depth; i++) out.emplace_back(stack[i]);
    qx_free_error_stack(stack);
    return out;
}
