// Model file: section framing, the VELLITH network, the decoder values,
// the language check, VLWORDS, and the shape check of the whole network.
#include <gtest/gtest.h>

#include <math.h>
#include <string.h>

#include <map>
#include <string>

#include "engine/decoder/graph.h"
#include "engine/engine.h"
#include "base/errors.h"
#include "engine/model/model_file.h"
#include "runtime/cpu/cpu_device.h"
#include "tests/support/cpu_context.h"
#include "tests/support/engine_fixture.h"
#include "tests/support/model_support.h"
#include "tools/model_writer/graph_writer.h"
#include "tools/model_writer/model_writer.h"

namespace {

using qxtest::describe;
using qxtest::take_errors;

// Shared base options for the tests below. Their derived shapes are what later expectations depend
// on: a gated first feed-forward weight of 2 x 16 = 32 rows, a query-key-value projection of 3 x 1
// x 16 = 48 rows, 16 outputs against a graph whose tokens run from 1 to 15, and an attention cache
// of 8 frames, at least the chunk of 4 calls.
qxmw::model_options small_options() {
    qxmw::model_options o;
    o.width = 96;
    o.ffn_inner = 16;
    o.heads = 1;
    o.head_width = 16;
    o.layers = 1;
    o.outputs = 16;
    o.calls_per_chunk = 4;
    o.cache_frames = 8;
    return o;
}

// Frames a payload as a section: a 16-byte header followed by the payload. The declared size
// counts the header too, so a 100-byte payload declares 116. A nonzero size_delta makes the
// declared size disagree with the real one.
std::vector<uint8_t> section(const char *id, const std::vector<uint8_t> &payload, int32_t size_delta = 0) {
    qxmw::byte_writer w;
    w.i32((int32_t)payload.size() + 16 + size_delta);
    // The buffer starts zeroed and only 7 bytes are copied, so the eighth byte of the id field is
    // always 0. `id` must have at least 7 readable bytes, and every id used here has exactly 7
    // characters.
    char text[8] = {0};
    memcpy(text, id, 7);
    w.raw(text, 8);
    // The fourth header word, always 1 here, completes the 16 header bytes.
    w.i32(1);
    w.raw(payload.data(), payload.size());
    return w.bytes;
}

void append(std::vector<uint8_t> &a, const std::vector<uint8_t> &b) { a.insert(a.end(), b.begin(), b.end()); }

// Raw 16-bit decoder values with no section header. The loader reads this block as five values, 10
// bytes, between the VELLITH and LANGINF sections.
std::vector<uint8_t> decoder_values(const qxmw::model_spec &m) {
    qxmw::byte_writer w;
    for (int16_t v : m.decoder_values) w.i16(v);
    return w.bytes;
}

// The VLWORDS payload is one 16-bit confidence per entry of word_confidence.
std::vector<uint8_t> words_payload(const qxmw::model_spec &m) {
    qxmw::byte_writer w;
    for (int16_t v : m.word_confidence) w.i16(v);
    return w.bytes;
}

// A file assembled from its parts, so that single sections can be changed.
std::vector<uint8_t> assemble(const qxmw::model_spec &m, const std::vector<uint8_t> &vellith_section) {
    // The order VELLITH, decoder values, LANGINF, VLGRAPH, VLWORDS is the order the loader reads.
    // Any other order is refused, as WrongSectionIdIsRejectedBeforeItsPayload shows.
    std::vector<uint8_t> f = vellith_section;
    append(f, decoder_values(m));
    append(f, section("LANGINF", qxmw::language_payload(m.language)));
    append(f, section("VLGRAPH", qxmw::minimal_graph_payload()));
    append(f, section("VLWORDS", words_payload(m)));
    return f;
}

class ModelFile : public ::testing::Test {
  protected:
    // Every load needs the CPU context, so a fixture whose context could not be made stops before
    // any test runs.
    void SetUp() override { ASSERT_NE(ctx.get(), nullptr); }

    // Starts a fresh error-stack call and drains older records, so the records left afterwards
    // come from this load only. The in-memory FILE is closed whatever the status.
    qx_status_t load(const std::vector<uint8_t> &bytes, model_file *m) {
        error_stack_begin_call();
        take_errors();
        FILE *f = qxtest::memory_file(bytes);
        EXPECT_NE(f, nullptr);
        qx_status_t st = model_file_read(ctx, f, m);
        fclose(f);
        return st;
    }

    // Loads a failing file; returns its messages.
    std::vector<qxtest::error_entry> fail(const std::vector<uint8_t> &bytes, qx_status_t expected) {
        // A model_file default-constructed here must still have no language and no acoustic input
        // after the failing read. This checks that a failed load leaves nothing attached for the
        // caller to free.
        model_file m;
        EXPECT_EQ(load(bytes, &m), expected);
        EXPECT_EQ(m.language, nullptr);
        EXPECT_EQ(m.acoustic.input, nullptr);
        return take_errors();
    }

    // One CPU context is shared by every load in the fixture and is passed to the readers that
    // allocate tensors.
    qx_test::cpu_context ctx{1, -1};
};

// Each weight kind must round-trip through the writer and loader, including a network with no
// encoder layers, where the output projection follows the input block directly.
TEST_F(ModelFile, WriterModelsLoadWithEveryWeightKind) {
    struct Case {
        qxmw::weight_kind kind;
        bool vectors;
        int32_t layers;
    } cases[] = {
        {qxmw::weight_kind::dense, false, 2},
        {qxmw::weight_kind::named_dense, false, 1},
        {qxmw::weight_kind::quantised, true, 1},
        {qxmw::weight_kind::mixed, true, 2},
        {qxmw::weight_kind::dense, false, 0},  // no encoder layers: output follows the input block
    };
    for (const Case &c : cases) {
        qxmw::model_options o = small_options();
        o.kind = c.kind;
        o.vectors = c.vectors;
        o.layers = c.layers;
        qxmw::model_spec spec = qxmw::random_model(o);
        // These values differ from the writer's defaults, so matching them proves they were read
        // from the file and not filled in.
        spec.third_value = 77;
        spec.decoder_values[1] = -512;
        spec.word_confidence[2] = 2048;
        model_file m;
        ASSERT_EQ(load(qxmw::model_file_bytes(spec), &m), QX_STATUS_SUCCESS) << describe(take_errors());
        EXPECT_STREQ(m.acoustic.language_code, "en");
        // rows_per_call is not set in small_options. The value 2 is the writer's default and gives
        // a stacked input width of 2 x 40 = 80.
        EXPECT_EQ(m.acoustic.rows_per_call, 2);
        EXPECT_EQ(m.acoustic.calls_per_chunk, 4);
        EXPECT_EQ(m.acoustic.third_value, 77);
        EXPECT_EQ(m.acoustic.normalizer->n, 40);
        ASSERT_EQ(m.acoustic.layer_count, c.layers);
        for (int32_t i = 0; i < c.layers; i++) {
            const encoder_layer *l = m.acoustic.layers[i];
            ASSERT_NE(l, nullptr);
            EXPECT_EQ(l->attention->heads, 1);
            // Each layer's cache is sized from cache_frames (8) and starts empty at position 0, so
            // a freshly loaded model has no history.
            EXPECT_EQ(l->attention->cache->capacity, 8);
            EXPECT_EQ(l->attention->cache->count, 0);
            EXPECT_EQ(l->attention->position, 0);
            // The second feed-forward weight's columns equal ffn_inner, 16, which is half of the
            // gated first weight's 32 rows.
            EXPECT_EQ(l->first->second->tensor->dim1, 16);
        }
        const tensor_record *out = m.acoustic.output->tensor;
        EXPECT_EQ(out->dim0, 16);
        EXPECT_EQ(out->dim1, 96);
        // Only the quantised and mixed kinds store the output projection as a quantised matrix.
        // The dense and named-dense kinds load it as a dense tensor.
        const bool quantised = c.kind == qxmw::weight_kind::quantised || c.kind == qxmw::weight_kind::mixed;
        EXPECT_EQ(out->kind, quantised ? TENSOR_QMATRIX : TENSOR_DENSE);
        if (quantised) {
            // The cast is valid only because the kind was just checked as TENSOR_QMATRIX. These
            // cases are also the ones written with vectors set.
            EXPECT_NE(((const qmatrix *)out)->vector, nullptr);
        }
        EXPECT_EQ(m.decoder_values[0], 1024);
        EXPECT_EQ(m.decoder_values[1], -512);
        // Word confidences load as the stored 16-bit value over 1024. The 2048 written at index 2
        // gives 2.0, and index 0's 1.0 matches a stored 1024.
        EXPECT_FLOAT_EQ(m.confidence->w[0], 1.0f);
        EXPECT_FLOAT_EQ(m.confidence->w[2], 2.0f);
        ASSERT_NE(m.language, nullptr);
        EXPECT_EQ(m.language->symbols->count, 15);
        ASSERT_NE(m.graph, nullptr);
        // The minimal graph makes every one of the 15 language symbols a word, so both counts are
        // 15.
        EXPECT_EQ(m.graph->words->count, 15);  // every symbol is a word
        // Each iteration releases its model, so a later case never sees tensors from an earlier
        // one.
        model_file_release(ctx, &m);
    }
}

TEST_F(ModelFile, MagicAndVersionErrorsNameTheText) {
    qxmw::model_spec spec = qxmw::random_model(small_options());
    // One changed character in the magic text is enough for format error 105. It is followed by
    // the 204 record that wraps any failed parameter load.
    spec.magic = "vellitz";
    auto e = fail(qxmw::model_file_bytes(spec), QX_STATUS_INVALID_ARGUMENT);
    ASSERT_EQ(e.size(), 2u) << describe(e);
    EXPECT_EQ(e[0].code, 105u);
    EXPECT_EQ(e[0].text, "Vellith model (.qx) file has incorrect format or belongs to a different platform.");
    EXPECT_EQ(e[1].code, 204u);
    EXPECT_EQ(e[1].text, "Loading parameters failed with `INVALID_ARGUMENT`.");

    spec.magic = "vellith";
    // With the magic restored, only the version differs. Record 106 shows the file's version next
    // to the library's.
    spec.version = "4.0.9";
    e = fail(qxmw::model_file_bytes(spec), QX_STATUS_INVALID_ARGUMENT);
    ASSERT_EQ(e.size(), 2u) << describe(e);
    EXPECT_EQ(e[0].code, 106u);
    EXPECT_EQ(e[0].text,
              "Vellith model (.qx) file belongs to a different version of the library. File is `4.0.9` while "
              "library is `4.1.0`.");
}

TEST_F(ModelFile, SectionSizeOneMoreThanParsedIsAnInvariantError) {
    qxmw::model_spec spec = qxmw::random_model(small_options());
    std::vector<uint8_t> payload = qxmw::vellith_payload(spec);
    // The declared size still matches the payload, so the framing is sound. Only after parsing
    // does the reader find one unconsumed byte. It reports this as 111 with RUNTIME_ERROR, an
    // invariant failure and not an argument error.
    payload.push_back(0);  // one byte the parser does not consume
    auto e = fail(assemble(spec, section("VELLITH", payload)), QX_STATUS_RUNTIME_ERROR);
    ASSERT_EQ(e.size(), 2u) << describe(e);
    EXPECT_EQ(e[0].code, 111u);
    EXPECT_EQ(e[1].text, "Loading parameters failed with `RUNTIME_ERROR`.");
}

TEST_F(ModelFile, FileEndingAfterTheNetworkLacksTheDecoderValues) {
    qxmw::model_spec spec = qxmw::random_model(small_options());
    // The file holds only the VELLITH section. The missing decoder block would end 10 bytes, five
    // 16-bit values, past the file end. That block is not a section, so no 204 wrapper follows and
    // only one record is left.
    const std::vector<uint8_t> bytes = section("VELLITH", qxmw::vellith_payload(spec));
    auto e = fail(bytes, QX_STATUS_IO_ERROR);
    ASSERT_EQ(e.size(), 1u) << describe(e);
    EXPECT_EQ(e[0].code, 202u);
    EXPECT_EQ(e[0].text, "Model file ends before its sections do: the block of five decoder values ends at byte " +
                             std::to_string(bytes.size() + 10) + ", the file at byte " + std::to_string(bytes.size()) +
                             ".");
}

TEST_F(ModelFile, LanguageCodesMustAgree) {
    qxmw::model_spec spec = qxmw::random_model(small_options());
    // The network keeps its "en" code while the LANGINF record says "es". The mismatch is a single
    // 104 record with no wrapper.
    spec.language.code = "es";
    auto e = fail(qxmw::model_file_bytes(spec), QX_STATUS_INVALID_ARGUMENT);
    ASSERT_EQ(e.size(), 1u) << describe(e);
    EXPECT_EQ(e[0].code, 104u);
    EXPECT_EQ(e[0].text, "Internal languages `en` and `es` do not match.");
}

TEST_F(ModelFile, ShortWordSectionNamesTheSectionAndBothEnds) {
    qxmw::model_spec spec = qxmw::random_model(small_options());
    std::vector<uint8_t> bytes = qxmw::model_file_bytes(spec);
    const size_t whole = bytes.size();
    // Cutting 3 bytes leaves VLWORDS, the last section, with a complete header and a short
    // payload. The message gives the section's end as the uncut file size.
    bytes.resize(whole - 3);  // header complete, payload cut
    auto e = fail(bytes, QX_STATUS_IO_ERROR);
    ASSERT_EQ(e.size(), 2u) << describe(e);
    EXPECT_EQ(e[0].code, 202u);
    EXPECT_EQ(e[0].text, "Model file ends before its sections do: the VLWORDS section ends at byte " +
                             std::to_string(whole) + ", the file at byte " + std::to_string(whole - 3) + ".");
    EXPECT_EQ(e[1].code, 204u);
    EXPECT_EQ(e[1].text, "Loading parameters failed with `IO_ERROR`.");
}

// A file cut anywhere names the part it cuts, where that part would end and
// where the file ends, before any reader runs into the missing bytes.
TEST_F(ModelFile, FileCutShortNamesThePartAndBothEnds) {
    qxmw::model_options o = small_options();
    o.layers = 2;
    // serialise_model also returns the byte offset of each named field, so cut points can be
    // placed at section headers.
    qxmw::model_bytes mb = qxmw::serialise_model(qxmw::random_model(o));
    std::map<std::string, size_t> at;
    for (const auto &f : mb.fields) at.emplace(f.what, f.offset);
    for (const char *field : {"LANGINF.size", "VLGRAPH.size", "VLWORDS.size"}) ASSERT_EQ(at.count(field), 1u) << field;
    int32_t vellith_size;
    // VELLITH starts at byte 0 and its size includes its header. Its size is therefore also the
    // offset where the decoder values begin.
    memcpy(&vellith_size, mb.bytes.data(), 4);
    // A section's size field is the first word of its header and the size counts the header. The
    // offset of the size field plus the size is therefore where the section ends.
    const auto section_end = [&](const char *field) {
        int32_t size;
        memcpy(&size, &mb.bytes[at[field]], 4);
        return at[field] + (size_t)size;
    };
    struct Case {
        const char *what;
        size_t keep;  // bytes of the file kept
        std::string part;
        size_t end;      // where the part would end
        bool section;    // a section's load record follows
    } cases[] = {
        {"the network's header", 9, "the header of the VELLITH section", 16, true},
        {"the network, early", 40, "the VELLITH section", (size_t)vellith_size, true},
        {"the network, one byte short", (size_t)vellith_size - 1, "the VELLITH section", (size_t)vellith_size, true},
        {"the decoder values", (size_t)vellith_size + 9, "the block of five decoder values",
         (size_t)vellith_size + 10, false},
        {"the language header", at["LANGINF.size"] + 15, "the header of the LANGINF section",
         at["LANGINF.size"] + 16, true},
        {"the language record", section_end("LANGINF.size") - 1, "the LANGINF section", section_end("LANGINF.size"),
         true},
        {"the graph header", at["VLGRAPH.size"] + 1, "the header of the VLGRAPH section", at["VLGRAPH.size"] + 16,
         true},
        {"the graph", at["VLGRAPH.size"] + 20, "the VLGRAPH section", section_end("VLGRAPH.size"), true},
        {"the word values", mb.bytes.size() - 1, "the VLWORDS section", mb.bytes.size(), true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // Each case keeps only the first `keep` bytes. The cast to long fits the iterator
        // arithmetic.
        const std::vector<uint8_t> bytes(mb.bytes.begin(), mb.bytes.begin() + (long)c.keep);
        auto e = fail(bytes, QX_STATUS_IO_ERROR);
        // Cuts inside a section add the 204 load record. A cut in the decoder value block, which
        // is not a section, leaves only the 202 record.
        ASSERT_EQ(e.size(), c.section ? 2u : 1u) << describe(e);
        EXPECT_EQ(e[0].code, 202u);
        EXPECT_EQ(e[0].text, "Model file ends before its sections do: " + c.part + " ends at byte " +
                                 std::to_string(c.end) + ", the file at byte " + std::to_string(c.keep) + ".");
        if (c.section) {
            EXPECT_EQ(e[1].text, "Loading parameters failed with `IO_ERROR`.");
        }
    }
}

TEST_F(ModelFile, WrongSectionIdIsRejectedBeforeItsPayload) {
    qxmw::model_spec spec = qxmw::random_model(small_options());
    // The file is built by hand so that VLWORDS can take the place where VLGRAPH must come.
    std::vector<uint8_t> f = section("VELLITH", qxmw::vellith_payload(spec));
    append(f, decoder_values(spec));
    append(f, section("LANGINF", qxmw::language_payload(spec.language)));
    append(f, section("VLWORDS", words_payload(spec)));  // where VLGRAPH belongs
    auto e = fail(f, QX_STATUS_INVALID_ARGUMENT);
    ASSERT_EQ(e.size(), 2u) << describe(e);
    // The section id is checked before its payload is read. The same code 111 that marks an
    // unconsumed byte comes here with INVALID_ARGUMENT instead.
    EXPECT_EQ(e[0].code, 111u);
    EXPECT_EQ(e[1].code, 204u);
}

TEST_F(ModelFile, SectionSizesOutsideTheFileAreRejected) {
    qxmw::model_spec spec = qxmw::random_model(small_options());
    qxmw::model_bytes mb = qxmw::serialise_model(spec);
    // LANGINF never starts at byte 0 because VELLITH comes first, so 0 can mean not found.
    size_t langinf_size_at = 0;
    for (const auto &f : mb.fields)
        if (f.what == "LANGINF.size") langinf_size_at = f.offset;
    ASSERT_NE(langinf_size_at, 0u);
    struct Case {
        int32_t size;
        qx_status_t status;
        uint32_t code;
    } cases[] = {{15, QX_STATUS_INVALID_ARGUMENT, 211}, {-1, QX_STATUS_INVALID_ARGUMENT, 211},
                 {1 << 30, QX_STATUS_IO_ERROR, 202}, {INT32_MAX, QX_STATUS_IO_ERROR, 202}};
    for (const Case &c : cases) {
        std::vector<uint8_t> bytes = mb.bytes;
        memcpy(&bytes[langinf_size_at], &c.size, 4);
        auto e = fail(bytes, c.status);
        ASSERT_EQ(e.size(), 2u) << describe(e);
        EXPECT_EQ(e[0].code, c.code) << c.size;
    }
}

// A graph section that the file cuts short is refused before the graph
// reader runs, naming the section, however much of it is missing.
TEST_F(ModelFile, TruncatedGraphSectionNamesTheSection) {
    qxmw::model_spec spec = qxmw::random_model(small_options());
    qxmw::model_bytes mb = qxmw::serialise_model(spec);
    size_t graph_size_at = 0;
    for (const auto &f : mb.fields)
        if (f.what == "VLGRAPH.size") graph_size_at = f.offset;
    ASSERT_NE(graph_size_at, 0u);
    int32_t graph_size;
    memcpy(&graph_size, &mb.bytes[graph_size_at], 4);
    struct Case {
        const char *what;
        size_t keep;       // bytes of the file kept
        int32_t size;      // declared section size
    } cases[] = {
        {"header only", graph_size_at + 16, graph_size},
        {"payload cut by one byte", graph_size_at + (size_t)graph_size - 1, graph_size},
        {"size one past the file end", mb.bytes.size(), graph_size + 24 + 1},
        {"size INT32_MAX", mb.bytes.size(), INT32_MAX},
    };
    for (const Case &c : cases) {
        std::vector<uint8_t> bytes(mb.bytes.begin(), mb.bytes.begin() + (long)c.keep);
        // The size is written after truncation. Even the header-only case keeps the size field,
        // which is the first word of the 16 bytes it keeps.
        memcpy(&bytes[graph_size_at], &c.size, 4);
        auto e = fail(bytes, QX_STATUS_IO_ERROR);
        ASSERT_EQ(e.size(), 2u) << c.what << ": " << describe(e);
        EXPECT_EQ(e[0].code, 202u) << c.what;
        // The expected end adds the size through uint32_t into size_t, so INT32_MAX gives its true
        // end without wrapping. The loader's message must show that same unwrapped end.
        EXPECT_EQ(e[0].text, "Model file ends before its sections do: the VLGRAPH section ends at byte " +
                                 std::to_string(graph_size_at + (size_t)(uint32_t)c.size) + ", the file at byte " +
                                 std::to_string(c.keep) + ".")
            << c.what;
        EXPECT_EQ(e[1].text, "Loading parameters failed with `IO_ERROR`.") << c.what;
    }
}

TEST_F(ModelFile, DescriptorWithoutParserIsRejected) {
    // The descriptor is a copy of the LANGINF one with no buffer parser. The read must refuse it
    // with 110 and leave the output pointer null. No context is passed because nothing is
    // allocated.
    section_descriptor no_parser = LANGINF_SECTION;
    no_parser.parse_buffer = nullptr;
    const std::vector<uint8_t> bytes = section("LANGINF", qxmw::language_payload(qxmw::language_spec()));
    error_stack_begin_call();
    take_errors();
    FILE *f = qxtest::memory_file(bytes);
    language_info *out = nullptr;
    EXPECT_EQ(model_section_read(&no_parser, nullptr, f, &out), QX_STATUS_INVALID_ARGUMENT);
    fclose(f);
    auto e = take_errors();
    ASSERT_EQ(e.size(), 1u) << describe(e);
    EXPECT_EQ(e[0].code, 110u);
    EXPECT_EQ(out, nullptr);
}

// Reads one VELLITH section directly, keeping what was attached on failure.
class VellithSection : public ModelFile {
  protected:
    // Zeroing the output first means that after a failure it holds only what the reader attached,
    // so vellith_model_release can free it as is.
    qx_status_t read(const std::vector<uint8_t> &payload, vellith_model *out) {
        error_stack_begin_call();
        take_errors();
        memset(out, 0, sizeof *out);
        FILE *f = qxtest::memory_file(section("VELLITH", payload));
        qx_status_t st = model_section_read(&VELLITH_SECTION, ctx, f, out);
        fclose(f);
        return st;
    }

    // The network of `m` is refused with one record, 211 with `text`.
    void expect_refused(const qxmw::model_spec &m, const std::string &text) {
        // Partly built models are released after each refusal, so the leak checker also covers
        // every refused shape.
        vellith_model out;
        EXPECT_EQ(read(qxmw::vellith_payload(m), &out), QX_STATUS_INVALID_ARGUMENT) << text;
        auto e = take_errors();
        EXPECT_EQ(e.size(), 1u) << text << ": " << describe(e);
        if (!e.empty()) {
            EXPECT_EQ(e[0].code, 211u);
            EXPECT_EQ(e[0].text, "Model file is invalid: " + text + ".");
        }
        vellith_model_release(ctx, &out);
    }
};

TEST_F(VellithSection, FailureInLayerThreeOfFiveKeepsTheFirstThree) {
    qxmw::model_options o = small_options();
    o.layers = 5;
    qxmw::model_spec spec = qxmw::random_model(o);
    // Tag 5 is not a known tensor tag, so parsing fails at the first weight of layer 3 after
    // layers 0 to 2 are complete.
    spec.layers[3].first.first.tag = 5;  // unknown tag in the first weight of layer 3
    vellith_model m;
    EXPECT_EQ(read(qxmw::vellith_payload(spec), &m), QX_STATUS_INVALID_ARGUMENT);
    auto e = take_errors();
    // The first record is 210, followed by the identifiers of the steps that were running,
    // innermost first. The identifiers are compared exactly as they stand.
    ASSERT_EQ(e.size(), 5u) << describe(e);
    EXPECT_EQ(e[0].code, 210u);
    EXPECT_EQ(e[1].text, "a7d897f");
    EXPECT_EQ(e[2].text, "611a66d");
    EXPECT_EQ(e[3].text, "7fc7ac3");
    EXPECT_EQ(e[4].text, "f71a5d5");
    // layer_count stays 5 because the layer array is sized before any layer is read. The unread
    // layers and the output stay null.
    ASSERT_EQ(m.layer_count, 5);
    for (int i = 0; i < 3; i++) EXPECT_NE(m.layers[i], nullptr) << i;
    EXPECT_EQ(m.layers[3], nullptr);
    EXPECT_EQ(m.layers[4], nullptr);
    EXPECT_EQ(m.output, nullptr);
    vellith_model_release(ctx, &m);  // frees exactly what is attached (LeakSanitizer)
    // Release also clears the array pointer, so releasing twice finds nothing to free.
    EXPECT_EQ(m.layers, nullptr);
}

TEST_F(VellithSection, StepIdentifiersOfTheEarlyRecords) {
    qxmw::model_spec spec = qxmw::random_model(small_options());
    const std::vector<uint8_t> full = qxmw::vellith_payload(spec);
    struct Case {
        // The payload is cut and the section framed to the shorter length, so the cut falls inside
        // a record and not outside the section.
        size_t keep;  // bytes of the payload kept (declared size matches)
        std::vector<std::string> texts;
        qx_status_t status;
    } cases[] = {
        {13, {"6ad8c0e"}, QX_STATUS_IO_ERROR},                        // language code cut
        {20, {"Failed to read parameter from file."}, QX_STATUS_IO_ERROR},  // header values cut
        {15 + 12 + 4 + 10, {"5143e09", "6f1e67c"}, QX_STATUS_IO_ERROR},     // normaliser arrays cut
        {15 + 12 + 4 + 320 + 4 + 8 + 8, {"5143e09", "a7d897f", "611a66d", "ce410be"}, QX_STATUS_IO_ERROR},
    };
    for (const Case &c : cases) {
        vellith_model m;
        std::vector<uint8_t> payload(full.begin(), full.begin() + (long)c.keep);
        EXPECT_EQ(read(payload, &m), c.status) << c.keep;
        auto e = take_errors();
        ASSERT_EQ(e.size(), c.texts.size()) << describe(e);
        for (size_t i = 0; i < e.size(); i++) EXPECT_EQ(e[i].text, c.texts[i]) << c.keep;
        // Each cut's partial model is released before the next case.
        vellith_model_release(ctx, &m);
    }
}

// Models that parse but whose shapes the forward pass cannot run: the
// message names the record and the two numbers that disagree. The model
// width is the one most records hold, so one wrong record is the one named.
TEST_F(VellithSection, InconsistentNetworksAreRejected) {
    qxmw::model_options two_layers = small_options();
    two_layers.layers = 2;
    const qxmw::model_spec base = qxmw::random_model(two_layers);
    // The generator is shared across cases with a fixed seed, so the random weights, and any case
    // that depends on them, are reproducible.
    qxmw::rng r(9);
    struct Case {
        const char *text;
        void (*change)(qxmw::model_spec &, qxmw::rng &);
    } cases[] = {
        // A network row takes rows from one 512-sample frame: two at most.
        {"rows per call is 3, a 512-sample frame holds 1 or 2 rows of 256 samples",
         [](qxmw::model_spec &m, qxmw::rng &) { m.rows_per_call = 3; }},
        {"rows per call is 0, a 512-sample frame holds 1 or 2 rows of 256 samples",
         [](qxmw::model_spec &m, qxmw::rng &) { m.rows_per_call = 0; }},
        {"calls per chunk is 0, not positive", [](qxmw::model_spec &m, qxmw::rng &) { m.calls_per_chunk = 0; }},
        // 313 x 512 samples is just over 10 seconds; 100000 calls ran for minutes.
        {"calls per chunk is 313, at most 312 (10 seconds of audio at rows per call 2)",
         [](qxmw::model_spec &m, qxmw::rng &) { m.calls_per_chunk = 313; }},
        {"calls per chunk is 100000, at most 312 (10 seconds of audio at rows per call 2)",
         [](qxmw::model_spec &m, qxmw::rng &) { m.calls_per_chunk = 100000; }},
        {"calls per chunk is 2147483647, at most 625 (10 seconds of audio at rows per call 1)",
         [](qxmw::model_spec &m, qxmw::rng &) {
             // With 1 row per call, a call reads 256 samples and the limit rises to 625 (625 x 256
             // = 160000). The message shows INT32_MAX unwrapped.
             m.rows_per_call = 1;
             m.calls_per_chunk = INT32_MAX;
         }},
        // A front-end row holds 40 features.
        {"the feature normaliser has width 41, a front-end row holds 40 features",
         [](qxmw::model_spec &m, qxmw::rng &r) {
             // The input map is widened to 2 x 41 = 82 columns to match, so only the normaliser's
             // width is at fault.
             m.normalizer = qxmw::random_norm(r, 41);
             m.input = qxmw::dense_weight(r, 96, 82);
         }},
        {"the input linear map has 81 columns, the stacked feature width (2 rows per call x 40 features) is 80",
         [](qxmw::model_spec &m, qxmw::rng &r) { m.input = qxmw::dense_weight(r, 96, 81); }},
        {"the model width is 64, the stacked feature width (2 rows per call x 40 features) is 80",
         [](qxmw::model_spec &m, qxmw::rng &) {
             // The whole model is rebuilt at width 64, so every record agrees with every other.
             // The refusal comes from the width against the stacked 80 features alone.
             qxmw::model_options o = small_options();
             o.width = 64;
             m = qxmw::random_model(o);
         }},
        // An input matrix with a row too many or too few is the record named,
        // not the input norm after it.
        {"the input linear map has 97 rows, the model width is 96",
         [](qxmw::model_spec &m, qxmw::rng &r) { m.input = qxmw::dense_weight(r, 97, 80); }},
        {"the input linear map has 95 rows, the model width is 96",
         [](qxmw::model_spec &m, qxmw::rng &r) { m.input = qxmw::dense_weight(r, 95, 80); }},
        {"the input norm has width 95, the model width is 96",
         [](qxmw::model_spec &m, qxmw::rng &r) { m.input_norm = qxmw::random_norm(r, 95); }},
        {"the norm of layer 1's second feed-forward block has width 8, the model width is 96",
         [](qxmw::model_spec &m, qxmw::rng &r) { m.layers[1].second.norm = qxmw::random_norm(r, 8); }},
        {"the second weight of layer 0's first feed-forward block has 24 columns, half the first weight's 32 "
         "rows is 16",
         [](qxmw::model_spec &m, qxmw::rng &r) { m.layers[0].first.second = qxmw::dense_weight(r, 96, 24); }},
        {"the first weight of layer 1's first feed-forward block has 33 rows, not an even number (its two halves "
         "are gated together)",
         [](qxmw::model_spec &m, qxmw::rng &r) { m.layers[1].first.first = qxmw::dense_weight(r, 33, 96); }},
        {"the query-key-value projection of layer 1 has 47 rows, 3 x heads x head width (3 x 1 x 16) is 48",
         [](qxmw::model_spec &m, qxmw::rng &r) { m.layers[1].attention.qkv = qxmw::dense_weight(r, 47, 96); }},
        {"the attention output projection of layer 0 has 15 columns, heads x head width (1 x 16) is 16",
         [](qxmw::model_spec &m, qxmw::rng &r) { m.layers[0].attention.output = qxmw::dense_weight(r, 96, 15); }},
        {"the output projection has 95 columns, the model width is 96",
         [](qxmw::model_spec &m, qxmw::rng &r) { m.output = qxmw::dense_weight(r, 16, 95); }},
        {"layer 0's attention block has a head count of 1 and a head width of 0; both must be at least 1",
         [](qxmw::model_spec &m, qxmw::rng &) { m.layers[0].attention.head_width = 0; }},
        {"layer 0's attention block has a head count of 0 and a head width of 16; both must be at least 1",
         [](qxmw::model_spec &m, qxmw::rng &) { m.layers[0].attention.heads = 0; }},
        // heads x head width beyond int32: refused, not wrapped into a match.
        {"layer 0's attention block has 65536 heads of width 65536, too large for its buffers",
         [](qxmw::model_spec &m, qxmw::rng &) {
             // 65536 x 65536 is 2^32, which would wrap to 0 in 32-bit arithmetic. The check must
             // refuse this and not compare a wrapped product.
             m.layers[0].attention.heads = 65536;
             m.layers[0].attention.head_width = 65536;
         }},
        {"layer 0's attention block has a rotary base of 0, not a positive number",
         [](qxmw::model_spec &m, qxmw::rng &) { m.layers[0].attention.rotary_base = 0; }},
        {"layer 1's attention cache holds 3 frames, a chunk is 4",
         [](qxmw::model_spec &m, qxmw::rng &) { m.layers[1].attention.cache_frames = 3; }},
        {"the final norm of layer 0 has width 97, the model width is 96",
         [](qxmw::model_spec &m, qxmw::rng &r) { m.layers[0].final_norm = qxmw::random_norm(r, 97); }},
        {"the output projection is a 4-D tensor, where a matrix is applied",
         [](qxmw::model_spec &m, qxmw::rng &r) {
             // A record with this tag parses as a tensor but not as a matrix. The message names it
             // as 4-D where the output projection needs a matrix.
             qxmw::tensor_spec t;
             t.tag = -656;
             t.rows = 16;
             t.cols = 96;
             t.values = qxmw::random_floats(r, 16 * 96, -1, 1);
             t.bias = qxmw::random_floats(r, 16, -1, 1);
             m.output = t;
         }},
        {"the output projection has quantised blocks of 32 rows x 8 inputs, the engine runs blocks of 16 x 8",
         [](qxmw::model_spec &m, qxmw::rng &r) {
             // 96 columns in blocks of 8 inputs, re-read with 32 rows per block, give 12 blocks
             // covering all 32 rows. Resizing the scales to two per block keeps the record
             // parseable, so only the block shape is refused.
             m.output = qxmw::quantised_weight(r, 32, 96, 4);
             m.output.block_rows = 32;  // the codes read as 12 blocks of 32 rows
             m.output.scales.resize(2 * 12);
         }},
        {"the output projection has quantised groups covering 80 of its 96 columns",
         [](qxmw::model_spec &m, qxmw::rng &r) {
             m.output = qxmw::mixed_weight(r, 16, 96, {4});
             // Groups 0 and 1 now have no width. The codes are shortened by the same amount so
             // that the record still parses and only the column coverage fails.
             m.output.first_groups[0] = 2;  // groups 0 and 1 have no width
             m.output.codes.resize(m.output.codes.size() - 2 * 64);
         }},
    };
    for (const Case &c : cases) {
        qxmw::model_spec m = base;
        c.change(m, r);
        expect_refused(m, c.text);
    }
}

// Values with which every chunk would end in scores that are not numbers,
// and fail: refused at load, naming the value.
TEST_F(VellithSection, ValuesNoChunkCanRunWithAreRejected) {
    // The base model has one layer. Each case corrupts one value in a copy, and the read must name
    // that value.
    const qxmw::model_spec base = qxmw::random_model(small_options());
    struct Case {
        const char *text;
        void (*change)(qxmw::model_spec &);
    } cases[] = {
        {"the feature normaliser's scale 0 (of 40) is 0: features are divided by it, so it must be finite and not 0",
         [](qxmw::model_spec &m) { m.normalizer.b.assign(40, 0.0f); }},
        {"the feature normaliser's scale 39 (of 40) is -0: features are divided by it, so it must be finite and "
         "not 0",
         [](qxmw::model_spec &m) { m.normalizer.b[39] = -0.0f; }},
        {"the feature normaliser's scale 7 (of 40) is inf: features are divided by it, so it must be finite and "
         "not 0",
         [](qxmw::model_spec &m) { m.normalizer.b[7] = INFINITY; }},
        {"the feature normaliser's mean 2 (of 40) is nan, not a finite number",
         [](qxmw::model_spec &m) { m.normalizer.a[2] = NAN; }},
        {"layer 0's residual scale is inf, not a finite number",
         [](qxmw::model_spec &m) { m.layers[0].residual_scale = INFINITY; }},
        {"layer 0's residual scale is -inf, not a finite number",
         [](qxmw::model_spec &m) { m.layers[0].residual_scale = -INFINITY; }},
    };
    for (const Case &c : cases) {
        qxmw::model_spec m = base;
        c.change(m);
        expect_refused(m, c.text);
    }
    // Values that compute: negative scales, a residual scale of 0 (the
    // feed-forward blocks add nothing).
    qxmw::model_spec m = base;
    // A negative scale still divides to finite features, and a residual scale of 0 only mutes the
    // feed-forward blocks. Both must load.
    m.normalizer.b[0] = -2.0f;
    m.layers[0].residual_scale = 0.0f;
    vellith_model out;
    EXPECT_EQ(read(qxmw::vellith_payload(m), &out), QX_STATUS_SUCCESS) << describe(take_errors());
    vellith_model_release(ctx, &out);
}

// A graph that reads a token the network does not output: named at load,
// with both numbers, before the decoder is built.
TEST_F(ModelFile, GraphTokensBeyondTheNetworkOutputsAreRejected) {
    qxmw::model_spec spec = qxmw::random_model(small_options());  // graph tokens 1 to 15
    qxmw::rng r(4);
    // With 8 outputs, tokens 0 to 7 exist, but the graph reads up to token 15. The check runs at
    // load, before the decoder is built.
    spec.output = qxmw::dense_weight(r, 8, 96);
    auto e = fail(qxmw::model_file_bytes(spec), QX_STATUS_INVALID_ARGUMENT);
    ASSERT_EQ(e.size(), 1u) << describe(e);
    EXPECT_EQ(e[0].code, 211u);
    EXPECT_EQ(e[0].text,
              "Model file is invalid: the decoding graph reads token 15, the network has 8 outputs (tokens 0 to 7).");
    // One output more than the largest token: every token is an output.
    spec.output = qxmw::dense_weight(r, 16, 96);
    model_file m;
    ASSERT_EQ(load(qxmw::model_file_bytes(spec), &m), QX_STATUS_SUCCESS) << describe(take_errors());
    model_file_release(ctx, &m);
}

// A graph whose empty word closes a cycle of word end and back-off: empty
// context -> "" (`cost` eighths) -> its context -> back-off (1) -> empty
// context.
std::vector<uint8_t> empty_word_cycle(int32_t cost) {
    // Word 0 is empty and has no pronunciation, and word 1 is "a" with token 1. The cycle's weight
    // is `cost` plus the back-off of 1: -3 gives -2 eighths and 3 gives 4 eighths.
    qxmw::graph_spec g;
    g.words = {"", "a"};
    g.pronunciations = {{0, {}}, {1, {1}}};
    g.ngrams = {{{0}, cost, 1}, {{1}, 2, 0}, {{0, 1}, 1, 0}};
    return qxmw::graph_payload(g);
}

// What only the decoder checks is refused when the engine is made: the
// model loads, init fails with a record that names what disagrees and its
// numbers, followed by init's own records.
TEST(ModelRefusedAtInit, DecoderRecordsNameWhatDisagrees) {
    // These checks run only when the engine is built, so each model is written to a real file and
    // loaded through qx_vellith_init. The test does not use the fixture.
    struct Case {
        const char *what;
        void (*change)(qxmw::model_spec &);
        const char *text;
    } cases[] = {
        {"a mark that is no symbol", [](qxmw::model_spec &m) { m.language.punctuation = {".", "!"}; },
         "punctuation mark 2 of 2 (\"!\") is not among the 15 symbols of the language record"},
        {"a mark beyond the network's outputs",
         [](qxmw::model_spec &m) {
             // The graph keeps the first 15 symbols.
             m.language.symbols.insert(m.language.symbols.end(), {"s16", "s17", "!"});
             // The added symbols become symbols 16, 17 and 18 in the language record. The graph
             // and the 16 outputs still reach only symbols 1 to 15, so "!" as symbol 18 has no
             // output.
             m.language.punctuation = {".", "!"};
         },
         "punctuation mark \"!\" is symbol 18 of the language record, the network has 16 outputs (symbols 1 to 15)"},
        {"marks without symbols", [](qxmw::model_spec &m) { m.language.has_symbols = false; },
         "the language record lists 2 punctuation marks and no symbols; a mark is the network output of its symbol"},
        {"a cycle of word ends and back-offs below zero",
         [](qxmw::model_spec &m) { m.graph_payload = empty_word_cycle(-3); },
         "the decoding graph's word-end and back-off arcs make a cycle of 2 arcs through state 0 whose weights add "
         "up to -2 eighths: with the graph weight scale 1 each round of it lowers a cost by 0.25"},
        {"a cycle above zero under a graph weight scale below zero",
         [](qxmw::model_spec &m) {
             m.graph_payload = empty_word_cycle(3);
             // A decoder value of -512 sets the graph weight scale to -0.5. Then 4 eighths x -0.5
             // = -0.25 per round, the same drop that -2 eighths gives at scale 1.
             m.decoder_values[0] = -512;
         },
         "the decoding graph's word-end and back-off arcs make a cycle of 2 arcs through state 0 whose weights add "
         "up to 4 eighths: with the graph weight scale -0.5 each round of it lowers a cost by 0.25"},
    };
    // The temporary path is reused for every case, because each write replaces the file, and it is
    // removed once at the end.
    const std::string path = engine_fixture::temp_path("refused");
    for (const Case &c : cases) {
        qxmw::model_spec m = qxmw::random_model(small_options());
        c.change(m);
        ASSERT_TRUE(qxmw::write_model_file(path, m)) << c.what;
        qx_vellith_t *e = nullptr;
        EXPECT_EQ(qx_vellith_init(path.c_str(), "cpu:1", 0.0f, true, false, &e), QX_STATUS_INVALID_ARGUMENT)
            << c.what;
        // A failed init leaves the engine pointer null, so the caller has nothing to free.
        EXPECT_EQ(e, nullptr) << c.what;
        auto errors = take_errors();
        // Three records come back: the decoder check (211), then two records that init adds for
        // its own failure.
        ASSERT_EQ(errors.size(), 3u) << c.what << ": " << describe(errors);
        EXPECT_EQ(errors[0].code, 211u) << c.what;
        EXPECT_EQ(errors[0].text, std::string("Model file is invalid: ") + c.text + ".") << c.what;
        EXPECT_EQ(errors[1].code, 300u) << c.what;
        EXPECT_EQ(errors[2].code, 310u) << c.what;  // init's step
    }
    remove(path.c_str());
}

// Shapes the format defines and the forward pass runs: every one loads.
TEST_F(VellithSection, NarrowAndOddShapesAreAccepted) {
    struct Case {
        const char *what;
        int32_t rows_per_call, features, heads, head_width, calls_per_chunk;
    } cases[] = {
        {"odd head width", 2, 40, 3, 5, 4},
        {"head width 1", 2, 40, 4, 1, 4},
        {"one row per call", 1, 40, 1, 16, 4},
        {"13 features", 2, 13, 1, 16, 4},
        {"1 feature, 1 row per call", 1, 1, 1, 16, 4},
        {"a 10-second chunk of 2-row calls", 2, 40, 1, 16, 312},
        {"a 10-second chunk of 1-row calls", 1, 40, 1, 16, 625},
    };
    for (const Case &c : cases) {
        qxmw::model_options o = small_options();
        o.rows_per_call = c.rows_per_call;
        o.features = c.features;
        o.heads = c.heads;
        o.head_width = c.head_width;
        o.calls_per_chunk = c.calls_per_chunk;
        // The cache is set equal to the chunk, the smallest size the check accepts, since a cache
        // of 3 frames against a chunk of 4 is refused.
        o.cache_frames = c.calls_per_chunk;
        vellith_model out;
        EXPECT_EQ(read(qxmw::vellith_payload(qxmw::random_model(o)), &out), QX_STATUS_SUCCESS)
            << c.what << ": " << describe(take_errors());
        // Reading back rows_per_call checks that one-row configurations are stored as written and
        // not replaced by the default of 2.
        EXPECT_EQ(out.rows_per_call, c.rows_per_call) << c.what;
        vellith_model_release(ctx, &out);
    }
}

}  // namespace
