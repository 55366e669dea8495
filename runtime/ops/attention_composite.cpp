// Operators 19 and 25: whole attention layers chained from the score,
// softmax and value operators (25 on devices without a kernel for it). Their temporaries are device buffers made
// here and freed, in reverse order, before every return.
#include <limits.h>

#include "base/errors.h"
#include "runtime/op_params.h"
#include "runtime/ops.h"

namespace {

// Full score matrices above this size go to the fused operator.
constexpr int64_t kScoreMatrixCap = 0x10000000;

// A temporary of `bytes` bytes, or NULL with record 804 pushed.
device_buffer *make_temporary(device_context *ctx, int64_t bytes) {
    // Sizes above INT32_MAX never reach ctx_new_buffer, whose size argument is int32_t. They take
    // the same path as a failed allocation, so every caller sees one outcome: NULL with the
    // allocation record pushed.
    device_buffer *buf = bytes <= INT32_MAX ? ctx_new_buffer(ctx, (int32_t)bytes) : nullptr;
    if (!buf) error_push(&ERR_BUFFER_ALLOC);
    return buf;
}

// Operator 16 over B sequences of Tk rows of `cols` floats: codes and pairs
// of every row.
qx_status_t quantize_rows(device_context *ctx, device_buffer *codes, device_buffer *pairs, device_buffer *src,
                          int32_t B, int32_t Tk, int32_t cols) {
    using namespace op_quantize_rows_u8;
    // Zero-initialising leaves every tensor and parameter slot not set below at zero.
    op_args q = {};
    q.tensors[T_CODES] = codes;
    q.tensors[T_PAIRS] = pairs;
    q.tensors[T_SRC] = src;
    // Group stride equals rows per group and the first row is 0, so group i writes rows i*Tk to
    // i*Tk+Tk-1 of codes and pairs. For example, B=2 and Tk=5 give rows 0..4 and 5..9, the same
    // rows the source holds.
    q.params[P_GROUP_STRIDE] = Tk;  // a group per sequence
    q.params[P_FIRST_ROW] = 0;
    q.params[P_GROUPS] = B;
    q.params[P_ROWS_PER_GROUP] = Tk;
    q.params[P_COLS] = cols;
    q.params[P_SRC_OFFSET] = 0;
    return op_run_step(ctx, OP_QUANTIZE_ROWS_U8, &q);
}

// The chain through a full score matrix S (a temporary of score_bytes): the
// score operator writes S, a softmax runs over each of its `rows` rows of Tk
// scores, and the value operator reads S.
static_assert(int(op_attn_scores::T_S) == int(op_attn_scores_u8::T_S) &&
                  int(op_attn_values::T_P) == int(op_attn_values_u8::T_P),
              "the float and uint8 operators hold S in the same slot");
// Each step runs only while r is still success, so a failing score step skips both the softmax and
// the values. The static_assert above lets the op_attn_scores and op_attn_values slot names serve
// the uint8 argument layouts too.
qx_status_t through_scores(device_context *ctx, int64_t score_bytes, int64_t rows, int32_t Tk, uint32_t scores_id,
                           op_args *scores, uint32_t values_id, op_args *values) {
    // On failure the allocation record is already pushed, and nothing has run that would need
    // freeing.
    device_buffer *S = make_temporary(ctx, score_bytes);
    if (!S) return QX_STATUS_OUT_OF_MEMORY;
    scores->tensors[op_attn_scores::T_S] = S;
    qx_status_t r = op_run_step(ctx, scores_id, scores);
    if (r == QX_STATUS_SUCCESS) {
        op_args s = {};
        // Input and output are both S, so the softmax overwrites the scores in place, and the
        // value operator reads the probabilities from that same buffer.
        s.tensors[op_softmax::T_OUT] = S;
        s.tensors[op_softmax::T_IN] = S;
        // score_bytes passed the INT32_MAX check in make_temporary, so rows*Tk*4 fits in 32 bits,
        // and rows does too whenever Tk is at least 1.
        s.params[op_softmax::P_ROWS] = (int32_t)rows;
        s.params[op_softmax::P_COLS] = Tk;
        r = op_run_step(ctx, OP_SOFTMAX, &s);
    }
    if (r == QX_STATUS_SUCCESS) {
        values->tensors[op_attn_values::T_P] = S;
        r = op_run_step(ctx, values_id, values);
    }
    // S is freed whatever r holds, so it never outlives the call.
    ctx_free_buffer(ctx, S);
    return r;
}

// K and V are each turned into uint8 codes plus two floats per row, then the uint8 layer runs on
// them. All four pointers start NULL so the cleanup at done frees only what was made.
qx_status_t attention_quantized(device_context *ctx, op_args *args) {
    using namespace op_attention;
    const int32_t B = args->params[P_B], Tq = args->params[P_TQ], Tk = args->params[P_TK];
    const int32_t H = args->params[P_H], Hkv = args->params[P_HKV], D = args->params[P_D];
    // There is one code row and one pair per key position of every sequence. For example, B=2,
    // Tk=128, Hkv=8 and D=64 give rows=256, code_bytes=256*512=131072 and pair_bytes=256*8=2048.
    const int64_t rows = (int64_t)B * Tk;
    const int64_t code_bytes = rows * Hkv * D, pair_bytes = rows * 2 * (int64_t)sizeof(float);
    // A row holds all Hkv heads of a position, so each pair covers a whole position rather than
    // one head.
    const int32_t cols = (int32_t)((int64_t)Hkv * D);

    // Starting at OUT_OF_MEMORY means each failed allocation can jump to done with the right
    // status already set.
    qx_status_t r = QX_STATUS_OUT_OF_MEMORY;
    device_buffer *k_codes = nullptr, *k_pairs = nullptr, *v_codes = nullptr, *v_pairs = nullptr;
    if (!(k_codes = make_temporary(ctx, code_bytes))) goto done;
    if (!(k_pairs = make_temporary(ctx, pair_bytes))) goto done;
    if ((r = quantize_rows(ctx, k_codes, k_pairs, args->tensors[T_K], B, Tk, cols)) != QX_STATUS_SUCCESS) goto done;
    // After the K quantisation succeeds r is SUCCESS, so without this reset a failed V allocation
    // would return success.
    r = QX_STATUS_OUT_OF_MEMORY;
    if (!(v_codes = make_temporary(ctx, code_bytes))) goto done;
    if (!(v_pairs = make_temporary(ctx, pair_bytes))) goto done;
    if ((r = quantize_rows(ctx, v_codes, v_pairs, args->tensors[T_V], B, Tk, cols)) != QX_STATUS_SUCCESS) goto done;
    {
        op_args a = {};
        a.tensors[op_attention_u8::T_O] = args->tensors[T_O];
        a.tensors[op_attention_u8::T_Q] = args->tensors[T_Q];
        a.tensors[op_attention_u8::T_K_CODES] = k_codes;
        a.tensors[op_attention_u8::T_K_PAIRS] = k_pairs;
        a.tensors[op_attention_u8::T_V_CODES] = v_codes;
        a.tensors[op_attention_u8::T_V_PAIRS] = v_pairs;
        a.params[op_attention_u8::P_B] = B;
        a.params[op_attention_u8::P_TQ] = Tq;
        a.params[op_attention_u8::P_TK] = Tk;
        // The temporaries hold exactly Tk rows per sequence, so the capacity equals the key
        // length.
        a.params[op_attention_u8::P_C] = Tk;
        a.params[op_attention_u8::P_H] = H;
        a.params[op_attention_u8::P_HKV] = Hkv;
        a.params[op_attention_u8::P_D] = D;
        // The uint8 layer is called through its generic implementation directly.
        r = op_attention_u8_generic(ctx, &a);
        if (r != QX_STATUS_SUCCESS) error_push(&ERR_OPERATOR, "execute");
    }
// Reached on success and on every failure. Buffers are freed in reverse order of creation and NULL
// ones are skipped.
done:
    if (v_pairs) ctx_free_buffer(ctx, v_pairs);
    if (v_codes) ctx_free_buffer(ctx, v_codes);
    if (k_pairs) ctx_free_buffer(ctx, k_pairs);
    if (k_codes) ctx_free_buffer(ctx, k_codes);
    return r;
}

}  // namespace

// A nonzero P_QUANTISE takes the uint8 path. Otherwise the float chain runs, unless its score
// matrix would exceed kScoreMatrixCap.
qx_status_t op_attention_generic(device_context *ctx, op_args *args) {
    using namespace op_attention;
    if (args->params[P_QUANTISE] != 0) return attention_quantized(ctx, args);

    const int32_t B = args->params[P_B], Tq = args->params[P_TQ], Tk = args->params[P_TK];
    const int32_t H = args->params[P_H];
    // For example, H=8, B=1 and Tq=Tk=2048 give 0x8000000 bytes, under the cap, so the chain runs.
    // Tq=Tk=4096 give 0x20000000, so the fused operator runs.
    const int64_t score_bytes = (int64_t)H * B * Tq * Tk * (int64_t)sizeof(float);
    // args is passed on unchanged, so the fused operator reads this operator's parameter and
    // tensor slots as they stand.
    if (score_bytes > kScoreMatrixCap) return op_run_step(ctx, OP_ATTENTION_FUSED, args);

    // The scores and values operators take the layer's dimensions.
    op_args scores = {}, values = {};
    // The six dimensions are copied by op_layout::attention indices into both argument sets.
    auto set_dimensions = [args](op_args *a) {
        namespace dims = op_layout::attention;
        a->params[dims::P_B] = args->params[P_B];
        a->params[dims::P_TQ] = args->params[P_TQ];
        a->params[dims::P_TK] = args->params[P_TK];
        a->params[dims::P_H] = args->params[P_H];
        a->params[dims::P_HKV] = args->params[P_HKV];
        a->params[dims::P_D] = args->params[P_D];
    };
    set_dimensions(&scores);
    set_dimensions(&values);
    scores.tensors[op_attn_scores::T_Q] = args->tensors[T_Q];
    scores.tensors[op_attn_scores::T_K] = args->tensors[T_K];
    values.tensors[op_attn_values::T_O] = args->tensors[T_O];
    values.tensors[op_attn_values::T_V] = args->tensors[T_V];
    // There is one softmax row per query of every head and sequence, H*B*Tq in all, each Tk scores
    // long.
    return through_scores(ctx, score_bytes, (int64_t)H * B * Tq, Tk, OP_ATTN_SCORES, &scores, OP_ATTN_VALUES,
                          &values);
}

// There is no size cap here; a score matrix above INT32_MAX bytes fails in make_temporary with
// OUT_OF_MEMORY.
qx_status_t op_attention_u8_generic(device_context *ctx, op_args *args) {
    using namespace op_attention_u8;
    const int32_t B = args->params[P_B], Tq = args->params[P_TQ], Tk = args->params[P_TK];
    const int32_t H = args->params[P_H];
    const int64_t score_bytes = (int64_t)B * H * Tq * Tk * (int64_t)sizeof(float);

    // The uint8 scores and values share this operator's parameters.
    op_args scores = {}, values = {};
    // All PARAMS slots are copied index for index, which relies on the uint8 score and value
    // operators numbering their parameters as this operator does.
    for (int i = 0; i < PARAMS; i++) scores.params[i] = values.params[i] = args->params[i];
    scores.tensors[op_attn_scores_u8::T_Q] = args->tensors[T_Q];
    scores.tensors[op_attn_scores_u8::T_K_CODES] = args->tensors[T_K_CODES];
    scores.tensors[op_attn_scores_u8::T_K_PAIRS] = args->tensors[T_K_PAIRS];
    values.tensors[op_attn_values_u8::T_O] = args->tensors[T_O];
    values.tensors[op_attn_values_u8::T_V_CODES] = args->tensors[T_V_CODES];
    values.tensors[op_attn_values_u8::T_V_PAIRS] = args->tensors[T_V_PAIRS];
    return through_scores(ctx, score_bytes, (int64_t)B * H * Tq, Tk, OP_ATTN_SCORES_U8, &scores, OP_ATTN_VALUES_U8,
                          &values);
}
