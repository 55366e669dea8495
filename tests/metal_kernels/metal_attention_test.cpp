// Attention kernels of the Metal library against the generic operators:
// scores and values with float and uint8 keys and values, and the fused
// attention, bound by index as the Metal operators bind them (scores at 7
// and output at 8 for the float values; threadgroup memory 0 of
// head_dim * 128 bytes for the fused attention).
#include "tests/metal_kernels/metal_harness.h"

using namespace metal_test;

namespace {

// The tests size their buffers from these fields. Queries and outputs hold B * Tq * H * D floats,
// float keys and values hold B * Tk * Hkv * D, uint8 keys and values hold B * C * Hkv * D, and
// scores hold B * H * Tq * Tk.
struct dims {
    int32_t B, Tq, Tk, C, H, Hkv, D;
};

// Each H is a multiple of Hkv, so H / Hkv is exact. Tq = 33 makes the fused test's ceil(Tq / 32)
// come to 2 groups along y.
const dims kShapes[] = {
    {1, 1, 1, 1, 1, 1, 1},
    {1, 3, 5, 6, 2, 1, 8},
    {2, 2, 7, 9, 4, 2, 5},
    {1, 33, 40, 40, 2, 2, 3},
};

// For example, {2, 2, 7, 9, 4, 2, 5} prints as "B2 Tq2 Tk7 H4/2 D5"; C is left out.
std::string tag(const dims &d) {
    return "B" + std::to_string(d.B) + " Tq" + std::to_string(d.Tq) + " Tk" + std::to_string(d.Tk) + " H" +
           std::to_string(d.H) + "/" + std::to_string(d.Hkv) + " D" + std::to_string(d.D);
}

// uint8 rows: codes and one (scale, min) pair per stored row.
bytes pairs_for(rng &r, size_t rows) {
    // Each row's values are interleaved as a scale in [0.001, 0.02] followed by a min in [-1, 0],
    // which makes 8 bytes per row.
    std::vector<float> p(2 * rows);
    for (size_t i = 0; i < rows; i++) {
        p[2 * i] = r.floats(1, 0.001f, 0.02f)[0];
        p[2 * i + 1] = r.floats(1, -1, 0)[0];
    }
    return as_bytes(p);
}

TEST(MetalAttention, ScoresMatchGeneric) {
    rng r{41};
    for (const dims &d : kShapes) {
        SCOPED_TRACE(tag(d));
        // For {1, 3, 5, 6, 2, 1, 8} this gives q = 48 query floats and s = 30 scores, with one
        // kernel thread per score.
        const size_t q = size_t(d.B * d.Tq * d.H * d.D), s = size_t(d.B * d.H * d.Tq * d.Tk);
        // The kernel takes the scale as an argument while the generic call gets only integers, so
        // 1 / sqrt(D), about 0.354 for D = 8, has to agree with the generic result.
        const float scale = 1.0f / sqrtf(float(d.D));
        const uint32_t n = uint32_t(s);
        {
            op_call c{{fresh(4 * s), as_bytes(r.floats(q, -1, 1)), as_bytes(r.floats(size_t(d.B * d.Tk * d.Hkv * d.D), -1, 1))},
                      {d.B, d.Tq, d.Tk, d.H, d.Hkv, d.D}};
            const std::vector<bytes> want = run_generic(OP_ATTN_SCORES, c);
            encoder e;
            // Argument 5, the H / Hkv ratio, has no generic parameter; it is 2 for H = 4 and Hkv =
            // 2.
            const int32_t a[7] = {d.B, d.Tq, d.Tk, d.H, d.Hkv, d.H / d.Hkv, d.D};
            for (int i = 0; i < 7; i++) e.set_bytes(i, a[i]);
            e.set_float(7, scale);
            e.set_buffer(8, c.tensors[0]);
            e.set_buffer(9, c.tensors[1]);
            e.set_buffer(10, c.tensors[2]);
            e.threads("taabe58", {1, n, 1});
            expect_same(want, c.tensors, true, 1e-6f);
        }
        {
            // The uint8 keys are sized by C, not Tk, with one scale and min pair per B * C stored
            // row.
            op_call c{{fresh(4 * s), as_bytes(r.floats(q, -1, 1)), r.raw(size_t(d.B * d.C * d.Hkv * d.D)),
                       pairs_for(r, size_t(d.B * d.C))},
                      {d.B, d.Tq, d.Tk, d.C, d.H, d.Hkv, d.D}};
            const std::vector<bytes> want = run_generic(OP_ATTN_SCORES_U8, c);
            encoder e;
            const int32_t a[8] = {d.B, d.Tq, d.Tk, d.C, d.H, d.Hkv, d.H / d.Hkv, d.D};
            for (int i = 0; i < 8; i++) e.set_bytes(i, a[i]);
            e.set_float(8, scale);
            for (int i = 0; i < 4; i++) e.set_buffer(9 + i, c.tensors[size_t(i)]);
            e.threads("taabe285", {1, n, 1});
            expect_same(want, c.tensors, true, 1e-6f);
        }
    }
}

TEST(MetalAttention, ValuesMatchGeneric) {
    rng r{43};
    for (const dims &d : kShapes) {
        SCOPED_TRACE(tag(d));
        const size_t o = size_t(d.B * d.Tq * d.H * d.D), s = size_t(d.B * d.H * d.Tq * d.Tk);
        {
            op_call c{{fresh(4 * o), as_bytes(r.floats(s, 0, 1)), as_bytes(r.floats(size_t(d.B * d.Tk * d.Hkv * d.D), -1, 1))},
                      {d.B, d.Tq, d.Tk, d.H, d.Hkv, d.D}};
            const std::vector<bytes> want = run_generic(OP_ATTN_VALUES, c);
            encoder e;
            const int32_t a[7] = {d.B, d.Tq, d.Tk, d.H, d.Hkv, d.H / d.Hkv, d.D};
            for (int i = 0; i < 7; i++) e.set_bytes(i, a[i]);
            e.set_buffer(7, c.tensors[1]);  // scores: tensor 1
            e.set_buffer(8, c.tensors[0]);  // output: tensor 0
            e.set_buffer(9, c.tensors[2]);
            e.threads("taabe321", {1, uint32_t(o), 1});
            expect_same(want, c.tensors, true);
        }
        // Two SIMD widths, 32 and 4, each get their own encoder.
        for (uint32_t w : {32u, 4u}) {
            SCOPED_TRACE("u8 w=" + std::to_string(w));
            op_call c{{fresh(4 * o), as_bytes(r.floats(s, 0, 1)), r.raw(size_t(d.B * d.C * d.Hkv * d.D)),
                       pairs_for(r, size_t(d.B * d.C))},
                      {d.B, d.Tq, d.Tk, d.C, d.H, d.Hkv, d.D}};
            const std::vector<bytes> want = run_generic(OP_ATTN_VALUES_U8, c);
            encoder e(w);
            const int32_t a[8] = {d.B, d.Tq, d.Tk, d.C, d.H, d.Hkv, d.H / d.Hkv, d.D};
            for (int i = 0; i < 8; i++) e.set_bytes(i, a[i]);
            // The extra C argument moves scores and output one index up, from 7 and 8 to 8 and 9.
            e.set_buffer(8, c.tensors[1]);
            e.set_buffer(9, c.tensors[0]);
            e.set_buffer(10, c.tensors[2]);
            e.set_buffer(11, c.tensors[3]);
            // The threads are (w, ceil(D / w), B * H * Tq); for example, D = 5 with w = 4 gives 2
            // along y.
            e.threads("taabe63", {w, (uint32_t(d.D) + w - 1) / w, uint32_t(d.B * d.H * d.Tq)});
            expect_same(want, c.tensors, true);
        }
    }
}

// Groups (1, ceil(Tq / 32), H * B) of w * min(max / w, 8) threads, the
// group count argument at 6, threadgroup memory 0 of head_dim * 128 bytes.
TEST(MetalAttention, FusedMatchesGenericAtSimdWidths) {
    rng r{47};
    struct simd {
        uint32_t w, max;
    };
    for (const dims &d : kShapes)
        for (simd s : {simd{32, 1024}, simd{16, 1024}, simd{32, 64}}) {
            SCOPED_TRACE(tag(d) + " w=" + std::to_string(s.w) + " max=" + std::to_string(s.max));
            const size_t q = size_t(d.B * d.Tq * d.H * d.D), kv = size_t(d.B * d.Tk * d.Hkv * d.D);
            op_call c{{fresh(4 * q), as_bytes(r.floats(q, -2, 2)), as_bytes(r.floats(kv, -2, 2)),
                       as_bytes(r.floats(kv, -2, 2))},
                      {d.B, d.Tq, d.Tk, d.H, d.Hkv, d.D}};
            const std::vector<bytes> want = run_generic(OP_ATTENTION_FUSED, c);
            encoder e(s.w, s.max);
            for (int i = 0; i < 6; i++) e.set_bytes(i, c.params[size_t(i)]);
            // This is min(max / w, 8): 8 for (32, 1024) and (16, 1024), and 2 for (32, 64), which
            // makes groups of 256, 128 and 64 threads.
            const uint32_t groups = s.max / s.w < 8 ? s.max / s.w : 8;
            e.set_bytes(6, int32_t(groups));
            for (int i = 0; i < 4; i++) e.set_buffer(7 + i, c.tensors[size_t(i)]);
            // D * 128 bytes comes to 1024 for D = 8.
            e.set_threadgroup_memory(0, uint32_t(d.D) * 128);
            e.groups("taabe225", {1, (uint32_t(d.Tq) + 31) / 32, uint32_t(d.H * d.B)}, {s.w * groups, 1, 1});
            expect_same(want, c.tensors, true, 2e-6f);
        }
}

}  // namespace
