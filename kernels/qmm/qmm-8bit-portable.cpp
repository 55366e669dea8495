// Portable 8-bit matrix-matrix kernel.
#include "kernels/qmatmul/qmatmul-portable.h"

QX_PORTABLE_KERNELS_QMM(8)
