// Body of compatibility_test_kernel: nothing; launching it is the test.
#pragma once

#include "backends/grid/grid_kernel.h"

template <class G>
QX_GRID_FN void compatibility_test_body(G &) {}
