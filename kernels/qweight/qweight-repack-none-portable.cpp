// Rewrite entries that keep a block's stored layout.
#include "kernels/qmatmul/qmatmul.h"

void qweight_repack_none(uint8_t *) {}
void qweight_repack_none_avx512(uint8_t *) {}
