// Model writer: random and given networks serialised into ".qx" files.
#include "tools/model_writer/model_writer.h"

#include <math.h>
#include <stdio.h>
#include <string.h>

#include <algorithm>

#include "engine/model/language_info.h"
#include "tools/model_writer/graph_writer.h"

namespace qxmw {

// ---- random numbers and scales ---------------------------------------------------

uint64_t rng::next() {
    // Each call adds a fixed increment to the state and then mixes the result, so a given seed
    // always gives the same sequence. Every model built from one seed is therefore reproducible.
    uint64_t z = (state += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
}

// The shift keeps the top 24 bits of next(), and scaling by 2^-24 turns them into a fraction in
// [0, 1) with 24-bit resolution. That fraction is then mapped linearly onto lo..hi.
float rng::uniform(float lo, float hi) { return lo + (hi - lo) * (float)((next() >> 40) * (1.0 / 16777216.0)); }

// An n of 0 returns 0 rather than dividing by zero. Otherwise the result is in [0, n).
uint32_t rng::below(uint32_t n) { return n ? (uint32_t)(next() % n) : 0; }

float qscale16_decode(uint16_t v) {
    // The value is the mantissa (low 10 bits) times 2^(exponent - 35), with no implicit leading
    // one. For example, exponent 30 and mantissa 512 give 512 * 2^-5 = 16.
    const float f = (float)(v & 0x3FF) * ldexpf(1.0f, ((v >> 10) & 0x1F) - 35);
    return (v & 0x8000) ? -f : f;
}

uint16_t qscale16_encode(float v) {
    const uint16_t sign = v < 0 ? 0x8000 : 0;
    const double a = fabs((double)v);
    // Exponents are tried from the smallest upward, and the first whose rounded mantissa fits in
    // 10 bits is kept, which gives the finest step. For example, 0.3 fails at e = 23 (1228.8) and
    // succeeds at e = 24 (614), and 614 decodes to 614 / 2048, about 0.2998. Zero encodes as
    // mantissa 0 at e = 0.
    for (int e = 0; e < 32; e++) {
        const double m = nearbyint(a / ldexp(1.0, e - 35));
        if (m <= 1023.0) return (uint16_t)(sign | (e << 10) | (int)m);
    }
    // Magnitudes too large even for e = 31 saturate to the largest code, 1023 * 2^-4 = 63.9375,
    // keeping the sign.
    return (uint16_t)(sign | 0x7FFF);
}

// ---- building blocks ---------------------------------------------------------------

std::vector<float> random_floats(rng &r, size_t n, float lo, float hi) {
    std::vector<float> v(n);
    // Values are drawn in order from the shared generator, so any change to the order of calls
    // shifts every later value drawn from the same seed.
    for (auto &x : v) x = r.uniform(lo, hi);
    return v;
}

vector_pair_spec random_norm(rng &r, int32_t n) {
    vector_pair_spec p;
    // The first vector is drawn near 1 and the second near 0, in that order.
    p.a = random_floats(r, (size_t)n, 0.8f, 1.2f);
    p.b = random_floats(r, (size_t)n, -0.1f, 0.1f);
    return p;
}

tensor_spec dense_weight(rng &r, int32_t rows, int32_t cols, float range) {
    tensor_spec t;
    t.tag = 0;
    t.rows = rows;
    t.cols = cols;
    // Values are stored row-major, rows x cols, with the size computed in size_t. The bias holds
    // one value per row.
    t.values = random_floats(r, (size_t)rows * cols, -range, range);
    t.bias = random_floats(r, (size_t)rows, -0.05f, 0.05f);
    return t;
}

void pack_block(const uint8_t *codes, int32_t w, std::vector<uint8_t> &out) {
    const size_t base = out.size();
    // 128 codes of w bits occupy 128w bits, which is 16w bytes. The zero fill is needed because
    // the loop below only ORs bits in.
    out.resize(base + 16 * (size_t)w, 0);
    for (int i = 0; i < 128; i++)
        for (int bit = 0; bit < w; bit++)
            if (codes[i] >> bit & 1) {
                // Bit `bit` of code i goes to stream bit i*w + bit, LSB-first within each byte.
                // For example, with w = 4, bit 0 of code 1 is stream bit 4, which is byte 0, bit
                // 4.
                const size_t t = (size_t)i * w + bit;
                out[base + t / 8] |= (uint8_t)(1u << (t % 8));
            }
}

// This is the inverse of pack_block's bit order. It reads count codes of w bits each from the same
// LSB-first stream, touching count*w/8 bytes when that product is a whole number of bytes.
static void unpack_codes(const uint8_t *src, int64_t count, int32_t w, std::vector<uint8_t> &codes) {
    codes.assign((size_t)count, 0);
    for (int64_t i = 0; i < count; i++) {
        uint32_t c = 0;
        for (int bit = 0; bit < w; bit++) {
            const int64_t t = i * w + bit;
            c |= (uint32_t)(src[t / 8] >> (t % 8) & 1) << bit;
        }
        codes[(size_t)i] = (uint8_t)c;
    }
}

// Random block of width w: codes, and an (offset, scale) pair giving weights
// of roughly +-0.2.
static void random_block(rng &r, int32_t w, tensor_spec &t) {
    uint8_t codes[128];
    // Codes are uniform in [0, 2^w).
    for (auto &c : codes) c = (uint8_t)r.below(1u << w);
    pack_block(codes, w, t.codes);
    // The number of steps between the lowest and highest code is 2^w - 1, for example 15 for w =
    // 4. The floor of 1 only matters for w = 0.
    const float levels = (float)((1 << w) - 1 > 0 ? (1 << w) - 1 : 1);
    // The offset is pushed before the scale, which is the pair order weight_matrix and
    // added_vector read back. For example, offset -0.2 with scale 0.3/15 = 0.02 spans codes 0..15,
    // mapping to -0.2..0.1.
    t.scales.push_back(qscale16_encode(r.uniform(-0.25f, -0.1f)));
    t.scales.push_back(qscale16_encode(r.uniform(0.2f, 0.4f) / levels));
}

static void random_vector(rng &r, tensor_spec &t) {
    // The vector has one value per matrix row (cols = t.rows), so t.rows must already be set. It
    // is drawn after the blocks, which fixes where it falls in the generator sequence.
    t.has_vector = true;
    t.vector = row_record_spec();
    t.vector.tag = 0;
    t.vector.rows = 1;
    t.vector.cols = t.rows;
    t.vector.values = random_floats(r, (size_t)t.rows, -0.1f, 0.1f);
}

tensor_spec quantised_weight(rng &r, int32_t rows, int32_t cols, int32_t bits, bool with_vector) {
    tensor_spec t;
    t.tag = -665;
    t.name = "qweight";
    t.rows = rows;
    t.cols = cols;
    t.bits = bits;
    // The block shape, 16 rows by 8 inputs, matches the tensor_spec defaults for block_rows and
    // group_width that weight_matrix uses. Rows are expected to be a multiple of 16 and cols a
    // multiple of 8, and any remainder gets no blocks. For example, 96 x 40 gives 6 x 5 = 30
    // blocks.
    const int32_t B = rows / 16, G = cols / 8;
    for (int32_t b = 0; b < B; b++)
        for (int32_t g = 0; g < G; g++) random_block(r, bits, t);
    if (with_vector) random_vector(r, t);
    t.bias = random_floats(r, (size_t)rows, -0.05f, 0.05f);
    return t;
}

tensor_spec mixed_weight(rng &r, int32_t rows, int32_t cols, const std::vector<int32_t> &widths, bool with_vector) {
    tensor_spec t;
    t.tag = -664;
    t.name = "mixed";
    t.rows = rows;
    t.cols = cols;
    const int32_t B = rows / 16, N = cols / 8;
    int32_t per_width[8] = {0};
    // Groups are dealt widths in turn, so each listed width must be in 1..8. For example, 12
    // groups with widths {2, 4, 8} give 4 groups of each width.
    for (int32_t g = 0; g < N; g++) per_width[widths[(size_t)g % widths.size()] - 1]++;
    int32_t first = 0;
    // Widths are listed in ascending order, and first_groups is the running total of the counts
    // before each width. For the example above, this gives widths {2, 4, 8} and first_groups {0,
    // 4, 8}.
    for (int w = 1; w <= 8; w++) {
        if (!per_width[w - 1]) continue;
        t.widths.push_back(w);
        t.first_groups.push_back(first);
        first += per_width[w - 1];
    }
    t.permutation.resize((size_t)cols);
    for (int32_t j = 0; j < cols; j++) t.permutation[(size_t)j] = (uint32_t)j;
    // This is a Fisher-Yates shuffle: each position j, from the end down, swaps with a random
    // position in [0, j]. The permutation maps a permuted input slot to a real input column.
    for (int32_t j = cols - 1; j > 0; j--) std::swap(t.permutation[(size_t)j], t.permutation[r.below((uint32_t)j + 1)]);
    // Blocks are generated width-major, then by row block, then by group. weight_matrix walks
    // scales and codes in exactly this order.
    for (int w = 1; w <= 8; w++)
        for (int32_t b = 0; b < B; b++)
            for (int32_t g = 0; g < per_width[w - 1]; g++) random_block(r, w, t);
    if (with_vector) random_vector(r, t);
    t.bias = random_floats(r, (size_t)rows, -0.05f, 0.05f);
    return t;
}

tensor_spec weight_of_kind(rng &r, weight_kind kind, int32_t rows, int32_t cols, int32_t bits,
                           const std::vector<int32_t> &mixed_widths, bool with_vector) {
    // The bits argument and with_vector only affect the quantised and mixed kinds.
    switch (kind) {
        case weight_kind::quantised: return quantised_weight(r, rows, cols, bits, with_vector);
        case weight_kind::mixed: return mixed_weight(r, rows, cols, mixed_widths, with_vector);
        case weight_kind::named_dense: {
            tensor_spec t = dense_weight(r, rows, cols);
            // named_dense is the dense layout under tag -666 with a name, which write_weight
            // writes before the dense fields.
            t.tag = -666;
            t.name = "dense";
            return t;
        }
        case weight_kind::dense: break;
    }
    // The dense kind, and any enum value not handled above, falls out of the switch to a plain
    // tag-0 weight.
    return dense_weight(r, rows, cols);
}

std::vector<int32_t> mixed_groups(const tensor_spec &t) {
    int64_t start[9];
    for (int w = 0; w < 8; w++) start[w] = -1;
    // start[w-1] is the first group of width w, and start[8] closes the last range at the total
    // group count.
    start[8] = t.cols / t.group_width;
    for (size_t i = 0; i < t.widths.size(); i++) start[t.widths[i] - 1] = t.first_groups[i];
    // Unlisted widths take the start of the next wider width, so their count comes out as zero.
    // This relies on the listed widths being in ascending order. For example, widths {2, 4, 8}
    // with first groups {0, 4, 8} and 12 groups give counts of 4 for widths 2, 4 and 8, and 0
    // elsewhere.
    for (int w = 8; w >= 1; w--)
        if (start[w - 1] == -1) start[w - 1] = start[w];
    std::vector<int32_t> groups(8);
    for (int w = 0; w < 8; w++) groups[(size_t)w] = (int32_t)(start[w + 1] - start[w]);
    return groups;
}

std::vector<double> weight_matrix(const tensor_spec &t) {
    const size_t R = (size_t)t.rows, K = (size_t)t.cols;
    std::vector<double> m(R * K, 0.0);
    // Dense tags are copied row-major as stored.
    if (t.tag == 0 || t.tag == -666) {
        for (size_t i = 0; i < R * K; i++) m[i] = t.values[i];
        return m;
    }
    // Other tags, such as the 4-D one, yield an all-zero matrix.
    if (t.tag != -665 && t.tag != -664) return m;
    const int32_t C = t.block_rows, G = t.group_width, B = t.rows / C;
    std::vector<int32_t> groups(8, 0);
    if (t.tag == -665)
        groups[(size_t)t.bits - 1] = t.cols / G;
    else
        groups = mixed_groups(t);
    // code_byte and pair advance together through codes and scales in generation order: width
    // ascending, then row block, then group.
    size_t code_byte = 0, pair = 0;
    int32_t slot_group = 0;  // first permuted group of the current width
    std::vector<uint8_t> codes;
    for (int w = 1; w <= 8; w++) {
        const int32_t Gw = groups[(size_t)w - 1];
        for (int32_t b = 0; b < B; b++)
            for (int32_t g = 0; g < Gw; g++) {
                const float offset = qscale16_decode(t.scales[2 * pair]);
                const float scale = qscale16_decode(t.scales[2 * pair + 1]);
                pair++;
                unpack_codes(&t.codes[code_byte], (int64_t)C * G, w, codes);
                // Each block takes C*G*w/8 bytes, which is 16w bytes for 16 x 8 blocks.
                code_byte += (size_t)C * G * w / 8;
                for (int32_t r = 0; r < C; r++)
                    for (int32_t k = 0; k < G; k++) {
                        // Groups of width w occupy the permuted slots after all narrower widths.
                        // For example, with 4 groups each of widths 2, 4 and 8, width-4 group 1
                        // covers slots 40..47. For tag -664 those slots are then mapped through
                        // the permutation to real columns.
                        const size_t slot = (size_t)(slot_group + g) * G + k;
                        const size_t col = t.tag == -664 ? t.permutation[slot] : slot;
                        // Each weight is code * scale + offset, so code 0 gives the offset itself.
                        m[((size_t)b * C + r) * K + col] =
                            (double)codes[(size_t)r * G + k] * (double)scale + (double)offset;
                    }
            }
        slot_group += Gw;
    }
    return m;
}

std::vector<double> added_vector(const tensor_spec &t) {
    // The result is empty unless the tensor is quantised or mixed and carries a vector.
    if ((t.tag != -665 && t.tag != -664) || !t.has_vector) return {};
    const row_record_spec &v = t.vector;
    std::vector<double> out((size_t)t.rows, 0.0);
    // A vector record of any tag other than -665 is taken as plain values, the first t.rows of
    // them.
    if (v.tag != -665) {
        for (int32_t i = 0; i < t.rows; i++) out[(size_t)i] = v.values[(size_t)i];
        return out;
    }
    // A quantised vector has J groups of group_width values. Each group has its own (offset,
    // scale) pair and a code block of block_rows * group_width codes. Only the first group_width
    // codes, row 0, are used.
    const int32_t J = v.cols / v.group_width;
    std::vector<uint8_t> codes;
    const size_t block_bytes = (size_t)v.block_rows * v.group_width * v.bits / 8;
    for (int32_t j = 0; j < J; j++) {
        const float offset = qscale16_decode(v.scales[2 * (size_t)j]);
        const float scale = qscale16_decode(v.scales[2 * (size_t)j + 1]);
        unpack_codes(&v.codes[(size_t)j * block_bytes], (int64_t)v.block_rows * v.group_width, v.bits, codes);
        for (int32_t c = 0; c < v.group_width; c++)
            out[(size_t)j * v.group_width + c] = (double)codes[(size_t)c] * (double)scale + (double)offset;
    }
    return out;
}

language_spec default_language(const std::string &code, int32_t outputs) {
    language_spec l;
    l.code = code;
    l.name = "Language " + code;
    // Symbol index i-1 names output i, so output 0 has no symbol. Output 1 is "a", and later
    // outputs are "s" plus their number.
    for (int32_t i = 1; i < outputs; i++) l.symbols.push_back(i == 1 ? "a" : "s" + std::to_string(i));
    // With more than 3 outputs, the last two symbols become "." and "?". For example, 16 outputs
    // give 15 symbols, with outputs 14 and 15 as "." and "?". Smaller outputs get no punctuation
    // or sentence ends.
    if (outputs > 3) {
        l.symbols[(size_t)outputs - 3] = ".";
        l.symbols[(size_t)outputs - 2] = "?";
        l.punctuation = {".", "?"};
        l.sentence_end = {".", "?"};
    }
    return l;
}

// One-word vocabulary "a", pronounced as token 1, as a unigram model.
std::vector<uint8_t> minimal_graph_payload() {
    // Everything is written with i32 and raw rather than field, so none of this payload's bytes
    // are recorded as field offsets.
    byte_writer w;
    // Block 1: character trie root -> 'a' -> end (3 nodes), padded to 16 bytes.
    w.i32(16);
    w.i32(3);
    w.i32(0x38);  // structure bits 1..5: 0 0 1 1 1
    const uint8_t labels[4] = {0, 'a', 0, 0};
    w.raw(labels, 4);
    // Block 2: token trie root -> token 1 -> end (word 0); c = 1, e = 1, W = 1.
    w.i32(32);
    w.i32(0);
    w.i32(3);
    w.i32(1);
    w.i32(1);
    w.i32(0x2);   // labels 0, 1, 0
    w.i32(0x0);   // word id 0
    w.i32(0x38);  // structure bits
    // Block 3: n-gram root and unigram "a"; B = 1.
    w.i32(27);
    w.i32(2);
    w.i32(1);
    w.i32(1);
    w.i32(0x2);  // word fields 0, 1
    w.i32(0xC);  // structure bits 1..3: 0 1 1
    const uint8_t bytes[3] = {0, 0xF8, 0};  // scores (root, "a" = 1.0), root back-off
    w.raw(bytes, 3);
    return w.bytes;
}

std::vector<uint8_t> symbol_graph_payload(const language_spec &l) {
    graph_spec g;
    std::vector<std::pair<std::string, int32_t>> words;
    // Symbol i is paired with output i + 1, matching default_language's numbering.
    for (size_t i = 0; i < l.symbols.size(); i++) words.push_back({l.symbols[i], (int32_t)i + 1});
    // Sorting orders by string and then by output, and unique keeps the first of each equal-string
    // run. A repeated symbol is therefore pronounced by its lowest output.
    std::sort(words.begin(), words.end());
    words.erase(std::unique(words.begin(), words.end(),
                            [](const auto &a, const auto &b) { return a.first == b.first; }),
                words.end());
    // Word ids are positions in the sorted list, not output numbers. For example, "." sorts before
    // "?" and "a", so "." becomes word 0.
    for (size_t i = 0; i < words.size(); i++) {
        g.words.push_back(words[i].first);
        g.pronunciations.push_back({(int32_t)i, {words[i].second}});
        g.ngrams.push_back({{(int32_t)i}, 8, 0});
    }
    return graph_payload(g);
}

model_spec random_model(const model_options &o) {
    // The order of generator draws below fixes every value for a seed. Reordering the calls
    // changes the whole model, even with the same options.
    rng r(o.seed);
    model_spec m;
    m.code = o.language;
    m.calls_per_chunk = o.calls_per_chunk;
    m.rows_per_call = o.rows_per_call;
    m.normalizer.a = random_floats(r, (size_t)o.features, -1.0f, 1.0f);
    m.normalizer.b = random_floats(r, (size_t)o.features, 0.5f, 2.0f);
    // The quantised kinds need row counts that are multiples of 16 and input counts that are
    // multiples of 8. The defaults fit: 96, 2H = 128, 3W = 96 and 16 rows, against 96, 64 and 32
    // inputs.
    const int32_t D = o.width, H = o.ffn_inner, W = o.heads * o.head_width;
    auto weight = [&](int32_t rows, int32_t cols) {
        return weight_of_kind(r, o.kind, rows, cols, o.bits, o.mixed_widths, o.vectors);
    };
    // The input map is dense unless asked otherwise (with 2 x 40 inputs it
    // fills 10 groups of 8, so it can be quantised too).
    const int32_t inputs = m.rows_per_call * o.features;
    m.input = o.quantised_input ? weight(D, inputs) : dense_weight(r, D, inputs, 0.1f);
    m.input_norm = random_norm(r, D);
    for (int32_t i = 0; i < o.layers; i++) {
        layer_spec l;
        l.residual_scale = 0.5f;
        // Both feed-forward blocks are drawn before the attention block, although vellith_payload
        // writes attention between them.
        for (ffn_spec *f : {&l.first, &l.second}) {
            f->norm = random_norm(r, D);
            f->first = weight(2 * H, D);
            f->second = weight(D, H);
        }
        l.attention.heads = o.heads;
        l.attention.head_width = o.head_width;
        l.attention.cache_frames = o.cache_frames;
        l.attention.norm = random_norm(r, D);
        l.attention.qkv = weight(3 * W, D);
        l.attention.output = weight(D, W);
        l.final_norm = random_norm(r, D);
        m.layers.push_back(std::move(l));
    }
    m.output = weight(o.outputs, D);
    m.language = default_language(o.language, o.outputs);
    m.graph_payload = symbol_graph_payload(m.language);
    return m;
}

// ---- serialising -----------------------------------------------------------------

void byte_writer::raw(const void *p, size_t n) {
    // Bytes are appended in host order. The i32, f32 and i16 helpers below inherit this.
    const uint8_t *b = (const uint8_t *)p;
    bytes.insert(bytes.end(), b, b + n);
}
void byte_writer::i32(int32_t v) { raw(&v, 4); }
void byte_writer::field(int32_t v, const std::string &what) {
    // The offset is taken before writing, so it points at the first byte of the int32 itself.
    fields.push_back({bytes.size(), what});
    i32(v);
}
void byte_writer::f32(float v) { raw(&v, 4); }
void byte_writer::i16(int16_t v) { raw(&v, 2); }
void byte_writer::floats(const std::vector<float> &v) { raw(v.data(), v.size() * 4); }

void write_vector_pair(byte_writer &w, const vector_pair_spec &p, const std::string &what) {
    // Only the first vector's length is written, and the second follows with no count. The two
    // must be the same length for that count to describe both.
    w.field((int32_t)p.a.size(), what + ".n");
    w.floats(p.a);
    w.floats(p.b);
}

static void write_name(byte_writer &w, const std::string &name, const std::string &what) {
    // The name is written as a length prefix and its bytes, with no terminator.
    w.field((int32_t)name.size(), what + ".name_length");
    w.raw(name.data(), name.size());
}

static void write_row_record(byte_writer &w, const row_record_spec &v, const std::string &what) {
    w.field(v.tag, what + ".tag");
    // Only tags -666 and -665 carry a name.
    if (v.tag == -666 || v.tag == -665) write_name(w, v.name, what);
    w.field(v.rows, what + ".rows");
    w.field(v.cols, what + ".cols");
    if (v.tag == -665) {
        w.field(v.block_rows, what + ".block_rows");
        w.field(v.group_width, what + ".group_width");
        w.field(v.bits, what + ".bits");
        w.field(v.reserved, what + ".reserved");
        // Scales are written as raw 2-byte values and codes as raw bytes. Neither is recorded as a
        // field.
        w.raw(v.scales.data(), v.scales.size() * 2);
        w.raw(v.codes.data(), v.codes.size());
        w.field(v.nested, what + ".nested");
    } else {
        w.floats(v.values);
    }
}

void write_weight(byte_writer &w, const tensor_spec &t, const std::string &what) {
    w.field(t.tag, what + ".tag");
    switch (t.tag) {
        case -666:
            write_name(w, t.name, what);
            // Tag -666 writes its name and then shares the plain dense layout of tag 0.
            [[fallthrough]];
        case 0:
            w.field(t.rows, what + ".rows");
            w.field(t.cols, what + ".cols");
            w.floats(t.values);
            break;
        case -665:
        case -664:
            write_name(w, t.name, what);
            w.field(t.rows, what + ".rows");
            w.field(t.cols, what + ".cols");
            w.field(t.block_rows, what + ".block_rows");
            w.field(t.group_width, what + ".group_width");
            if (t.tag == -665) {
                w.field(t.bits, what + ".bits");
            } else {
                // The permutation goes in as cols raw uint32 values with no count. Then come the
                // number of listed widths, the widths and their first groups.
                w.raw(t.permutation.data(), t.permutation.size() * 4);
                w.field((int32_t)t.widths.size(), what + ".width_count");
                for (size_t i = 0; i < t.widths.size(); i++) w.field(t.widths[i], what + ".width");
                for (size_t i = 0; i < t.first_groups.size(); i++) w.field(t.first_groups[i], what + ".first_group");
            }
            w.field(t.reserved, what + ".reserved");
            w.raw(t.scales.data(), t.scales.size() * 2);
            w.raw(t.codes.data(), t.codes.size());
            w.field(t.has_vector ? 1 : 0, what + ".has_vector");
            if (t.has_vector) write_row_record(w, t.vector, what + ".vector");
            break;
        case -656:
            write_name(w, t.name, what);
            w.field(t.ignored[0], what + ".ignored0");
            w.field(t.ignored[1], what + ".ignored1");
            w.field(t.rows, what + ".d0");
            w.field(t.cols, what + ".d1");
            w.field(t.kernel_h, what + ".d2");
            w.field(t.kernel_w, what + ".d3");
            w.floats(t.values);
            break;
        // An unknown tag writes only the tag and then the bias.
        default:
            break;
    }
    // The bias is written last for every tag and has no count of its own.
    w.floats(t.bias);
}

// The pointer is only valid while the string is alive and unchanged.
static char *mutable_text(const std::string &s) { return const_cast<char *>(s.c_str()); }

std::vector<uint8_t> language_payload(const language_spec &l) {
    // A language_info over the description's strings: the library's own serialiser
    // writes it (it only reads the record).
    auto pointers = [](const std::vector<std::string> &v) {
        std::vector<char *> p;
        for (auto &s : v) p.push_back(mutable_text(s));
        return p;
    };
    // These arrays point into l's strings, and sym, extra and info point into these arrays. All of
    // them must stay alive until langinf_write returns.
    std::vector<char *> symbols = pointers(l.symbols), list_a = pointers(l.list_a),
                        sentence_end = pointers(l.sentence_end), punctuation = pointers(l.punctuation);
    language_symbols sym = {(int32_t)symbols.size(), symbols.data()};
    language_extra extra = {};
    extra.list_a_count = (int32_t)list_a.size();
    extra.list_a = list_a.data();
    extra.value_x = l.value_x;
    extra.sentence_end_count = (int32_t)sentence_end.size();
    extra.sentence_end = sentence_end.data();
    extra.punctuation_count = (int32_t)punctuation.size();
    extra.punctuation = punctuation.data();
    extra.first_flag = l.first_flag;
    extra.word_spacing = l.word_spacing;
    language_info info = {};
    // Only the first two characters of the code are kept, followed by a zero. For example, "eng"
    // is stored as "en".
    for (size_t i = 0; i < 3; i++) info.code[i] = i < l.code.size() ? l.code[i] : 0;
    info.code[2] = 0;
    info.name = mutable_text(l.name);
    info.symbols = l.has_symbols ? &sym : nullptr;
    info.extra = l.has_extra ? &extra : nullptr;
    // The library sizes the record first, then writes it into a buffer of exactly that size.
    std::vector<uint8_t> out((size_t)langinf_size(nullptr, &info));
    langinf_write(nullptr, (char *)out.data(), &info);
    return out;
}

static void write_text(byte_writer &w, const std::string &s, size_t n) {
    std::string padded = s;
    // Text is cut or zero-padded to exactly n bytes. For example, "4.1.0" fills 5 bytes with no
    // terminator, and "en" in 3 bytes gets one zero.
    padded.resize(n, '\0');
    w.raw(padded.data(), n);
}

std::vector<uint8_t> vellith_payload(const model_spec &m, std::vector<field_ref> *fields) {
    byte_writer w;
    write_text(w, m.magic, 7);
    write_text(w, m.version, 5);
    write_text(w, m.code, 3);
    // Field names are dotted paths such as "layer0.ffn1.first.rows". Their offsets are relative to
    // this payload's start.
    w.field(m.rows_per_call, "rows_per_call");
    w.field(m.calls_per_chunk, "calls_per_chunk");
    w.field(m.third_value, "third_value");
    write_vector_pair(w, m.normalizer, "normalizer");
    write_weight(w, m.input, "input");
    write_vector_pair(w, m.input_norm, "input_norm");
    w.field((int32_t)m.layers.size(), "layer_count");
    for (size_t i = 0; i < m.layers.size(); i++) {
        const layer_spec &l = m.layers[i];
        const std::string p = "layer" + std::to_string(i);
        // The residual scale and rotary base are written as floats, not recorded fields.
        w.f32(l.residual_scale);
        for (int k = 0; k < 2; k++) {
            const ffn_spec &f = k == 0 ? l.first : l.second;
            const std::string q = p + (k == 0 ? ".ffn1" : ".ffn2");
            // Attention is written just before the second feed-forward block, giving per-layer
            // order ffn1, attention, ffn2, final norm.
            if (k == 1) {
                const attention_spec &a = l.attention;
                w.f32(a.rotary_base);
                w.field(a.heads, p + ".heads");
                w.field(a.head_width, p + ".head_width");
                w.field(a.cache_frames, p + ".cache_frames");
                write_vector_pair(w, a.norm, p + ".attention_norm");
                write_weight(w, a.qkv, p + ".qkv");
                write_weight(w, a.output, p + ".attention_output");
            }
            write_vector_pair(w, f.norm, q + ".norm");
            write_weight(w, f.first, q + ".first");
            write_weight(w, f.second, q + ".second");
        }
        write_vector_pair(w, l.final_norm, p + ".final_norm");
    }
    write_weight(w, m.output, "output");
    // When fields is non-null, it receives the offsets of every count and size field written.
    if (fields) *fields = w.fields;
    return w.bytes;
}

static void write_section(byte_writer &w, const char *id, const std::vector<uint8_t> &payload,
                          const std::vector<field_ref> &inner) {
    // The size covers the 16-byte header (4 size bytes, 8 id bytes and 4 bytes for the constant 1)
    // plus the payload.
    w.field((int32_t)(payload.size() + 16), std::string(id) + ".size");
    char text[8] = {0};
    // The id is copied as 7 characters into an 8-byte zero-padded slot, so each id must have at
    // least 7 characters.
    memcpy(text, id, 7);
    w.raw(text, 8);
    w.i32(1);
    const size_t base = w.bytes.size();
    w.raw(payload.data(), payload.size());
    // Payload-relative offsets are shifted to absolute positions in the output.
    for (const field_ref &f : inner) w.fields.push_back({base + f.offset, f.what});
}

// Count fields of a string-array payload walk of the language record.
static std::vector<field_ref> language_fields(const language_spec &l) {
    std::vector<field_ref> f;
    // The language record's layout is rebuilt here independently of langinf_write, so it must
    // track that layout. It starts with 3 code bytes, the name and its terminator, and then 2
    // bytes. For example, "English" puts the first count at 13.
    size_t pos = 3 + l.name.size() + 1 + 2;
    // Each list is a 4-byte count followed by its strings, each with a terminator.
    auto list = [&](const std::vector<std::string> &v, const char *what) {
        f.push_back({pos, what});
        pos += 4;
        for (auto &s : v) pos += s.size() + 1;
    };
    if (l.has_symbols) list(l.symbols, "language.symbol_count");
    if (l.has_extra) {
        list(l.list_a, "language.list_a_count");
        // Four more bytes come between the first list and the sentence-end count.
        pos += 4;
        list(l.sentence_end, "language.sentence_end_count");
        list(l.punctuation, "language.punctuation_count");
    }
    return f;
}

model_bytes serialise_model(const model_spec &m) {
    byte_writer w;
    std::vector<field_ref> inner;
    const std::vector<uint8_t> vellith = vellith_payload(m, &inner);
    write_section(w, "VELLITH", vellith, inner);
    // The five decoder values sit between the VELLITH and LANGINF sections, outside any section,
    // as raw int16 values.
    for (int16_t v : m.decoder_values) w.i16(v);
    write_section(w, "LANGINF", language_payload(m.language), language_fields(m.language));
    // An empty graph payload is replaced by minimal_graph_payload.
    write_section(w, "VLGRAPH", m.graph_payload.empty() ? minimal_graph_payload() : m.graph_payload, {});
    byte_writer words;
    for (int16_t v : m.word_confidence) words.i16(v);
    write_section(w, "VLWORDS", words.bytes, {});
    // The field offsets returned are absolute positions in the file bytes.
    return {w.bytes, w.fields};
}

std::vector<uint8_t> model_file_bytes(const model_spec &m) { return serialise_model(m).bytes; }

bool write_model_file(const std::string &path, const model_spec &m) {
    const std::vector<uint8_t> bytes = model_file_bytes(m);
    FILE *f = fopen(path.c_str(), "wb");
    if (!f) return false;
    // A short write is only noted, so the file is still closed.
    const bool ok = fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    // Closing is checked because buffered data is flushed there. A failed write or close returns
    // false but leaves the partial file in place.
    return fclose(f) == 0 && ok;
}

}  // namespace qxmw
