// Test support for the quantised matrix product: a seeded generator of
// quantised matrices in the stored form, the reference arithmetic written
// from the format rules, and operand buffers with sentinel margins.
#pragma once

#include <stdint.h>

#include <vector>

#include "kernels/qmatmul/qmatmul.h"
#include "runtime/device.h"
#include "tests/support/qgroup_reference.h"

// A quantised matrix in the stored form: 16 * blocks outputs, 8 * N inputs.
struct qmatrix {
    int32_t blocks = 0;
    int32_t groups[8] = {};
    std::vector<uint32_t> perm;   // n_in entries
    std::vector<uint32_t> pairs;  // one (offset | scale << 16) word per block
    std::vector<uint8_t> codes;   // stored LSB-first streams

    int64_t n_groups() const;
    int64_t n_in() const { return 8 * n_groups(); }
    int64_t n_out() const { return 16 * (int64_t)blocks; }
    // Code of row r, input k of the block (width w, row block b, group g),
    // read bit by bit from the stored stream.
    int32_t code(int32_t w, int64_t b, int64_t g, int32_t r, int32_t k) const;
    uint32_t pair(int32_t w, int64_t b, int64_t g) const;
    int64_t block_byte(int32_t w, int64_t b, int64_t g) const;
};

struct qmatrix_options {
    bool identity_perm = false;
    bool zero_scales_sometimes = true;  // mantissa 0 with nonzero exponent
    int32_t max_exponent = 31;          // qscale16 exponent field range 0..max
    int32_t min_exponent = 0;
};

// Codes cover the full range of each width (every width's first block holds
// 0 and the largest code), scales and offsets have mixed signs and
// exponents, the permutation is a seeded shuffle (never the identity unless
// asked, or when n_in < 2).
qmatrix qmatrix_generate(uint32_t seed, int32_t blocks, const int32_t groups[8], const qmatrix_options &options = {});

// Packs 128 codes of width w as an LSB-first stream (16 * w bytes).
void qweight_pack_stream(const int32_t codes[128], int32_t w, uint8_t *out);

// Seeded inputs in [-2, 2) with a few exact zeros and negative zeros.
std::vector<float> qmatrix_inputs(uint32_t seed, int64_t count);

// One input row by the fixed order of operations: gather; group sums left to
// right from the first input; per output, for widths 1..8 and groups in
// order, dot = c0*z0 + ... (left to right from the first product),
// acc = (dot*scale + offset*sum) + acc, acc from 0.
void qmatrix_reference_row(const qmatrix &m, const float *x, float *y);

// The same row at the levels that quantise the inputs of 1-to-4-bit groups
// to 8-bit codes: each such group gets min and max (fminf / fmaxf chains),
// step = (max - min) / 255, codes = low 8 bits of lroundf((x - min) / step)
// (code 0 for a NaN input or when step is 0), integer dot and code sum per
// row, then acc = acc + ((dot * (S * step) + csum * (min * S)) + O * sum).
// Groups of 5 to 8 bits: s = c0*x0 + ... left to right, then
// acc = acc + ((s * S) + O * sum). Widths and groups in order, acc from 0.
void qmatrix_reference_row_quantised(const qmatrix &m, const float *x, float *y);


// Per output of one row: the most the quantised levels may differ from the
// exact product through the input codes, sum over 1-to-4-bit groups of
// |S| * csum(r) * step / 2.
std::vector<double> qmatrix_quantisation_allowance(const qmatrix &m, const float *x);

// The exact value of every weight, W[o * n_in + col], in double.
std::vector<double> qmatrix_dense(const qmatrix &m);

// True when a and b are equal bit for bit, or both are zeros of either sign.
bool same_float(float a, float b);

// Operands of one product on a context, each in its own device buffer with
// sentinel bytes before and after the region the product may touch.
struct qmatmul_operands {
    static constexpr uint8_t SENTINEL = 0xA5;

    qmatmul_operands(device_context *ctx, const qmatrix &m, int32_t rows, const std::vector<float> &x,
                     int32_t out_offset = 0, int32_t in_offset = 0, int32_t margin = 0);
    ~qmatmul_operands();
    qmatmul_operands(const qmatmul_operands &) = delete;
    qmatmul_operands &operator=(const qmatmul_operands &) = delete;

    // Operator 33 and operator 32 through the dispatch rule.
    qx_status_t prepare();
    qx_status_t run();
    void fill_args_33(struct op_args *args) const;
    void fill_args_32(struct op_args *args) const;

    std::vector<float> output() const;     // rows * n_out floats
    bool y_margins_intact() const;         // bytes outside the output untouched
    std::vector<uint8_t> code_bytes() const;

    device_context *ctx;
    const qmatrix &m;
    int32_t rows, out_offset, in_offset, margin;
    device_buffer *y = nullptr, *x = nullptr, *perm = nullptr, *pairs = nullptr, *codes = nullptr;
};

// A shape of quantised matrix for table-driven cases: row blocks and the
// group count of each width 1..8.
struct qmatrix_profile {
    const char *name;
    int32_t blocks;
    int32_t groups[8];
};

// Prepares and runs one product on `ctx` (both must succeed; with `status`,
// run's status is stored there instead of checked) and returns the output.
std::vector<float> qmatmul_product(device_context *ctx, const qmatrix &m, int32_t rows, const std::vector<float> &x,
                                   qx_status_t *status = nullptr);

// qmatrix_reference_row_quantised for each of `rows` input rows.
std::vector<float> qmatrix_reference_rows_quantised(const qmatrix &m, int32_t rows, const std::vector<float> &x);

// Fails the test at the first element where a and b are not same_float.
void expect_same_floats(const std::vector<float> &a, const std::vector<float> &b, const char *what);

// Chunk (i, j, k) of the tile copy-out cut into row_chunks x block_chunks x
// col_chunks ranges of input rows, row blocks and tile columns, as the CPU
// operator cuts it (cpu_chunk_begin).
void qmm_copy_out_chunk(const qmm_copy_out_args *a, int32_t row_chunks, int32_t block_chunks, int32_t col_chunks,
                        int32_t i, int32_t j, int32_t k);
