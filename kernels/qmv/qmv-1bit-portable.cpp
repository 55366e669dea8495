// Portable 1-bit matrix-vector kernel.
#include "kernels/qmatmul/qmatmul-portable.h"

QX_PORTABLE_KERNELS_QMV(1)
