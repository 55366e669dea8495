// Damaged model files: every truncation of a small valid model and every
// count or size field set to -1, 0, 2^30 and INT32_MAX must load with a
// non-zero status (or succeed where the field is not used), never crash,
// overrun or leak (run under AddressSanitizer), and never exhaust memory.
#include <gtest/gtest.h>

#include <string.h>

#include "base/errors.h"
#include "engine/model/model_file.h"
#include "runtime/cpu/cpu_device.h"
#include "tests/support/cpu_context.h"
#include "tests/support/model_support.h"
#include "tools/model_writer/model_writer.h"

namespace {

// Quantised throughout so the file stays a few kilobytes: one layer, mixed
// widths with a vector after the product, and single-width matrices (with
// and without a quantised vector) in the second feed-forward block and the
// output.
qxmw::model_spec tiny_model() {
    qxmw::model_options o;
    o.width = 80;
    o.ffn_inner = 8;
    o.heads = 1;
    o.head_width = 16;
    o.layers = 1;
    o.outputs = 16;
    o.calls_per_chunk = 2;
    o.cache_frames = 4;
    o.kind = qxmw::weight_kind::mixed;
    o.mixed_widths = {1, 2};
    o.vectors = true;
    o.quantised_input = true;
    qxmw::model_spec m = qxmw::random_model(o);
    qxmw::rng r(3);
    qxmw::ffn_spec &f = m.layers[0].second;
    f.first = qxmw::quantised_weight(r, f.first.rows, f.first.cols, 1);
    f.second = qxmw::quantised_weight(r, f.second.rows, f.second.cols, 2);
    m.output = qxmw::quantised_weight(r, m.output.rows, m.output.cols, 1, true);
    qxmw::row_record_spec &v = m.output.vector;  // a quantised row table
    v.tag = -665;
    v.block_rows = 1;
    v.group_width = 8;
    v.bits = 4;
    v.codes.assign(8, 0x5A);
    v.scales.assign(4, qxmw::qscale16_encode(0.125f));
    v.values.clear();
    return m;
}

class ModelRobustness : public ::testing::Test {
  protected:
    void SetUp() override { ASSERT_NE(ctx.get(), nullptr); }

    qx_status_t load(const std::vector<uint8_t> &bytes) {
        error_stack_begin_call();
        FILE *f = qxtest::memory_file(bytes);
        EXPECT_NE(f, nullptr);
        model_file m;
        qx_status_t st = model_file_read(ctx, f, &m);
        fclose(f);
        if (st == QX_STATUS_SUCCESS) model_file_release(ctx, &m);
        qxtest::take_errors();
        return st;
    }

    qx_test::cpu_context ctx{1, -1};
};

TEST_F(ModelRobustness, EveryTruncationFails) {
    const std::vector<uint8_t> bytes = qxmw::model_file_bytes(tiny_model());
    ASSERT_LT(bytes.size(), 16000u);
    ASSERT_EQ(load(bytes), QX_STATUS_SUCCESS);
    for (size_t cut = 0; cut < bytes.size(); cut++) {
        std::vector<uint8_t> part(bytes.begin(), bytes.begin() + (long)cut);
        const qx_status_t st = load(part);
        ASSERT_NE(st, QX_STATUS_SUCCESS) << "cut at " << cut;
        ASSERT_TRUE(st == QX_STATUS_IO_ERROR || st == QX_STATUS_INVALID_ARGUMENT) << "cut at " << cut << ": " << st;
    }
}

// Values a model may legitimately hold: fields the loader does not use, a
// has-vector flag (any non-zero value means present), a cache of k <= 0
// frames (the current chunk only), and an empty last language list (the
// bytes after it are then read as the flags and the rest is ignored).
bool acceptable(const std::string &what, int32_t v) {
    auto has = [&](const char *s) { return what.find(s) != std::string::npos; };
    if (what == "third_value" || has(".reserved") || has(".ignored") || what == "language.list_a_count") return true;
    if (has(".has_vector")) return v != 0;
    if (has(".cache_frames")) return v <= 0;
    if (what == "language.punctuation_count") return v == 0;
    return false;
}

TEST_F(ModelRobustness, EveryCountAndSizeFieldDamaged) {
    const int32_t values[] = {-1, 0, 1 << 30, INT32_MAX};
    {
        const qxmw::model_bytes mb = qxmw::serialise_model(tiny_model());
        ASSERT_GT(mb.fields.size(), 50u);
        for (const qxmw::field_ref &f : mb.fields) {
            int32_t original;
            memcpy(&original, &mb.bytes[f.offset], 4);
            for (int32_t v : values) {
                if (v == original) continue;
                std::vector<uint8_t> bytes = mb.bytes;
                memcpy(&bytes[f.offset], &v, 4);
                const qx_status_t st = load(bytes);
                if (!acceptable(f.what, v)) {
                    EXPECT_NE(st, QX_STATUS_SUCCESS) << f.what << " = " << v;
                }
            }
        }
    }
}

}  // namespace
