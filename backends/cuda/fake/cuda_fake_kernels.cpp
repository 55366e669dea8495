// CPU bodies of the backend's kernels, keyed by their host stubs: the same
// single-source bodies nvcc builds for the GPU.
#include "backends/cuda/fake/cuda_fake.h"
#include "backends/cuda/kernels/attention_body.h"
#include "backends/cuda/kernels/attention_fused_body.h"
#include "backends/cuda/kernels/attention_fused_kernels.h"
#include "backends/cuda/kernels/compatibility_body.h"
#include "backends/cuda/kernels/conv2d_body.h"
#include "backends/cuda/kernels/bytes_body.h"
#include "backends/cuda/kernels/cuda_kernels.h"
#include "backends/cuda/kernels/elementwise_body.h"
#include "backends/cuda/kernels/fixed_point_body.h"
#include "backends/cuda/kernels/lstm_body.h"
#include "backends/cuda/kernels/op_kernels.h"
#include "backends/cuda/kernels/prepare_qweights_body.h"
#include "backends/cuda/kernels/qmatmul_body.h"
#include "backends/cuda/kernels/qmatmul_kernels.h"
#include "backends/cuda/kernels/quantize_rows_body.h"
#include "backends/cuda/kernels/row_reduce_body.h"
#include "backends/cuda/kernels/softmax_i16_body.h"

const cuda_fake_kernel CUDA_FAKE_KERNELS[] = {
    {reinterpret_cast<const void *>(&compatibility_test_kernel), grid_entry<&compatibility_test_body<grid_thread>>},
#include "backends/cuda/fake/cuda_fake_op_kernels.inc"
};
const int CUDA_FAKE_KERNEL_COUNT = int(sizeof CUDA_FAKE_KERNELS / sizeof CUDA_FAKE_KERNELS[0]);
