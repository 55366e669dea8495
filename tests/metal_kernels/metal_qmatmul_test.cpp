// The quantised product's kernels of the Metal library: the weight
// preparation (widths 3, 5, 6 and 7 rewritten in place), then the
// single-row (n = 1) or batched (n > 1) sequence of gathers, clearing,
// per-width products and output copy, as the Metal operators dispatch them,
// against the generic operator on the unprepared weights.
#include "tests/metal_kernels/metal_harness.h"
#include "tests/support/qmatmul_support.h"

using namespace metal_test;

namespace {

const char *const kSingleRow[8] = {"taabe228", "taabe10", "taabe245", "taabe98",
                                   "taabe2",   "taabe296", "taabe52", "taabe152"};
const char *const kBatched[8] = {"taabe273", "taabe164", "taabe72", "taabe46",
                                 "taabe269", "taabe14",  "taabe186", "taabe206"};
const char *const kRepack[8] = {nullptr, nullptr, "taabe43", nullptr, "taabe30", "taabe253", "taabe94", nullptr};

// Operator 33: for widths 3, 5, 6 and 7 with groups, blocks at 0 with the
// running byte offset of the width's first block. Returns the dispatches.
int prepare(bytes &blocks, int32_t nbr, const int32_t k[8]) {
    encoder e;
    int32_t offset = 0;
    for (int w = 1; w <= 8; w++) {
        if (kRepack[w - 1] && k[w - 1] > 0) {
            e.set_buffer(0, blocks);
            e.set_bytes(1, offset);
            e.set_bytes(2, k[w - 1]);
            e.set_bytes(3, nbr);
            e.threads(kRepack[w - 1], {uint32_t(nbr), uint32_t(k[w - 1]), 1});
        }
        offset += nbr * k[w - 1] * 16 * w;
    }
    return e.dispatches;
}

// Operator 32 with tensors y, x, indices, metas, blocks.
void product(std::vector<bytes> &t, int32_t n, int32_t nbr, const int32_t k[8], int32_t y_offset, int32_t x_offset) {
    int32_t groups = 0;
    for (int w = 0; w < 8; w++) groups += k[w];
    const uint32_t K = uint32_t(8 * groups), N = uint32_t(16 * nbr);
    bytes &y = t[0], &x = t[1], &indices = t[2], &metas = t[3], &blocks = t[4];
    encoder e;
    if (n == 1) {
        bytes scratch = fresh(K * 4);
        e.set_buffer(0, x, size_t(x_offset));
        e.set_buffer(1, indices);
        e.set_bytes(2, int32_t(K));
        e.set_buffer(3, scratch);
        e.threads("taabe197", {K, 1, 1});
        e.set_buffer(0, y, size_t(y_offset));
        e.set_bytes(1, int32_t(N));
        e.threads("taabe310", {(N + 15) / 16, 1, 1});
        size_t B = 0, Q = 0, P = 0;
        for (int w = 1; w <= 8; w++) {
            const int32_t kw = k[w - 1];
            if (kw > 0) {
                e.set_buffer(0, scratch, B * 32);
                e.set_buffer(1, metas, Q * 4);
                e.set_buffer(2, blocks, P);
                e.set_bytes(3, kw);
                e.set_bytes(4, nbr);
                e.set_buffer(5, y, size_t(y_offset));
                e.threads(kSingleRow[w - 1], {N, uint32_t(kw + 3) / 4, 1});
            }
            B += size_t(kw);
            Q += size_t(nbr) * size_t(kw);
            P += size_t(nbr) * size_t(kw) * 16 * size_t(w);
        }
        return;
    }
    bytes X = fresh(size_t(n) * K * 4), Y = fresh(size_t(n) * N * 4);
    e.set_buffer(0, x, size_t(x_offset));
    e.set_buffer(1, indices);
    e.set_bytes(2, n);
    e.set_bytes(3, int32_t(K));
    e.set_buffer(4, X);
    e.threads("taabe12", {K, uint32_t(n), 1});
    e.set_buffer(0, Y);
    e.set_bytes(1, n * int32_t(N));
    e.threads("taabe310", {(uint32_t(n) * N + 15) / 16, 1, 1});
    size_t B = 0, Q = 0, P = 0;
    for (int w = 1; w <= 8; w++) {
        const int32_t kw = k[w - 1];
        if (kw > 0) {
            e.set_buffer(0, X, B * size_t(n) * 32);
            e.set_buffer(1, metas, Q * 4);
            e.set_buffer(2, blocks, P);
            e.set_bytes(3, kw);
            e.set_bytes(4, nbr);
            e.set_bytes(5, n);
            e.set_buffer(6, Y);
            e.groups(kBatched[w - 1], {uint32_t(nbr + 15) / 16, uint32_t(n + 31) / 32, 1}, {256, 1, 1});
        }
        B += size_t(kw);
        Q += size_t(nbr) * size_t(kw);
        P += size_t(nbr) * size_t(kw) * 16 * size_t(w);
    }
    e.set_buffer(0, Y);
    e.set_bytes(1, n);
    e.set_bytes(2, int32_t(N));
    e.set_buffer(3, y, size_t(y_offset));
    e.threads("taabe61", {N, uint32_t(n), 1});
}

struct qcase {
    const char *name;
    int32_t nbr;
    int32_t k[8];
};

const qcase kCases[] = {
    {"one 1-bit group", 1, {1, 0, 0, 0, 0, 0, 0, 0}},
    {"3-bit only", 2, {0, 0, 1, 0, 0, 0, 0, 0}},
    {"every width", 1, {1, 1, 1, 1, 1, 1, 1, 1}},
    {"mixed, five 7-bit groups", 3, {0, 2, 1, 0, 1, 2, 5, 1}},
    {"no 3/5/6/7", 2, {2, 1, 0, 1, 0, 0, 0, 3}},
    {"17 row blocks", 17, {0, 0, 0, 1, 1, 0, 0, 0}},
};

// Product outputs agree up to the order of additions: within 1e-5 of the
// largest magnitude of the case.
void expect_close(const bytes &want, const bytes &got) {
    ASSERT_EQ(want.size(), got.size());
    const size_t n = want.size() / 4;
    std::vector<float> a(n), b(n);
    memcpy(a.data(), want.data(), n * 4);
    memcpy(b.data(), got.data(), n * 4);
    float top = 0.0f;
    for (float v : a)
        if (fabsf(v) > top) top = fabsf(v);
    int bad = 0;
    for (size_t i = 0; i < n && bad < 5; i++)
        if (!(fabsf(a[i] - b[i]) <= 1e-5f * top + 1e-30f) && !(isnan(a[i]) && isnan(b[i]))) {
            ADD_FAILURE() << "float " << i << ": " << a[i] << " vs " << b[i];
            bad++;
        }
}

TEST(MetalQmatmul, PrepareThenProductMatchesGenericForOneAndManyRows) {
    qmatrix_options options;
    options.max_exponent = 28;
    for (const qcase &q : kCases)
        for (int32_t n : {1, 2, 33}) {
            SCOPED_TRACE(std::string(q.name) + " n=" + std::to_string(n));
            const qmatrix m = qmatrix_generate(uint32_t(n * 31 + q.nbr), q.nbr, q.k, options);
            const std::vector<float> x = qmatrix_inputs(uint32_t(n + 7), int64_t(n) * m.n_in() + 3);
            const int32_t y_offset = 8, x_offset = 12;
            op_call c{{fresh(size_t(n * m.n_out() * 4 + y_offset + 4)), as_bytes(x), as_bytes(m.perm),
                       as_bytes(m.pairs), m.codes},
                      {n, q.nbr, q.k[0], q.k[1], q.k[2], q.k[3], q.k[4], q.k[5], q.k[6], q.k[7], y_offset, x_offset}};
            const std::vector<bytes> want = run_generic(OP_QMATMUL, c);

            bytes prepared = m.codes;
            const int dispatches = prepare(prepared, q.nbr, q.k);
            const bool planes = q.k[2] || q.k[4] || q.k[5] || q.k[6];
            EXPECT_EQ(dispatches > 0, planes);  // nothing dispatched without 3/5/6/7-bit groups
            EXPECT_EQ(prepared == m.codes, !planes);
            c.tensors[4] = prepared;
            product(c.tensors, n, q.nbr, q.k, y_offset, x_offset);
            expect_close(want[0], c.tensors[0]);
        }
}

// The preparation is a rewrite of each block into the planes: preparing the
// 3-, 5-, 6- and 7-bit blocks of a matrix whose blocks of those widths are
// identical streams gives identical blocks, and blocks of other widths and
// bytes around them are untouched.
TEST(MetalQmatmul, PrepareRewritesOnlyItsWidthsBlocks) {
    const int32_t k[8] = {1, 1, 2, 1, 1, 1, 1, 1};
    const qmatrix m = qmatrix_generate(5, 2, k);
    bytes prepared = m.codes;
    prepare(prepared, 2, k);
    size_t at = 0;
    for (int w = 1; w <= 8; w++) {
        const size_t size = size_t(2 * k[w - 1] * 16 * w);
        const bool rewritten = kRepack[w - 1] != nullptr;
        EXPECT_EQ(memcmp(prepared.data() + at, m.codes.data() + at, size) == 0, !rewritten) << "width " << w;
        at += size;
    }
    EXPECT_EQ(at, m.codes.size());
}

}  // namespace
