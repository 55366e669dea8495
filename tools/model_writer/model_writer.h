// Model writer: builds ".qx" model files from a compact description, for
// tests, benchmarks and examples (the library itself only reads models).
//
//   qxmw::model_options o;          // dimensions, layers, weight kinds, seed
//   qxmw::model_spec m = qxmw::random_model(o);
//   qxmw::write_model_file("m.qx", m);
//
// Every record of the file can also be described and serialised on its own
// (tensor_spec, vector_pair_spec, language_spec), and the serialiser reports
// the offset of every int32 count or size field it wrote so that tests can
// damage them one by one.
#pragma once

#include <stdint.h>

#include <string>
#include <vector>

namespace qxmw {

// Deterministic generator (splitmix64).
struct rng {
    uint64_t state;
    explicit rng(uint64_t seed) : state(seed) {}
    uint64_t next();
    float uniform(float lo, float hi);
    uint32_t below(uint32_t n);
};

// 16-bit block scale format: sign, 5-bit exponent (bias 35), 10-bit mantissa
// without implicit one. encode picks the nearest representable value.
uint16_t qscale16_encode(float v);

// Appends one quantised block: 128 codes of w bits (code index = row x 8 +
// input) packed LSB-first into 16 x w bytes.
void pack_block(const uint8_t *codes, int32_t w, std::vector<uint8_t> &out);
float qscale16_decode(uint16_t v);

// The vector added after a quantised product, stored as a row sub-record;
// row 0 is the vector (cols = the matrix rows).
struct row_record_spec {
    int32_t tag = 0;  // 0, -666 or -665
    std::string name = "vector";
    int32_t rows = 1;
    int32_t cols = 0;
    std::vector<float> values;  // tags 0 and -666: rows x cols
    int32_t block_rows = 1;     // tag -665
    int32_t group_width = 8;
    int32_t bits = 8;
    int32_t reserved = 0;
    std::vector<uint16_t> scales;  // (offset, scale) per block
    std::vector<uint8_t> codes;
    int32_t nested = 0;
};

// One weight record: a tensor of one of the five tags and its bias.
struct tensor_spec {
    int32_t tag = 0;  // 0, -666, -665, -664, -656
    std::string name = "w";
    int32_t rows = 0;  // R (4-D: d0)
    int32_t cols = 0;  // K (4-D: d1)
    std::vector<float> values;  // dense: R x K; 4-D: d0 x d1 x d2 x d3
    // quantised (-665, -664)
    int32_t block_rows = 16;
    int32_t group_width = 8;
    int32_t bits = 4;  // -665
    int32_t reserved = 0;
    std::vector<uint32_t> permutation;  // -664: K entries
    std::vector<int32_t> widths;        // -664: listed widths
    std::vector<int32_t> first_groups;  // -664: first group of each listed width
    std::vector<uint16_t> scales;       // (offset, scale) per block, tensor order
    std::vector<uint8_t> codes;         // stored block form, tensor order
    bool has_vector = false;
    row_record_spec vector;
    // 4-D (-656)
    int32_t ignored[2] = {0, 0};
    int32_t kernel_h = 1;
    int32_t kernel_w = 1;
    std::vector<float> bias;  // rows values
};

struct vector_pair_spec {
    std::vector<float> a;
    std::vector<float> b;
};

struct ffn_spec {
    vector_pair_spec norm;
    tensor_spec first;   // 2H x D
    tensor_spec second;  // D x H
};

struct attention_spec {
    float rotary_base = 10000.0f;
    int32_t heads = 2;
    int32_t head_width = 16;
    int32_t cache_frames = 16;
    vector_pair_spec norm;
    tensor_spec qkv;     // 3W x D
    tensor_spec output;  // D x W
};

struct layer_spec {
    float residual_scale = 0.5f;
    ffn_spec first;
    attention_spec attention;
    ffn_spec second;
    vector_pair_spec final_norm;
};

struct language_spec {
    std::string code = "en";
    std::string name = "English";
    bool has_symbols = true;
    std::vector<std::string> symbols;
    bool has_extra = true;
    std::vector<std::string> list_a;
    int32_t value_x = 0;
    std::vector<std::string> sentence_end;
    std::vector<std::string> punctuation;
    uint8_t first_flag = 0;
    uint8_t word_spacing = 1;
};

struct model_spec {
    std::string magic = "vellith";  // 7 bytes written
    std::string version = "4.1.0";  // 5 bytes written
    std::string code = "en";        // VELLITH language code (2 letters + zero byte)
    int32_t rows_per_call = 2;
    int32_t calls_per_chunk = 4;
    int32_t third_value = 0;
    vector_pair_spec normalizer;  // a = means, b = scales (F each)
    tensor_spec input;            // D x (rows per call x F)
    vector_pair_spec input_norm;
    std::vector<layer_spec> layers;
    tensor_spec output;  // V x D
    // graph weight scale, blank penalty, punctuation penalty, beam, output beam (Q10)
    int16_t decoder_values[5] = {1024, 0, 0, 16 * 1024, 8 * 1024};
    language_spec language;
    std::vector<uint8_t> graph_payload;  // VLGRAPH payload; empty: minimal_graph_payload()
                                         // (random_model: symbol_graph_payload)
    int16_t word_confidence[4] = {1024, 0, 0, 0};  // Q10 w0..w3
};

enum class weight_kind { dense, named_dense, quantised, mixed };

struct model_options {
    int32_t width = 96;        // D
    int32_t ffn_inner = 64;    // H
    int32_t heads = 2;
    int32_t head_width = 16;
    int32_t layers = 1;
    int32_t outputs = 16;      // V (network outputs, blank included)
    int32_t calls_per_chunk = 4;
    int32_t cache_frames = 16;
    int32_t rows_per_call = 2;  // front-end rows per network row
    int32_t features = 40;      // F: features kept of each front-end row
    weight_kind kind = weight_kind::dense;
    int32_t bits = 4;              // quantised: bit width
    std::vector<int32_t> mixed_widths = {2, 4, 8};  // mixed: widths dealt to the groups in turn
    bool vectors = false;          // quantised: add a vector after the product
    bool quantised_input = false;  // the input map too gets the weight kind (else dense)
    uint64_t seed = 1;
    std::string language = "en";
};

// ---- building blocks -----------------------------------------------------------

std::vector<float> random_floats(rng &r, size_t n, float lo, float hi);
vector_pair_spec random_norm(rng &r, int32_t n);
tensor_spec dense_weight(rng &r, int32_t rows, int32_t cols, float range = 0.2f);
// 16 x 8 blocks of one bit width (tag -665).
tensor_spec quantised_weight(rng &r, int32_t rows, int32_t cols, int32_t bits, bool with_vector = false);
// Mixed widths (tag -664): group g of the (permuted) inputs gets
// widths[g % widths.size()] before sorting by width; the permutation is random.
tensor_spec mixed_weight(rng &r, int32_t rows, int32_t cols, const std::vector<int32_t> &widths,
                         bool with_vector = false);
tensor_spec weight_of_kind(rng &r, weight_kind kind, int32_t rows, int32_t cols, int32_t bits,
                           const std::vector<int32_t> &mixed_widths, bool with_vector);

// Groups per width (entries 0..7 for widths 1..8) of a -664 tensor.
std::vector<int32_t> mixed_groups(const tensor_spec &t);

// The matrix a weight applies (R x K, input-column order), and the vector a
// quantised weight adds (empty when none), in double precision.
std::vector<double> weight_matrix(const tensor_spec &t);
std::vector<double> added_vector(const tensor_spec &t);

// The language record used by random_model: symbols "s1".."s{V-1}" and the
// punctuation "." and "?" among them.
language_spec default_language(const std::string &code, int32_t outputs);

// A valid decoding-graph payload of one word "a" spelled by token 1.
std::vector<uint8_t> minimal_graph_payload();

// A decoding graph in which every symbol of the language record is a word
// pronounced by its own network output (symbol i is output i + 1), all as
// unigrams of cost 1.0.
std::vector<uint8_t> symbol_graph_payload(const language_spec &l);

model_spec random_model(const model_options &options);

// ---- serialising ---------------------------------------------------------------

struct field_ref {
    size_t offset;     // byte offset of an int32 count or size field
    std::string what;  // which field
};

struct byte_writer {
    std::vector<uint8_t> bytes;
    std::vector<field_ref> fields;
    void raw(const void *p, size_t n);
    void i32(int32_t v);
    void field(int32_t v, const std::string &what);  // an int32 count or size, recorded
    void f32(float v);
    void i16(int16_t v);
    void floats(const std::vector<float> &v);
};

void write_vector_pair(byte_writer &w, const vector_pair_spec &p, const std::string &what);
void write_weight(byte_writer &w, const tensor_spec &t, const std::string &what);
std::vector<uint8_t> language_payload(const language_spec &l);
std::vector<uint8_t> vellith_payload(const model_spec &m, std::vector<field_ref> *fields = nullptr);

struct model_bytes {
    std::vector<uint8_t> bytes;
    std::vector<field_ref> fields;
};
model_bytes serialise_model(const model_spec &m);
std::vector<uint8_t> model_file_bytes(const model_spec &m);
bool write_model_file(const std::string &path, const model_spec &m);

}  // namespace qxmw
