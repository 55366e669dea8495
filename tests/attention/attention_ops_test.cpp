// Attention score, value, fused and composite operators against a
// double-precision reference over one table of shapes, on the generic path
// and on every CPU kernel level.
#include <algorithm>
#include <cmath>
#include <memory>

#include "tests/attention/attention_support.h"

namespace {

using namespace attn_test;

struct Shape {
    int32_t B, H, Hkv, D, Tq, Tk;
};

// Covers B 1 and 2, H/Hkv 1/1 and 8/2, D 1, 20, 40, 48, 64, Tk = 0, Tq = 300
// (two query blocks), Tk = 600 (three key blocks), full 256 x 256 tiles for
// D = 64 (AVX2 tile) and D = 48 (SSE4.1 tile), and every vector tail.
const Shape kShapes[] = {
    {1, 1, 1, 1, 1, 1},      {1, 8, 2, 20, 5, 7},    {2, 8, 2, 40, 3, 0},   {2, 1, 1, 48, 9, 17},
    {1, 8, 2, 64, 13, 33},   {2, 8, 2, 20, 2, 600},  {1, 8, 2, 40, 300, 5}, {1, 1, 1, 64, 300, 600},
    {1, 1, 1, 48, 256, 256}, {2, 8, 2, 1, 10, 9},
};

std::string describe(const Shape &s) {
    return "B=" + std::to_string(s.B) + " H=" + std::to_string(s.H) + "/" + std::to_string(s.Hkv) +
           " D=" + std::to_string(s.D) + " Tq=" + std::to_string(s.Tq) + " Tk=" + std::to_string(s.Tk);
}

constexpr double kUlp = 1.0 / (1 << 23);
const float kNaN = std::nanf("");

// Inputs of one shape and their double-precision results.
struct Problem {
    Shape s;
    int32_t C;  // uint8 capacity: three stored rows beyond Tk that must not take part
    size_t nq, nkv, nkv8, ns;
    Tensor<float> Q, K, V, Kpairs, Vpairs, P, P8;
    Tensor<uint8_t> Kcodes, Vcodes;
    // references and error scales
    std::vector<double> S, Smag, S8, S8mag, Vals, Valsmag, Vals8, Vals8mag, O, O8;

    explicit Problem(const Shape &shape)
        : s(shape),
          C(s.Tk + 3),
          nq((size_t)s.B * s.Tq * s.H * s.D),
          nkv((size_t)s.B * s.Tk * s.Hkv * s.D),
          nkv8((size_t)s.B * C * s.Hkv * s.D),
          ns((size_t)s.B * s.H * s.Tq * s.Tk),
          Q(nq), K(nkv), V(nkv), Kpairs((size_t)s.B * C * 2), Vpairs((size_t)s.B * C * 2), P(ns), P8(ns),
          Kcodes(nkv8), Vcodes(nkv8) {
        fill(Q, 11);
        fill(K, 12);
        fill(V, 13);
        Rng r(14);
        for (size_t i = 0; i < nkv8; i++) {
            Kcodes[i] = (uint8_t)(r.next() & 255);
            Vcodes[i] = (uint8_t)(r.next() & 255);
        }
        for (size_t row = 0; row < (size_t)s.B * C; row++) {
            if ((int32_t)(row % C) >= s.Tk) {  // would spoil every result it reached
                Kpairs[2 * row] = Kpairs[2 * row + 1] = Vpairs[2 * row] = Vpairs[2 * row + 1] = 1e3f;
                continue;
            }
            Kpairs[2 * row] = (r.uniform() + 1.5f) / 255.0f;
            Kpairs[2 * row + 1] = r.uniform() - 0.5f;
            Vpairs[2 * row] = (r.uniform() + 1.5f) / 255.0f;
            Vpairs[2 * row + 1] = r.uniform() - 0.5f;
        }
        reference();
    }

    size_t qi(int b, int q, int h) const { return (((size_t)b * s.Tq + q) * s.H + h) * s.D; }
    size_t ki(int b, int k, int g) const { return (((size_t)b * s.Tk + k) * s.Hkv + g) * s.D; }
    size_t ci(int b, int k, int g) const { return (((size_t)b * C + k) * s.Hkv + g) * s.D; }
    size_t si(int b, int h, int q) const { return (((size_t)b * s.H + h) * s.Tq + q) * s.Tk; }
    double kq(size_t i) const { return (double)Kcodes[i] * Kpairs[2 * (i / ((size_t)s.Hkv * s.D))] +
                                       Kpairs[2 * (i / ((size_t)s.Hkv * s.D)) + 1]; }
    double vq(size_t i) const { return (double)Vcodes[i] * Vpairs[2 * (i / ((size_t)s.Hkv * s.D))] +
                                       Vpairs[2 * (i / ((size_t)s.Hkv * s.D)) + 1]; }

    void reference() {
        S.assign(ns, 0); Smag.assign(ns, 0); S8.assign(ns, 0); S8mag.assign(ns, 0);
        Vals.assign(nq, 0); Valsmag.assign(nq, 0); Vals8.assign(nq, 0); Vals8mag.assign(nq, 0);
        O.assign(nq, 0); O8.assign(nq, 0);
        const double scale = 1.0 / std::sqrt((double)s.D);
        for (int b = 0; b < s.B; b++)
            for (int h = 0; h < s.H; h++) {
                const int g = h / (s.H / s.Hkv);
                for (int q = 0; q < s.Tq; q++) {
                    const size_t srow = si(b, h, q);
                    for (int k = 0; k < s.Tk; k++) {
                        double a = 0, am = 0, a8 = 0, a8m = 0;
                        for (int m = 0; m < s.D; m++) {
                            const double x = Q[qi(b, q, h) + m];
                            a += x * K[ki(b, k, g) + m];
                            am += std::fabs(x * K[ki(b, k, g) + m]);
                            a8 += x * kq(ci(b, k, g) + m);
                            a8m += std::fabs(x * kq(ci(b, k, g) + m));
                        }
                        S[srow + k] = a * scale;
                        Smag[srow + k] = am * scale;
                        S8[srow + k] = a8 * scale;
                        S8mag[srow + k] = a8m * scale;
                    }
                    // probabilities, exact and as the float input of the value operators
                    std::vector<double> p(s.Tk), p8(s.Tk);
                    softmax(S.data() + srow, p.data());
                    softmax(S8.data() + srow, p8.data());
                    for (int k = 0; k < s.Tk; k++) {
                        P[srow + k] = (float)p[k];
                        P8[srow + k] = (float)p8[k];
                    }
                    for (int e = 0; e < s.D; e++) {
                        double o = 0, o8 = 0, v = 0, vm = 0, v8 = 0, v8m = 0;
                        for (int k = 0; k < s.Tk; k++) {
                            const double x = V[ki(b, k, g) + e], x8 = vq(ci(b, k, g) + e);
                            o += p[k] * x;
                            o8 += p8[k] * x8;
                            v += (double)P[srow + k] * x;
                            vm += std::fabs((double)P[srow + k] * x);
                            v8 += (double)P8[srow + k] * x8;
                            v8m += std::fabs((double)P8[srow + k] * x8);
                        }
                        const size_t oi = qi(b, q, h) + e;
                        O[oi] = o; O8[oi] = o8;
                        Vals[oi] = v; Valsmag[oi] = vm; Vals8[oi] = v8; Vals8mag[oi] = v8m;
                    }
                }
            }
    }

    void softmax(const double *x, double *p) const {
        double mx = -INFINITY, sum = 0;
        for (int k = 0; k < s.Tk; k++) mx = std::max(mx, x[k]);
        for (int k = 0; k < s.Tk; k++) sum += p[k] = std::exp(x[k] - mx);
        for (int k = 0; k < s.Tk; k++) p[k] /= sum;
    }
};

// Every element within terms x ulp x magnitude (+ absolute slack) of the
// reference; NaN (an element never written) always fails.
void expect_near(const char *what, const Tensor<float> &got, const std::vector<double> &ref,
                 const std::vector<double> *mag, double terms, double slack) {
    ASSERT_EQ(got.size(), ref.size()) << what;
    for (size_t i = 0; i < ref.size(); i++) {
        const double tol = (mag ? terms * kUlp * (*mag)[i] : 0.0) + slack;
        if (!(std::fabs((double)got[i] - ref[i]) <= tol)) {
            ADD_FAILURE() << what << ": element " << i << " is " << got[i] << ", expected " << ref[i]
                          << " within " << tol;
            return;
        }
    }
}

// Outputs of every operator on one configuration.
struct Outputs {
    Tensor<float> S, S8, Vals, Vals8, Fused, Attn, Attn8;
    explicit Outputs(const Problem &p)
        : S(p.ns, kNaN), S8(p.ns, kNaN), Vals(p.nq, kNaN), Vals8(p.nq, kNaN), Fused(p.nq, kNaN),
          Attn(p.nq, kNaN), Attn8(p.nq, kNaN) {}
};

void run_all(const Config &c, Problem &p, Outputs &o) {
    Context cx(c);
    ASSERT_NE(cx.ctx, nullptr);
    const Shape &s = p.s;
    const std::vector<int32_t> f32 = {s.B, s.Tq, s.Tk, s.H, s.Hkv, s.D};
    const std::vector<int32_t> u8 = {s.B, s.Tq, s.Tk, p.C, s.H, s.Hkv, s.D};
    EXPECT_EQ(run(cx.ctx, OP_ATTN_SCORES, {o.S.b(), p.Q.b(), p.K.b()}, f32), QX_STATUS_SUCCESS);
    EXPECT_EQ(run(cx.ctx, OP_ATTN_SCORES_U8, {o.S8.b(), p.Q.b(), p.Kcodes.b(), p.Kpairs.b()}, u8),
              QX_STATUS_SUCCESS);
    EXPECT_EQ(run(cx.ctx, OP_ATTN_VALUES, {o.Vals.b(), p.P.b(), p.V.b()}, f32), QX_STATUS_SUCCESS);
    EXPECT_EQ(run(cx.ctx, OP_ATTN_VALUES_U8, {o.Vals8.b(), p.P8.b(), p.Vcodes.b(), p.Vpairs.b()}, u8),
              QX_STATUS_SUCCESS);
    std::vector<int32_t> f32q = f32;
    f32q.push_back(0);
    EXPECT_EQ(run(cx.ctx, OP_ATTENTION_FUSED, {o.Fused.b(), p.Q.b(), p.K.b(), p.V.b()}, f32q),
              QX_STATUS_SUCCESS);
    EXPECT_EQ(run(cx.ctx, OP_ATTENTION, {o.Attn.b(), p.Q.b(), p.K.b(), p.V.b()}, f32q), QX_STATUS_SUCCESS);
    EXPECT_EQ(run(cx.ctx, OP_ATTENTION_U8,
                  {o.Attn8.b(), p.Q.b(), p.Kcodes.b(), p.Kpairs.b(), p.Vcodes.b(), p.Vpairs.b()}, u8),
              QX_STATUS_SUCCESS);
}

void check_against_reference(const Problem &p, const Outputs &o) {
    const Shape &s = p.s;
    if (s.Tk > 0) {
        expect_near("scores", o.S, p.S, &p.Smag, s.D + 8, 1e-30);
        expect_near("scores u8", o.S8, p.S8, &p.S8mag, s.D + 8, 1e-30);
    }
    expect_near("values", o.Vals, p.Vals, &p.Valsmag, s.Tk + 8, 0);
    expect_near("values u8", o.Vals8, p.Vals8, &p.Vals8mag, s.Tk + 8, 0);
    // Whole attention: rounding of scores, softmax and sums together.
    expect_near("fused", o.Fused, p.O, nullptr, 0, 2e-5);
    expect_near("attention", o.Attn, p.O, nullptr, 0, 2e-5);
    expect_near("attention u8", o.Attn8, p.O8, nullptr, 0, 2e-5);
}

// Inputs, references and generic outputs of each shape, made once for all levels.
struct Entry {
    Problem p;
    Outputs generic;
    explicit Entry(const Shape &s) : p(s), generic(p) { run_all(kGeneric, p, generic); }
};

Entry &entry(size_t i) {
    static std::unique_ptr<Entry> cache[sizeof kShapes / sizeof kShapes[0]];
    if (!cache[i]) cache[i] = std::make_unique<Entry>(kShapes[i]);
    return *cache[i];
}

class AttentionOps : public ConfigTest {};
QX_INSTANTIATE_ATTENTION_PATHS(AttentionOps);

TEST_P(AttentionOps, MatchReferenceOverShapeTable) {
    const Config c = GetParam();
    for (size_t i = 0; i < sizeof kShapes / sizeof kShapes[0]; i++) {
        const Shape &s = kShapes[i];
        SCOPED_TRACE(describe(s));
        Entry &e = entry(i);
        Problem &p = e.p;
        const Outputs &g = e.generic;
        if (c.generic) {
            check_against_reference(p, g);
            continue;
        }
        Outputs o(p);
        run_all(c, p, o);
        check_against_reference(p, o);

        // The portable tasks repeat the generic rule exactly, and so do the
        // SSE4.1 value tasks.
        if (c.mask == 0) {
            EXPECT_TRUE(same_bits(o.S, g.S));
            EXPECT_TRUE(same_bits(o.S8, g.S8));
            EXPECT_TRUE(same_bits(o.Vals, g.Vals));
            EXPECT_TRUE(same_bits(o.Vals8, g.Vals8));
        } else if (c.mask == CPU_FEATURE_SSE41) {
            EXPECT_TRUE(same_bits(o.Vals, g.Vals));
            EXPECT_TRUE(same_bits(o.Vals8, g.Vals8));
        }

        // Within one level the result does not depend on the thread count
        // (one thread: no pool, single tile).
        if ((double)s.B * s.H * s.Tq * s.Tk * s.D > 4e6) continue;
        Config single = c;
        single.threads = 1;
        Outputs t(p);
        run_all(single, p, t);
        EXPECT_TRUE(same_bits(o.S, t.S));
        EXPECT_TRUE(same_bits(o.S8, t.S8));
        EXPECT_TRUE(same_bits(o.Vals, t.Vals));
        EXPECT_TRUE(same_bits(o.Vals8, t.Vals8));
        EXPECT_TRUE(same_bits(o.Fused, t.Fused));
        EXPECT_TRUE(same_bits(o.Attn, t.Attn));
        EXPECT_TRUE(same_bits(o.Attn8, t.Attn8));
    }
}

// Query head h reads key/value head h / (H / Hkv): with one key per head
// group and D = 1, every score names its group.
TEST_P(AttentionOps, HeadGroupsShareKeyValueHeads) {
    const Config &c = GetParam();
    Context cx(c);
    Tensor<float> Q(8, 1.0f), K(2), S(8, kNaN);
    K[0] = 3.0f;   // head 0 of the key row
    K[1] = -5.0f;  // head 1
    ASSERT_EQ(run(cx.ctx, OP_ATTN_SCORES, {S.b(), Q.b(), K.b()}, {1, 1, 1, 8, 2, 1}), QX_STATUS_SUCCESS);
    for (int h = 0; h < 8; h++) EXPECT_EQ(S[h], h < 4 ? 3.0f : -5.0f) << h;
}

// A uint8 row with pair (0.5, -1.0) reads codes 0 and 255 as -1.0 and 126.5.
TEST_P(AttentionOps, Uint8RowsDequantiseWithTheirPair) {
    const Config &c = GetParam();
    Context cx(c);
    Tensor<float> P(2), pairs(2), O(2, kNaN);
    P[0] = 1.0f;
    P[1] = 0.0f;
    Tensor<uint8_t> codes(4);
    codes[0] = 0;
    codes[1] = 255;
    pairs[0] = 0.5f;
    pairs[1] = -1.0f;
    // B 1, Tq 1, Tk 1, C 2 (only row 0 takes part), H 1, Hkv 1, D 2
    ASSERT_EQ(run(cx.ctx, OP_ATTN_VALUES_U8, {O.b(), P.b(), codes.b(), pairs.b()}, {1, 1, 1, 2, 1, 1, 2}),
              QX_STATUS_SUCCESS);
    EXPECT_EQ(O[0], -1.0f);
    EXPECT_EQ(O[1], 126.5f);
}

}  // namespace
