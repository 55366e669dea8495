// Tensor records: readers of every tag, the row sub-record, the groups of
// mixed widths, preparation of the codes, and the bounds on damaged records.
#include <gtest/gtest.h>

#include <string.h>

#include "base/errors.h"
#include "base/memory.h"
#include "engine/model/tensor_record.h"
#include "runtime/cpu/cpu_device.h"
#include "tests/support/allocation_failures.h"
#include "tests/support/cpu_context.h"
#include "tests/support/model_support.h"
#include "tools/model_writer/model_writer.h"

namespace {

using qxtest::describe;
using qxtest::take_errors;

// Serialises one weight spec with the model writer under the name "w". When asked, it also returns
// the offsets of the fields it wrote.
std::vector<uint8_t> weight_bytes(const qxmw::tensor_spec &t, std::vector<qxmw::field_ref> *fields = nullptr) {
    qxmw::byte_writer w;
    qxmw::write_weight(w, t, "w");
    if (fields) *fields = w.fields;
    return w.bytes;
}

// Copies the whole device buffer, b->size bytes, back to host memory for comparison.
std::vector<uint8_t> buffer_bytes(device_context *ctx, device_buffer *b) {
    std::vector<uint8_t> out(b->size);
    EXPECT_EQ(ctx_copy_to_host(ctx, b, out.data(), 0, (int32_t)b->size), QX_STATUS_SUCCESS);
    return out;
}

class TensorRecords : public ::testing::Test {
  protected:
    // Portable level, one thread: operator 33 rewrites 3-bit blocks into planes.
    void SetUp() override { ASSERT_NE(ctx.get(), nullptr); }

    // Reads one weight record; *consumed receives the bytes read.
    qx_status_t read(const std::vector<uint8_t> &bytes, weight **out, long *consumed = nullptr) {
        // Starts a fresh error stack and drains stale records, so each test sees only the records
        // of this read.
        error_stack_begin_call();
        take_errors();
        FILE *f = qxtest::memory_file(bytes);
        // The stream is bounded by the byte count, so the reader can compare field sizes against
        // what remains.
        model_stream s{f, (int64_t)bytes.size()};
        qx_status_t st = read_weight(ctx, &s, out);
        // The file position after reading shows how many bytes the reader consumed. Tests compare
        // it with the record size to catch short or over-long reads.
        if (consumed) *consumed = ftell(f);
        fclose(f);
        return st;
    }

    // Fixed seed, so every generated spec is the same on each run.
    qx_test::cpu_context ctx{1, 0};
    qxmw::rng r{5};
};

TEST_F(TensorRecords, UnknownTagIsRejected) {
    qxmw::tensor_spec t = qxmw::dense_weight(r, 2, 2);
    // Tag 5 is not one of the tags the reader accepts.
    t.tag = 5;
    // Non-null sentinel, to check the reader clears the output on failure.
    weight *w = (weight *)1;
    EXPECT_EQ(read(weight_bytes(t), &w), QX_STATUS_INVALID_ARGUMENT);
    EXPECT_EQ(w, nullptr);
    auto e = take_errors();
    // Two records: code 210 first, and last the text that every failed read ends with (see
    // DamagedRecordsAreRejected).
    ASSERT_EQ(e.size(), 2u) << describe(e);
    EXPECT_EQ(e[0].code, 210u);
    EXPECT_EQ(e[1].text, "a7d897f");
}

TEST_F(TensorRecords, DenseAndNamedMatricesKeepTheirValues) {
    for (qxmw::weight_kind kind : {qxmw::weight_kind::dense, qxmw::weight_kind::named_dense}) {
        // Both kinds read back as TENSOR_DENSE with storage 1. The 3 x 5 floats are 60 bytes and
        // the three bias floats are 12 bytes.
        qxmw::tensor_spec t = qxmw::weight_of_kind(r, kind, 3, 5, 0, {}, false);
        std::vector<uint8_t> bytes = weight_bytes(t);
        weight *w = nullptr;
        long consumed = 0;
        ASSERT_EQ(read(bytes, &w, &consumed), QX_STATUS_SUCCESS);
        EXPECT_EQ(consumed, (long)bytes.size());
        EXPECT_EQ(w->tensor->kind, TENSOR_DENSE);
        EXPECT_EQ(w->tensor->storage, 1);
        EXPECT_EQ(w->tensor->dim0, 3);
        EXPECT_EQ(w->tensor->dim1, 5);
        EXPECT_NE(w->tensor->apply_linear, nullptr);
        std::vector<uint8_t> values = buffer_bytes(ctx, ((dense_matrix *)w->tensor)->values);
        EXPECT_EQ(memcmp(values.data(), t.values.data(), 60), 0);
        std::vector<uint8_t> bias = buffer_bytes(ctx, w->bias);
        EXPECT_EQ(memcmp(bias.data(), t.bias.data(), 12), 0);
        weight_destroy(ctx, w);
    }
}

// A 2 x 3 x 4 x 5 tensor keeps its kernel height and width in d2 and d3. It gets only a
// convolution entry, with no linear product.
TEST_F(TensorRecords, FourDimensionalTensorHasOnlyAConvolution) {
    qxmw::tensor_spec t;
    t.tag = -656;
    t.rows = 2;
    t.cols = 3;
    t.kernel_h = 4;
    t.kernel_w = 5;
    t.values = qxmw::random_floats(r, 2 * 3 * 4 * 5, -1, 1);
    t.bias = {1, 2};
    weight *w = nullptr;
    ASSERT_EQ(read(weight_bytes(t), &w), QX_STATUS_SUCCESS);
    EXPECT_EQ(w->tensor->kind, TENSOR_4D);
    EXPECT_EQ(w->tensor->apply_linear, nullptr);
    EXPECT_NE(w->tensor->apply_conv, nullptr);
    EXPECT_EQ(((tensor4d *)w->tensor)->d2, 4);
    EXPECT_EQ(((tensor4d *)w->tensor)->d3, 5);
    weight_destroy(ctx, w);
}

TEST_F(TensorRecords, SingleWidthMatrixLayout) {
    qxmw::tensor_spec t = qxmw::quantised_weight(r, 32, 16, 4);
    std::vector<uint8_t> bytes = weight_bytes(t);
    // Two scale entries per block. Here 32 / 16 row blocks times two 8-column groups make four
    // blocks, so eight entries in sixteen bytes.
    ASSERT_EQ(t.scales.size(), 8u);  // 4 blocks
    ASSERT_EQ(t.codes.size(), 256u);
    weight *w = nullptr;
    long consumed = 0;
    ASSERT_EQ(read(bytes, &w, &consumed), QX_STATUS_SUCCESS);
    EXPECT_EQ(consumed, (long)bytes.size());
    const qmatrix *q = (const qmatrix *)w->tensor;
    EXPECT_EQ(q->head.kind, TENSOR_QMATRIX);
    // groups is indexed by bit width minus one, so slot 3 counts the 4-bit groups: the 16 inputs
    // form two groups.
    const int32_t expected_groups[8] = {0, 0, 0, 2, 0, 0, 0, 0};
    EXPECT_EQ(memcmp(q->groups, expected_groups, sizeof expected_groups), 0);
    std::vector<uint8_t> perm = buffer_bytes(ctx, q->permutation);
    // A single-width matrix gets the identity permutation: each input column maps to itself.
    for (uint32_t j = 0; j < 16; j++) EXPECT_EQ(((const uint32_t *)perm.data())[j], j);
    EXPECT_EQ(buffer_bytes(ctx, q->scales), std::vector<uint8_t>((const uint8_t *)t.scales.data(),
                                                                  (const uint8_t *)t.scales.data() + 16));
    EXPECT_EQ(q->vector, nullptr);  // has-vector flag 0
    weight_destroy(ctx, w);
}

// Operator 33 runs only for 16 x 8 blocks: 3-bit codes change layout at the
// portable level, 32-row blocks keep their stored bytes.
TEST_F(TensorRecords, OnlySixteenByEightBlocksArePrepared) {
    for (int32_t C : {16, 32}) {
        // 32 x 8 at 3 bits. With 16-row blocks there are two blocks; with 32-row blocks there is
        // one, needing two scale entries.
        qxmw::tensor_spec t = qxmw::quantised_weight(r, 32, 8, 3);
        t.block_rows = C;
        if (C == 32) t.scales.resize(2);
        weight *w = nullptr;
        ASSERT_EQ(read(weight_bytes(t), &w), QX_STATUS_SUCCESS) << describe(take_errors());
        std::vector<uint8_t> codes = buffer_bytes(ctx, ((qmatrix *)w->tensor)->codes);
        if (C == 16)
            EXPECT_NE(codes, t.codes);
        else
            EXPECT_EQ(codes, t.codes);
        weight_destroy(ctx, w);
    }
}

TEST_F(TensorRecords, MixedWidthGroupsFollowTheirStarts) {
    int32_t groups[8];
    const int32_t widths[2] = {2, 5}, firsts[2] = {0, 3};
    const int32_t widths_rev[2] = {5, 2}, firsts_rev[2] = {3, 0};
    const int32_t expected[8] = {0, 3, 0, 0, 7, 0, 0, 0};
    // Returns 0 on success. Each width's slot gets the groups from its start up to the next start
    // or the total of 10. That gives 3 two-bit groups (0..2) and 7 five-bit groups (3..9).
    ASSERT_EQ(qmatrix_groups_from_starts(10, 2, widths, firsts, groups), 0);
    EXPECT_EQ(memcmp(groups, expected, sizeof expected), 0);
    ASSERT_EQ(qmatrix_groups_from_starts(10, 2, widths_rev, firsts_rev, groups), 0);
    EXPECT_EQ(memcmp(groups, expected, sizeof expected), 0);
    // With no widths listed, every slot is zero.
    ASSERT_EQ(qmatrix_groups_from_starts(10, 0, nullptr, nullptr, groups), 0);
    for (int w = 0; w < 8; w++) EXPECT_EQ(groups[w], 0);
    // A later width starting before an earlier one would get negative groups.
    const int32_t crossed[2] = {5, 3};
    // Failure is reported as -1. Width 9 is outside 1..8, and a start of 11 lies past the 10
    // groups.
    EXPECT_EQ(qmatrix_groups_from_starts(10, 2, widths, crossed, groups), -1);
    const int32_t bad_width[1] = {9}, first0[1] = {0}, first11[1] = {11};
    EXPECT_EQ(qmatrix_groups_from_starts(10, 1, bad_width, first0, groups), -1);
    EXPECT_EQ(qmatrix_groups_from_starts(10, 1, widths, first11, groups), -1);

    // The same through the reader, both listing orders, and with no widths.
    qxmw::tensor_spec t = qxmw::mixed_weight(r, 16, 80, {2, 5, 5, 2, 5, 5, 2, 5, 5, 5});
    ASSERT_EQ(t.widths, (std::vector<int32_t>{2, 5}));
    ASSERT_EQ(t.first_groups, (std::vector<int32_t>{0, 3}));
    qxmw::tensor_spec reversed = t;
    reversed.widths = {5, 2};
    reversed.first_groups = {3, 0};
    qxmw::tensor_spec none = t;
    none.widths.clear();
    none.first_groups.clear();
    // A record with no widths and no codes is still accepted, and all group counts stay zero.
    none.codes.clear();
    for (const qxmw::tensor_spec *spec : {&t, &reversed, &none}) {
        std::vector<uint8_t> bytes = weight_bytes(*spec);
        weight *w = nullptr;
        long consumed = 0;
        ASSERT_EQ(read(bytes, &w, &consumed), QX_STATUS_SUCCESS) << describe(take_errors());
        EXPECT_EQ(consumed, (long)bytes.size());
        const qmatrix *q = (const qmatrix *)w->tensor;
        if (spec == &none) {
            for (int k = 0; k < 8; k++) EXPECT_EQ(q->groups[k], 0);
        } else {
            EXPECT_EQ(memcmp(q->groups, expected, sizeof expected), 0);
        }
        weight_destroy(ctx, w);
    }
}

// The added vector of a quantised matrix, from each row sub-record tag; the
// 1-bit table with one-row blocks decodes one byte per block.
TEST_F(TensorRecords, AddedVectorFromEveryRowRecord) {
    qxmw::tensor_spec t = qxmw::quantised_weight(r, 16, 8, 2, true);
    std::vector<float> expected;
    // The same matrix with its added vector written under each row sub-record tag. Each must
    // decode to the same 16 floats in q->vector.
    for (int32_t tag : {0, -666, -665}) {
        qxmw::row_record_spec &v = t.vector;
        v.tag = tag;
        if (tag == -665) {
            v.rows = 1;
            v.cols = 16;
            v.block_rows = 1;
            v.group_width = 8;
            v.bits = 1;
            // Two one-row blocks of eight 1-bit codes. Each block has a pair of scales: an offset,
            // then the step for a set bit.
            v.codes = {0xA5, 0x0F};
            v.scales = {qxmw::qscale16_encode(-0.5f), qxmw::qscale16_encode(0.25f), qxmw::qscale16_encode(1.0f),
                        qxmw::qscale16_encode(-2.0f)};
            expected.clear();
            // Bit k of the byte, lowest first. 0xA5 has bit 0 set, giving 0.25 - 0.5 = -0.25, and
            // bit 1 clear, giving -0.5.
            for (int k = 0; k < 8; k++) expected.push_back((0xA5 >> k & 1) * 0.25f - 0.5f);
            // 0x0F sets bits 0..3, giving -2 + 1 = -1; bits 4..7 give 1.0.
            for (int k = 0; k < 8; k++) expected.push_back((0x0F >> k & 1) * -2.0f + 1.0f);
        } else {
            // The stored table has two rows of 16, and only the first row becomes the vector.
            v.rows = 2;  // only row 0 is the vector
            v.cols = 16;
            v.values = qxmw::random_floats(r, 32, -1, 1);
            expected.assign(v.values.begin(), v.values.begin() + 16);
        }
        weight *w = nullptr;
        ASSERT_EQ(read(weight_bytes(t), &w), QX_STATUS_SUCCESS) << tag << describe(take_errors());
        const qmatrix *q = (const qmatrix *)w->tensor;
        ASSERT_NE(q->vector, nullptr);
        std::vector<uint8_t> got = buffer_bytes(ctx, q->vector);
        // 16 floats are 64 bytes; the buffer may be larger, so only those bytes are compared.
        ASSERT_GE(got.size(), 64u);
        EXPECT_EQ(memcmp(got.data(), expected.data(), 64), 0) << tag;
        weight_destroy(ctx, w);
    }
}

TEST_F(TensorRecords, NestedRowRecordIsRejected) {
    qxmw::tensor_spec t = qxmw::quantised_weight(r, 16, 8, 2, true);
    t.vector.tag = -665;
    t.vector.cols = 16;
    t.vector.block_rows = 1;
    t.vector.bits = 8;
    t.vector.codes.assign(16, 1);
    t.vector.scales.assign(4, 0);
    // Marks a row record nested inside the row record, which the reader refuses.
    t.vector.nested = 1;
    weight *w = nullptr;
    EXPECT_EQ(read(weight_bytes(t), &w), QX_STATUS_INVALID_ARGUMENT);
    auto e = take_errors();
    // Three records: code 210, then one from the row sub-record reader, then the weight reader's
    // closing text.
    ASSERT_EQ(e.size(), 3u) << describe(e);
    EXPECT_EQ(e[0].code, 210u);
    EXPECT_EQ(e[1].text, "bf3018f");
    EXPECT_EQ(e[2].text, "a7d897f");
}

// Damaged fields: each is rejected with a clear record before anything is
// allocated from it.
TEST_F(TensorRecords, DamagedRecordsAreRejected) {
    // Each case damages one field of a valid base spec and names the status and first error text
    // expected.
    const qxmw::tensor_spec q = qxmw::quantised_weight(r, 32, 16, 4, true);
    const qxmw::tensor_spec mixed = qxmw::mixed_weight(r, 16, 32, {2, 4});
    const qxmw::tensor_spec dense = qxmw::dense_weight(r, 4, 4);
    struct Case {
        const char *what;
        const qxmw::tensor_spec *base;
        void (*change)(qxmw::tensor_spec &);
        qx_status_t status;
        const char *text;  // 211 text, or the first record's text
    } cases[] = {
        {"bits 0", &q, [](qxmw::tensor_spec &t) { t.bits = 0; }, QX_STATUS_INVALID_ARGUMENT,
         "Model file is invalid: bit width outside 1..8."},
        {"bits 9", &q, [](qxmw::tensor_spec &t) { t.bits = 9; }, QX_STATUS_INVALID_ARGUMENT,
         "Model file is invalid: bit width outside 1..8."},
        {"block rows 0", &q, [](qxmw::tensor_spec &t) { t.block_rows = 0; }, QX_STATUS_INVALID_ARGUMENT,
         "Model file is invalid: quantised block shape not positive."},
        {"rows not a multiple of C", &q, [](qxmw::tensor_spec &t) { t.rows = 40; }, QX_STATUS_INVALID_ARGUMENT,
         "Model file is invalid: row count not a multiple of the block rows."},
        {"cols not a multiple of G", &q, [](qxmw::tensor_spec &t) { t.cols = 20; }, QX_STATUS_INVALID_ARGUMENT,
         "Model file is invalid: input count not a multiple of the group width."},
        {"name length 257", &q, [](qxmw::tensor_spec &t) { t.name.assign(257, 'n'); }, QX_STATUS_INVALID_ARGUMENT,
         "Model file is invalid: tensor name length out of range."},
        {"vector of the wrong length", &q, [](qxmw::tensor_spec &t) { t.vector.cols = 16; t.vector.values.resize(16); },
         QX_STATUS_INVALID_ARGUMENT, "Model file is invalid: added vector length differs from the matrix rows."},
        {"permutation repeats a column", &mixed, [](qxmw::tensor_spec &t) { t.permutation[3] = t.permutation[4]; },
         QX_STATUS_INVALID_ARGUMENT, "Model file is invalid: input permutation is not a bijection."},
        {"permutation out of range", &mixed, [](qxmw::tensor_spec &t) { t.permutation[0] = 32; },
         QX_STATUS_INVALID_ARGUMENT, "Model file is invalid: input permutation is not a bijection."},
        {"negative group count", &mixed, [](qxmw::tensor_spec &t) { t.first_groups = {3, 1}; },
         QX_STATUS_INVALID_ARGUMENT, "Model file is invalid: bit widths or group starts out of range."},
        {"width count 9", &mixed,
         [](qxmw::tensor_spec &t) {
             // Nine widths is one more than the limit of 8.
             t.widths.assign(9, 1);
             t.first_groups.assign(9, 0);
         },
         QX_STATUS_INVALID_ARGUMENT, "Model file is invalid: width count outside 0..8."},
        {"zero rows", &dense, [](qxmw::tensor_spec &t) { t.rows = 0; }, QX_STATUS_INVALID_ARGUMENT,
         "Model file is invalid: matrix dimensions not positive."},
        {"huge matrix", &dense, [](qxmw::tensor_spec &t) { t.rows = 1 << 30; }, QX_STATUS_IO_ERROR, "5143e09"},
        // Sizes whose product leaves int64: refused as larger than the file,
        // never wrapped into a size that fits.
        {"matrix of INT32_MAX x INT32_MAX", &dense,
         [](qxmw::tensor_spec &t) { t.rows = t.cols = INT32_MAX; }, QX_STATUS_IO_ERROR, "5143e09"},
        {"one block of 2^30 x 2^30 8-bit codes", &q,
         [](qxmw::tensor_spec &t) {
             // A single block whose code bytes alone far exceed the record. It must fail with the
             // same IO status and text as the other oversized cases.
             t.rows = t.block_rows = 1 << 30;
             t.cols = t.group_width = 1 << 30;
             t.bits = 8;
         },
         QX_STATUS_IO_ERROR, "5143e09"},
    };
    // Each case starts from a copy of its base spec, so changes never leak between cases. The
    // output must stay null, and the last record must be the common weight-reader text.
    for (const Case &c : cases) {
        qxmw::tensor_spec t = *c.base;
        c.change(t);
        weight *w = nullptr;
        EXPECT_EQ(read(weight_bytes(t), &w), c.status) << c.what;
        EXPECT_EQ(w, nullptr);
        auto e = take_errors();
        ASSERT_FALSE(e.empty()) << c.what;
        EXPECT_EQ(e[0].text, c.text) << c.what << ": " << describe(e);
        EXPECT_EQ(e.back().text, "a7d897f") << c.what;
    }
}

// Each allocation of a quantised matrix with a quantised vector fails in
// turn: the reader returns 1 and leaves nothing behind.
TEST_F(TensorRecords, AllocationFailuresUnwind) {
    qxmw::tensor_spec t = qxmw::quantised_weight(r, 16, 8, 2, true);
    // A quantised row table with one-row blocks of 8-bit codes, so the vector path allocates as
    // well as the matrix.
    t.vector.tag = -665;
    t.vector.cols = 16;
    t.vector.block_rows = 1;
    t.vector.bits = 8;
    t.vector.codes.assign(16, 3);
    t.vector.scales.assign(4, 0x2400);
    const std::vector<uint8_t> bytes = weight_bytes(t);
    for (qx_test::allocation_failures &failure : qx_test::allocation_failures()) {
        error_stack_begin_call();
        // A fresh file and stream for each pass, since a read consumes the stream.
        FILE *f = qxtest::memory_file(bytes);
        model_stream s{f, (int64_t)bytes.size()};
        weight *w = nullptr;
        // The runner makes one allocation fail during this read; the failing allocation moves on
        // with each pass.
        qx_status_t st = failure.run([&] { return read_weight(ctx, &s, &w); });
        fclose(f);
        take_errors();
        // The first pass where no failure fired read the whole record. More than eight earlier
        // passes must have failed.
        if (!failure.fired()) {
            ASSERT_EQ(st, QX_STATUS_SUCCESS);
            weight_destroy(ctx, w);
            EXPECT_GT(failure.k(), 8);
            break;
        }
        // Every injected failure must surface as out-of-memory and leave w null.
        EXPECT_EQ(st, QX_STATUS_OUT_OF_MEMORY) << failure.k();
        EXPECT_EQ(w, nullptr);
    }
}

}  // namespace
