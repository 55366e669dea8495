// The repack walk of operator 33 over row blocks [begin, end): every block
// of those 16-row blocks, width by width, group by group, through the given
// table row. Different row blocks touch disjoint bytes.
#include "kernels/qmatmul/qmatmul.h"

void qweight_repack_walk(const qweight_repack_args *a, size_t begin, size_t end) {
    const size_t n_blocks = (size_t)a->n_blocks;
    for (size_t k = begin; k < end; k++) {
        size_t region = 0;
        for (int32_t w = 1; w <= QWEIGHT_WIDTHS; w++) {
            const size_t groups = (size_t)a->n_groups[w - 1];
            const size_t block_bytes = 16 * (size_t)w;
            const qweight_repack_fn repack = a->row[w - 1];
            for (size_t g = 0; g < groups; g++) repack(a->blocks + region + (k * groups + g) * block_bytes);
            region += groups * n_blocks * block_bytes;
        }
    }
}
