// The one place that turns a processor level into kernel choices. Each
// family starts from its portable variant and takes a level's variants from
// that level up. A level takes the variant of the highest instruction set
// that pays for the kernel: the float-only kernels of the AVX level serve
// AVX2 too, the AVX level takes the SSE4.1 variants of the kernels that need
// 256-bit integers or gathers, and the AVX-512 level the AVX2 ones where it
// has none of its own. The quantised product's tables keep their rows in the
// build's order (portable first in the macOS build): the row of a level is
// qmatmul_table_row's, so this file is compiled per platform.
#include "kernels/cpu-config.h"

#include <array>

using namespace qx_kernels;

namespace {

// Per work kind, by level (portable .. AVX-512): picoseconds per unit.
constexpr uint32_t kUnitPs[CPU_WORK_KINDS][CPU_LEVEL_COUNT] = {
    {700, 700, 700, 700, 700},   // scalar: one product of op_mul
    {1250, 300, 300, 140, 130},  // vector: one multiply-add of op_attn_scores_u8
    {430, 110, 80, 40, 38},      // quantised: 4-bit weight times input row, 16 rows
};

// One variant for every length.
template <class Fn>
cpu_variants<Fn> only(Fn fn) {
    return {{fn, fn, fn}, {1, 1, 1}};
}
// A vector variant for multiples of `m`, else `rest`.
template <class Fn>
cpu_variants<Fn> wide(Fn fn, uint32_t m, Fn rest) {
    return {{fn, rest, rest}, {m, 1, 1}};
}
// Two vector variants, widest first, then `rest`.
template <class Fn>
cpu_variants<Fn> wider(Fn fn, uint32_t m, Fn narrower, uint32_t n, Fn rest) {
    return {{fn, narrower, rest}, {m, n, 1}};
}

void fill(cpu_config *c, cpu_level level) {
    c->level = level;
    for (int k = 0; k < CPU_WORK_KINDS; k++) c->work_unit_ps[k] = kUnitPs[k][level];
    const bool sse41 = level >= CPU_LEVEL_SSE41, avx = level >= CPU_LEVEL_AVX, avx2 = level >= CPU_LEVEL_AVX2;
    const bool avx512 = level >= CPU_LEVEL_AVX512;

    // Element-wise, SiLU, layer norm, row quantisation, rotary embedding.
    c->add_f32 = avx512 ? add_f32_avx512 : avx ? add_f32_avx : sse41 ? add_f32_sse41 : add_f32_portable;
    c->mul_f32 = avx512 ? mul_f32_avx512 : avx ? mul_f32_avx : sse41 ? mul_f32_sse41 : mul_f32_portable;
    c->scale_f32 = avx512 ? scale_f32_avx512 : avx ? scale_f32_avx : sse41 ? scale_f32_sse41 : scale_f32_portable;
    c->add_row_vector_f32 = avx512  ? add_row_vector_f32_avx512
                            : avx   ? add_row_vector_f32_avx
                            : sse41 ? add_row_vector_f32_sse41
                                    : add_row_vector_f32_portable;
    c->sub_row_vector_f32 = sub_row_vector_f32_portable;
    c->div_row_vector_f32 = div_row_vector_f32_portable;
    c->silu_f32 = avx512 ? silu_f32_avx512 : avx2 ? silu_f32_avx2 : sse41 ? silu_f32_sse41 : silu_f32_portable;
    c->layer_norm_rows_f32 = avx     ? layer_norm_rows_f32_avx
                             : sse41 ? layer_norm_rows_f32_sse41
                                     : layer_norm_rows_f32_portable;
    c->quantize_rows_u8 = avx512  ? quantize_rows_u8_avx512
                          : avx2  ? quantize_rows_u8_avx2
                          : sse41 ? quantize_rows_u8_sse41
                                  : quantize_rows_u8_portable;
    c->rotary_rows_f32 = rotary_rows_f32_portable;

    // Convolution and the float product.
    c->conv_dot_f32 = avx2    ? wider(conv_dot_f32_avx2, 8, conv_dot_f32_sse41, 4, conv_dot_f32_portable)
                      : sse41 ? wide(conv_dot_f32_sse41, 4, conv_dot_f32_portable)
                              : only(conv_dot_f32_portable);
    c->matmul_dot_f32 = avx2 ? wide(matmul_dot_f32_avx2, 32, matmul_dot_f32_portable) : only(matmul_dot_f32_portable);

    // The int8 linear layers.
    c->linear_i8.dot = avx2 ? linear_dot_i8_avx2 : sse41 ? linear_dot_i8_sse41 : linear_dot_i8_portable;
    c->linear_i8.dot2 = avx2 ? linear_dot2_i8_avx2 : sse41 ? linear_dot2_i8_sse41 : nullptr;
    c->linear_i8.dot_one_row = linear_dot_i8_portable;

    // Row softmaxes, the fixed-point normalisation and the recurrent cell.
    c->softmax_row_f32 = avx2    ? wider(softmax_row_f32_avx2, 8, softmax_row_f32_sse41, 4, softmax_row_f32_portable)
                         : sse41 ? wide(softmax_row_f32_sse41, 4, softmax_row_f32_portable)
                                 : only(softmax_row_f32_portable);
    c->softmax_row_i16 = avx2 ? wider(softmax_row_i16_avx2, 16, softmax_row_i16_sse41, 8, softmax_row_i16_portable)
                         : sse41 ? wide(softmax_row_i16_sse41, 8, softmax_row_i16_portable)
                                 : only(softmax_row_i16_portable);
    c->normalize_rows_i16 =
        avx2    ? wider(normalize_rows_i16_avx2, 16, normalize_rows_i16_sse41, 8, normalize_rows_i16_portable)
        : sse41 ? wide(normalize_rows_i16_sse41, 8, normalize_rows_i16_portable)
                : only(normalize_rows_i16_portable);
    c->lstm_cell_i16 = avx2    ? wide(lstm_cell_i16_avx2_x16, 16, lstm_cell_i16_avx2)
                       : sse41 ? wide(lstm_cell_i16_sse41_x8, 8, lstm_cell_i16_sse41)
                               : only(lstm_cell_i16_portable);

    // Attention.
    c->attention_scores_f32 = avx2 ? attention_scores_f32_avx2 : sse41 ? attention_scores_f32_sse41
                                                                       : attention_scores_f32_portable;
    c->attention_values_f32 = avx2 ? attention_values_f32_avx2 : sse41 ? attention_values_f32_sse41
                                                                       : attention_values_f32_portable;
    c->attention_scores_u8 = avx2 ? attention_scores_u8_avx2 : sse41 ? attention_scores_u8_sse41
                                                                     : attention_scores_u8_portable;
    c->attention_values_u8 = avx2 ? attention_values_u8_avx2 : sse41 ? attention_values_u8_sse41
                                                                     : attention_values_u8_portable;
    c->attention_tile_f32 =
        avx2    ? wider(attention_tile_f32_avx2, 32, attention_tile_f32_sse41, 16, attention_tile_f32_portable)
        : sse41 ? wide(attention_tile_f32_sse41, 16, attention_tile_f32_portable)
                : only(attention_tile_f32_portable);

    // The quantised product: the level's table rows. The SSE4.1, AVX and
    // AVX2 rows quantise the inputs of widths 1-4 (in stripes of fewer groups,
    // their stack area being larger) and accumulate in the tiles, several
    // blocks per call.
    const int32_t row = qmatmul_table_row(level);
    const bool integer = sse41 && !avx512;
    c->qmatmul.qmv = qmv_kernel_table[row];
    c->qmatmul.qmm = qmm_kernel_table[row];
    c->qmatmul.prepare = qgroup_prepare_table[row];
    c->qmatmul.repack = qweight_repack_table[row];
    c->qmatmul.quantised_widths = integer ? 4 : 0;
    c->qmatmul.qmv_stripe_groups = integer ? QMV_QUANTISED_STRIPE_GROUPS : QMV_STRIPE_GROUPS;
    c->qmatmul.qmm_several_blocks = integer;
    c->qmatmul.scratch = qmm_scratch_table[row];
}

}  // namespace

int32_t qmatmul_table_row(cpu_level level) {
    static const int32_t rows[CPU_LEVEL_COUNT] = {QMATMUL_ROW_PORTABLE, QMATMUL_ROW_SSE41, QMATMUL_ROW_AVX,
                                                  QMATMUL_ROW_AVX2, QMATMUL_ROW_AVX512};
    return (unsigned)level < CPU_LEVEL_COUNT ? rows[level] : QMATMUL_ROW_PORTABLE;
}

const cpu_config *cpu_config_for_level(cpu_level level) {
    static const std::array<cpu_config, CPU_LEVEL_COUNT> configs = [] {
        std::array<cpu_config, CPU_LEVEL_COUNT> all = {};
        for (int l = 0; l < CPU_LEVEL_COUNT; l++) fill(&all[(size_t)l], (cpu_level)l);
        return all;
    }();
    return &configs[(unsigned)level < CPU_LEVEL_COUNT ? (size_t)level : (size_t)CPU_LEVEL_PORTABLE];
}
