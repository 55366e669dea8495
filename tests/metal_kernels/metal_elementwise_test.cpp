// Element-wise and row-vector kernels of the Metal library against the
// generic operators, bound by index as the Metal operators bind them.
#include "tests/metal_kernels/metal_harness.h"

using namespace metal_test;

namespace {

struct binary_kernel {
    op_id op;
    const char *name;
};

// Operators 0 and 14: length at 0, output 1, lhs 2, rhs 3; threads (n).
TEST(MetalKernels, BinaryMatchGeneric) {
    rng r{3};
    for (binary_kernel k : {binary_kernel{OP_ADD, "taabe153"}, binary_kernel{OP_MUL, "taabe131"}})
        for (int32_t n : {1, 7, 33, 100}) {
            SCOPED_TRACE(std::string(k.name) + " n=" + std::to_string(n));
            op_call c{{fresh(4 * n + 8), as_bytes(r.floats(n + 1, -4, 4)), as_bytes(r.floats(n + 3, -4, 4))},
                      {n, 8, 4, 12}};
            const std::vector<bytes> want = run_generic(k.op, c);
            encoder e;
            e.set_bytes(0, n);
            e.set_buffer(1, c.tensors[0], 8);
            e.set_buffer(2, c.tensors[1], 4);
            e.set_buffer(3, c.tensors[2], 12);
            e.threads(k.name, {uint32_t(n), 1, 1});
            expect_same(want, c.tensors, true);
        }
}

}  // namespace
