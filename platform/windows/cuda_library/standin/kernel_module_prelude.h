// Forced first into every CUDA kernel module (backends/cuda/kernels/*.cu)
// when the CUDA library's stand-in compiles them as C++: each kernel becomes
// a plain function, whose address stands for the kernel in a launch as
// nvcc's host stub does. The fake runtime runs the module's host-compiled
// twin for that address (backends/cuda/fake/cuda_host_kernels.h) on the grid
// executor; the function itself is never called.
#pragma once

#define __global__
#define __launch_bounds__(...)

#include <math.h>  // nvcc declares the math functions for device code itself

#include "backends/grid/grid_kernel.h"

using grid_gpu = grid_thread;
