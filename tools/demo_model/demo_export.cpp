// Writes the trained demo network as a model file.
//
//   demo_model_export WEIGHTS GRAPH.txt OUT.qx [BITS] [key=value ...]
//
// WEIGHTS: named float tensors as train.py saves them (int32 count; per
// tensor int32 name length, name, int32 rank, int32 dims, float32 values).
// GRAPH.txt: "symbols s1 s2 ...", then "word TEXT t1 t2 ..." lines (a word and
// its token sequence) and "ngram COST BACKOFF w1 w2 ..." lines (costs in
// eighths of a base-10 logarithm; every prefix of an n-gram listed first).
// BITS: width of the quantised layer weights (default 4; 0 keeps them
// dense). The input and output maps stay dense. Keys: scale, blank, punct,
// beam, outbeam (decoder values), w0..w3 (word-confidence weights), cache.
#include <errno.h>
#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "tools/model_writer/graph_writer.h"
#include "tools/model_writer/model_writer.h"

namespace {

// quantised and dense read a rank-2 tensor as dims[0] rows by dims[1] columns, with values stored
// row by row.
struct array {
    std::vector<int32_t> dims;
    std::vector<float> values;
};

// Reads the count, then for each tensor its name, rank, dims and float values. A short read, or a
// name length outside 0..1000, throws. A repeated name keeps the last tensor. The element count is
// the product of the dims, which is 1 for rank 0.
std::map<std::string, array> read_weights(const std::string &path) {
    FILE *f = fopen(path.c_str(), "rb");
    if (!f) throw std::runtime_error("cannot open " + path);
    auto i32 = [&]() {
        int32_t v;
        if (fread(&v, 4, 1, f) != 1) throw std::runtime_error("truncated weights");
        return v;
    };
    std::map<std::string, array> out;
    const int32_t count = i32();
    for (int32_t t = 0; t < count; t++) {
        const int32_t len = i32();
        if (len < 0 || len > 1000) throw std::runtime_error("bad name length");
        std::string name((size_t)len, '\0');
        if (fread(&name[0], 1, (size_t)len, f) != (size_t)len) throw std::runtime_error("truncated weights");
        array a;
        const int32_t rank = i32();
        size_t n = 1;
        for (int32_t r = 0; r < rank; r++) {
            a.dims.push_back(i32());
            n *= (size_t)a.dims.back();
        }
        a.values.resize(n);
        if (fread(a.values.data(), 4, n, f) != n) throw std::runtime_error("truncated weights");
        out[name] = a;
    }
    fclose(f);
    return out;
}

// Throws with the tensor's name, so an absent layer part is reported by name rather than read as
// empty.
const array &get(const std::map<std::string, array> &w, const std::string &name) {
    auto it = w.find(name);
    if (it == w.end()) throw std::runtime_error("missing tensor " + name);
    return it->second;
}

// tag 0 marks a tensor that is not quantised; its values and bias are copied as they are.
qxmw::tensor_spec dense(const array &weight, const array &bias) {
    qxmw::tensor_spec t;
    t.tag = 0;
    t.rows = weight.dims[0];
    t.cols = weight.dims[1];
    t.values = weight.values;
    t.bias = bias.values;
    return t;
}

// 16 x 8 blocks of one width, each with its own (offset, scale): the range
// of every block is chosen among shrunken min/max ranges by squared error.
qxmw::tensor_spec quantised(const array &weight, const array &bias, int32_t bits, double *sq_error) {
    qxmw::tensor_spec t;
    t.tag = -665;
    t.rows = weight.dims[0];
    t.cols = weight.dims[1];
    t.bits = bits;
    t.bias = bias.values;
    // For example, a 512 × 256 matrix splits into 32 × 32 = 1024 blocks of 16 rows by 8 columns.
    if (t.rows % 16 || t.cols % 8) throw std::runtime_error("shape not a multiple of 16 x 8");
    // levels is the highest code, so 4 bits give codes 0..15.
    const int32_t levels = (1 << bits) - 1;
    // Blocks go by block row first, then block column. Each block appends its codes and then two
    // scale entries, offset first and step second, so codes and scales stay in the same order.
    for (int32_t b = 0; b < t.rows / 16; b++)
        for (int32_t g = 0; g < t.cols / 8; g++) {
            float w[128];
            for (int r = 0; r < 16; r++)
                for (int k = 0; k < 8; k++) w[r * 8 + k] = weight.values[(size_t)(b * 16 + r) * t.cols + g * 8 + k];
            const float lo = *std::min_element(w, w + 128), hi = *std::max_element(w, w + 128);
            double best = INFINITY;
            uint8_t best_codes[128];
            uint16_t best_off = 0, best_scale = 0;
            // Tries 64 ranges. Each end is scaled toward zero independently by 0 to 28 % in 4 %
            // steps; for example, s1 = 2 uses lo × 0.92. A narrower range clips outliers but gives
            // the other values a finer step.
            for (int s1 = 0; s1 < 8; s1++)
                for (int s2 = 0; s2 < 8; s2++) {
                    const float a = lo * (1.0f - 0.04f * s1), z = hi * (1.0f - 0.04f * s2);
                    const uint16_t off = qxmw::qscale16_encode(a);
                    // The step spreads the range over `levels` codes, and the 1e-9 floor keeps a
                    // block of equal values from getting a zero step. Offset and step are encoded
                    // and then decoded, so the error is measured with the values the model file
                    // stores.
                    const uint16_t sc = qxmw::qscale16_encode(std::max(z - a, 1e-9f) / (float)levels);
                    const float od = qxmw::qscale16_decode(off), sd = qxmw::qscale16_decode(sc);
                    // A candidate whose step decodes to zero or NaN is skipped.
                    if (!(sd > 0.0f)) continue;
                    uint8_t codes[128];
                    double err = 0.0;
                    for (int i = 0; i < 128; i++) {
                        // Rounds to the nearest code and clamps it to 0..levels. For example, with
                        // od = -1, sd = 0.1 and w = -0.26, (w - od) / sd = 7.4 gives code 7, which
                        // decodes to -0.3, an error of -0.04.
                        const long c = std::min<long>(levels, std::max<long>(0, lrintf((w[i] - od) / sd)));
                        codes[i] = (uint8_t)c;
                        const double d = (double)c * sd + od - w[i];
                        err += d * d;
                    }
                    if (err < best) {
                        best = err;
                        memcpy(best_codes, codes, 128);
                        best_off = off;
                        best_scale = sc;
                    }
                }
            *sq_error += best;
            qxmw::pack_block(best_codes, bits, t.codes);
            t.scales.push_back(best_off);
            t.scales.push_back(best_scale);
        }
    return t;
}

// Pairs the tensors "<prefix>.weight" and "<prefix>.bias" as the two vectors of a norm.
qxmw::vector_pair_spec norm(const std::map<std::string, array> &w, const std::string &prefix) {
    qxmw::vector_pair_spec p;
    p.a = get(w, prefix + ".weight").values;
    p.b = get(w, prefix + ".bias").values;
    return p;
}

}  // namespace

int main(int argc, char **argv) {
    if (argc < 4) {
        fprintf(stderr, "usage: %s WEIGHTS GRAPH.txt OUT.qx [BITS] [key=value ...]\n", argv[0]);
        return 2;
    }
    try {
        const auto w = read_weights(argv[1]);
        // atoi reads text that is not a number as 0, which keeps the layer weights dense.
        const int32_t bits = argc > 4 ? atoi(argv[4]) : 4;
        // Every key=value pair is stored, so a misspelt key is accepted but never read. "heads",
        // missing from the usage line, sets the number of attention heads.
        std::map<std::string, double> opt = {{"scale", 0.8},  {"blank", 0.0},  {"punct", 0.0}, {"beam", 8.0},
                                             {"outbeam", 6.0}, {"w0", 0.0},    {"w1", -3.0},   {"w2", -0.2},
                                             {"w3", 4.0},      {"cache", 64.0}, {"heads", 4.0}};
        // Options start at argv[5], so BITS must be given before any key=value pair.
        for (int i = 5; i < argc; i++) {
            const char *eq = strchr(argv[i], '=');
            if (!eq) throw std::runtime_error(std::string("bad option ") + argv[i]);
            opt[std::string(argv[i], (size_t)(eq - argv[i]))] = atof(eq + 1);
        }
        double sq = 0.0, count = 0.0;
        // count adds only the elements of quantised weights, so the rms report covers just those.
        auto weight = [&](const std::string &prefix) {
            const array &m = get(w, prefix + ".weight");
            const array &b = get(w, prefix + ".bias");
            if (bits == 0) return dense(m, b);
            count += (double)m.values.size();
            return quantised(m, b, bits, &sq);
        };

        qxmw::model_spec m;
        m.rows_per_call = 2;
        m.calls_per_chunk = 16;
        const array &mean = get(w, "mean"), &scale = get(w, "scale");
        // Only the first 40 entries of mean and scale go into the normaliser.
        m.normalizer.a.assign(mean.values.begin(), mean.values.begin() + 40);
        m.normalizer.b.assign(scale.values.begin(), scale.values.begin() + 40);
        m.input = dense(get(w, "input.weight"), get(w, "input.bias"));
        m.input_norm = norm(w, "input_norm");
        // Layers are taken from 0 upward until one has no "final.weight", so a gap in the
        // numbering ends the list.
        for (int32_t l = 0;; l++) {
            const std::string p = "layers." + std::to_string(l) + ".";
            if (!w.count(p + "final.weight")) break;
            qxmw::layer_spec layer;
            layer.residual_scale = 0.5f;
            layer.first.norm = norm(w, p + "ff1.norm");
            layer.first.first = weight(p + "ff1.first");
            layer.first.second = weight(p + "ff1.second");
            const int32_t heads = (int32_t)opt["heads"];
            layer.attention.rotary_base = 10000.0f;
            layer.attention.heads = heads;
            // Integer division of the attention output's column count by the number of heads: 256
            // columns and 4 heads give 64.
            layer.attention.head_width = get(w, p + "attn.output.weight").dims[1] / heads;
            layer.attention.cache_frames = (int32_t)opt["cache"];
            layer.attention.norm = norm(w, p + "attn.norm");
            layer.attention.qkv = weight(p + "attn.qkv");
            layer.attention.output = weight(p + "attn.output");
            layer.second.norm = norm(w, p + "ff2.norm");
            layer.second.first = weight(p + "ff2.first");
            layer.second.second = weight(p + "ff2.second");
            layer.final_norm = norm(w, p + "final");
            m.layers.push_back(layer);
        }
        m.output = dense(get(w, "output.weight"), get(w, "output.bias"));
        // Fixed point with 10 fraction bits: 0.8 becomes 819 and -3.0 becomes -3072.
        auto q10 = [](double v) { return (int16_t)lrint(v * 1024.0); };
        m.decoder_values[0] = q10(opt["scale"]);
        m.decoder_values[1] = q10(opt["blank"]);
        m.decoder_values[2] = q10(opt["punct"]);
        m.decoder_values[3] = q10(opt["beam"]);
        m.decoder_values[4] = q10(opt["outbeam"]);
        m.word_confidence[0] = q10(opt["w0"]);
        m.word_confidence[1] = q10(opt["w1"]);
        m.word_confidence[2] = q10(opt["w2"]);
        m.word_confidence[3] = q10(opt["w3"]);

        // Language record and decoding graph.
        m.language.code = "en";
        m.language.name = "English";
        qxmw::graph_spec g;
        std::ifstream in(argv[2]);
        if (!in) throw std::runtime_error(std::string("cannot open ") + argv[2]);
        std::map<std::string, int32_t> ids;
        std::vector<std::pair<std::string, std::vector<int32_t>>> prons;
        std::vector<std::pair<std::vector<std::string>, std::pair<int32_t, int32_t>>> grams;
        std::string line;
        // Lines of any other kind are ignored. Words are only collected here, and ids are given
        // after every line has been read, so an n-gram may name a word listed later.
        while (std::getline(in, line)) {
            std::istringstream s(line);
            std::string kind;
            s >> kind;
            if (kind == "symbols") {
                std::string sym;
                while (s >> sym) m.language.symbols.push_back(sym);
            } else if (kind == "word") {
                std::string word;
                s >> word;
                std::vector<int32_t> tokens;
                int32_t t;
                while (s >> t) tokens.push_back(t);
                ids[word] = 0;
                prons.push_back({word, tokens});
            } else if (kind == "ngram") {
                int32_t cost, backoff;
                s >> cost >> backoff;
                std::vector<std::string> ws;
                std::string x;
                while (s >> x) ws.push_back(x);
                grams.push_back({ws, {cost, backoff}});
            }
        }
        // Ids follow byte order, not file order: words listed as "b", "a" get a = 0 and b = 1.
        for (auto &kv : ids) {  // std::map: byte-wise sorted
            kv.second = (int32_t)g.words.size();
            g.words.push_back(kv.first);
        }
        // Several "word" lines for the same text add several pronunciations under one id.
        for (const auto &p : prons) g.pronunciations.push_back({ids.at(p.first), p.second});
        for (const auto &gr : grams) {
            qxmw::graph_ngram n;
            // An n-gram word that has no "word" line makes ids.at throw, which the catch below
            // reports.
            for (const auto &x : gr.first) n.words.push_back(ids.at(x));
            n.cost = gr.second.first;
            n.backoff = gr.second.second;
            g.ngrams.push_back(n);
        }
        m.graph_payload = qxmw::graph_payload(g);
        // errno is cleared first, so a failure that sets no errno is reported as "the write
        // failed" instead of an older error.
        errno = 0;
        if (!qxmw::write_model_file(argv[3], m))
            throw std::runtime_error(std::string("cannot write ") + argv[3] + ": " +
                                     (errno ? strerror(errno) : "the write failed"));
        // The rms is the square root of the summed squared error over the quantised elements; it
        // prints 0 when BITS is 0.
        fprintf(stderr, "%zu layers, %zu words, %zu n-grams, %d-bit weights (rms error %.5f)\n", m.layers.size(),
                g.words.size(), g.ngrams.size(), bits, count > 0 ? sqrt(sq / count) : 0.0);
    } catch (const std::exception &e) {
        fprintf(stderr, "demo_model_export: %s\n", e.what());
        return 1;
    }
    return 0;
}
