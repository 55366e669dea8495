// Double-precision model of the acoustic network, built from a model
// description of the model writer, with the same per-utterance state as the
// engine: a rotary position per layer and a key/value cache whose rows are
// stored as uint8 codes with a (scale, min) pair per frame. The quantised
// products take their inputs as they are, or, as the SSE4.1, AVX and AVX2
// levels do, with every input group of a narrow weight group rounded to
// 8-bit codes first.
#pragma once

#include <math.h>
#include <stdint.h>

#include <algorithm>
#include <deque>
#include <vector>

#include "kernels/cpu-level.h"
#include "tests/support/qgroup_reference.h"
#include "tools/model_writer/model_writer.h"

namespace fwdref {

// One input group of a quantised weight: its width, its 8 input columns
// and, per output row, the offset of the row's block in that group (a
// weight is code * scale + offset).
struct weight_group {
    int32_t width = 0;
    int32_t cols[8] = {};
    std::vector<double> offset;
};

// The input groups of a quantised weight, in the order the format stores
// them (by width, then group); none for a dense one.
inline std::vector<weight_group> weight_groups(const qxmw::tensor_spec &t) {
    if (t.tag != -665 && t.tag != -664) return {};
    std::vector<int32_t> counts(8, 0);
    if (t.tag == -665) counts[(size_t)t.bits - 1] = t.cols / t.group_width;
    else counts = qxmw::mixed_groups(t);
    std::vector<weight_group> out;
    size_t pair = 0;
    for (int32_t w = 1; w <= 8; w++) {
        const size_t first = out.size();
        for (int32_t g = 0; g < counts[(size_t)w - 1]; g++) {
            weight_group group;
            group.width = w;
            for (int32_t k = 0; k < 8; k++) {
                const size_t slot = (first + (size_t)g) * 8 + (size_t)k;
                group.cols[k] = (int32_t)(t.tag == -664 ? t.permutation[slot] : slot);
            }
            group.offset.assign((size_t)t.rows, 0.0);
            out.push_back(std::move(group));
        }
        // Pairs run block-major, group-minor within the width.
        for (int32_t b = 0; b < t.rows / t.block_rows; b++)
            for (int32_t g = 0; g < counts[(size_t)w - 1]; g++, pair++)
                for (int32_t r = 0; r < t.block_rows; r++)
                    out[first + (size_t)g].offset[(size_t)(b * t.block_rows + r)] =
                        (double)qxmw::qscale16_decode(t.scales[2 * pair]);
    }
    return out;
}

struct linear {
    int32_t rows = 0, cols = 0;
    std::vector<double> w;       // rows x cols
    std::vector<double> offset;  // added vector and bias, summed
    std::vector<weight_group> groups;
};

inline linear make_linear(const qxmw::tensor_spec &t) {
    linear l;
    l.rows = t.rows;
    l.cols = t.cols;
    l.w = qxmw::weight_matrix(t);
    l.offset.assign((size_t)t.rows, 0.0);
    const std::vector<double> v = qxmw::added_vector(t);
    for (int32_t r = 0; r < t.rows; r++)
        l.offset[(size_t)r] = (v.empty() ? 0.0 : v[(size_t)r]) + (double)t.bias[(size_t)r];
    l.groups = weight_groups(t);
    return l;
}

// How the quantised products take their inputs. Groups of weights 1 to
// `coded` bits wide (0: none) move each input x of a row's group to an
// 8-bit code's value, min + step * code, over the group's range: min and
// max of its 8 inputs (in single precision, as the engine holds them), step
// = (max - min) / 255, code = round((x - min) / step). The scale part of
// each weight (code * scale) multiplies the moved input, the offset part
// still x itself (through the exact group sum): the model adds, per output,
// sum (w - offset) * (moved - x) over the coded groups.
//
// With `half_steps` (a seed) every coded input is moved instead by half a
// step, up or down at random: the largest error a rounding to the nearest
// code can make, in a pattern of signs of its own.
struct input_rule {
    int32_t coded = 0;
    uint64_t half_steps = 0;
    bool next_sign_up() {  // xorshift64
        half_steps ^= half_steps << 13;
        half_steps ^= half_steps >> 7;
        half_steps ^= half_steps << 17;
        return half_steps & 1;
    }
};

// The SSE4.1, AVX and AVX2 levels code the inputs of the groups of 1 to 4
// bits; the others take every input as it is.
inline int32_t coded_widths(cpu_level level) {
    return level == CPU_LEVEL_SSE41 || level == CPU_LEVEL_AVX || level == CPU_LEVEL_AVX2 ? 4 : 0;
}

// rows x l.rows outputs of rows x l.cols inputs.
inline std::vector<double> apply(const linear &l, const std::vector<double> &x, int32_t rows,
                                 input_rule &rule) {
    std::vector<double> y((size_t)rows * l.rows);
    for (int32_t i = 0; i < rows; i++)
        for (int32_t o = 0; o < l.rows; o++) {
            double s = l.offset[(size_t)o];
            const double *w = &l.w[(size_t)o * l.cols];
            const double *in = &x[(size_t)i * l.cols];
            for (int32_t k = 0; k < l.cols; k++) s += w[k] * in[k];
            y[(size_t)i * l.rows + o] = s;
        }
    for (const weight_group &g : l.groups) {
        if (g.width > rule.coded) continue;
        for (int32_t i = 0; i < rows; i++) {
            const double *in = &x[(size_t)i * l.cols];
            float xf[8], mn, step, sum;
            uint8_t q[8];
            for (int32_t k = 0; k < 8; k++) xf[k] = (float)in[g.cols[k]];
            qgroup_reference_quantise(xf, q, &mn, &step, &sum);
            double moved[8];
            for (int32_t k = 0; k < 8; k++)
                moved[k] = rule.half_steps ? (rule.next_sign_up() ? 0.5 : -0.5) * (double)step
                                           : ((double)mn + (double)step * q[k]) - in[g.cols[k]];
            for (int32_t o = 0; o < l.rows; o++) {
                const double *w = &l.w[(size_t)o * l.cols];
                double s = 0;
                for (int32_t k = 0; k < 8; k++) s += (w[g.cols[k]] - g.offset[(size_t)o]) * moved[k];
                y[(size_t)i * l.rows + o] += s;
            }
        }
    }
    return y;
}

// Inputs as they are.
inline std::vector<double> apply(const linear &l, const std::vector<double> &x, int32_t rows) {
    input_rule exact;
    return apply(l, x, rows, exact);
}

// The seeds of the two half-step patterns that bound the coding levels'
// rounding (level_network says how).
constexpr uint64_t kHalfStepPatterns[2] = {0x9E3779B97F4A7C15ull, 0xD1B54A32D192ED03ull};

// The largest difference between a and b, each value first raised to at
// least `floor`.
inline double max_difference(const std::vector<double> &a, const std::vector<double> &b, double floor = -INFINITY) {
    double d = 0;
    for (size_t i = 0; i < a.size(); i++) d = std::max(d, fabs(std::max(a[i], floor) - std::max(b[i], floor)));
    return d;
}

// How far a stateless model's outputs may move at `level` from `exact`, its
// outputs with the inputs as they are: at the levels that code their
// inputs, the move of the model rounding as they do plus the larger move of
// the two half-step patterns; 0 elsewhere. `run(rule)` gives the model's
// outputs under an input rule.
template <class Run>
double coding_move(cpu_level level, const std::vector<double> &exact, Run run) {
    const int32_t coded = coded_widths(level);
    if (coded == 0) return 0;
    input_rule rounded;
    rounded.coded = coded;
    double pattern = 0;
    for (uint64_t seed : kHalfStepPatterns) {
        input_rule moved;
        moved.coded = coded;
        moved.half_steps = seed;
        pattern = std::max(pattern, max_difference(run(moved), exact));
    }
    return max_difference(run(rounded), exact) + pattern;
}

struct norm {
    std::vector<double> g, b;
};

inline norm make_norm(const qxmw::vector_pair_spec &p) {
    return {std::vector<double>(p.a.begin(), p.a.end()), std::vector<double>(p.b.begin(), p.b.end())};
}

inline std::vector<double> layer_norm(const norm &nm, const std::vector<double> &x, int32_t rows) {
    const size_t cols = nm.g.size();
    std::vector<double> y(x.size());
    for (int32_t i = 0; i < rows; i++) {
        const double *row = &x[(size_t)i * cols];
        double mean = 0, var = 0;
        for (size_t c = 0; c < cols; c++) mean += row[c];
        mean /= (double)cols;
        for (size_t c = 0; c < cols; c++) var += (row[c] - mean) * (row[c] - mean);
        var /= (double)cols;
        const double inv = 1.0 / sqrt(var + 1e-5);
        for (size_t c = 0; c < cols; c++) y[(size_t)i * cols + c] = (row[c] - mean) * inv * nm.g[c] + nm.b[c];
    }
    return y;
}

struct ffn {
    norm nm;
    linear first, second;
};

// W2 (silu(u) * v) with (u, v) the two halves of W1 LN(x).
inline std::vector<double> apply(const ffn &f, const std::vector<double> &x, int32_t rows, input_rule &rule) {
    const std::vector<double> h = apply(f.first, layer_norm(f.nm, x, rows), rows, rule);
    const int32_t H = f.second.cols;
    std::vector<double> g((size_t)rows * H);
    for (int32_t i = 0; i < rows; i++)
        for (int32_t k = 0; k < H; k++) {
            const double u = h[(size_t)i * 2 * H + k], v = h[(size_t)i * 2 * H + H + k];
            g[(size_t)i * H + k] = u / (1.0 + exp(-u)) * v;
        }
    return apply(f.second, g, rows, rule);
}

// A frame's row after a round trip through uint8 codes with its own
// (scale, min) pair, quantised in single precision as the engine stores it.
inline std::vector<double> quantised_row(const double *x, int32_t W) {
    std::vector<float> f(x, x + W);
    const float mx = *std::max_element(f.begin(), f.end()), mn = *std::min_element(f.begin(), f.end());
    const float scale = (mx - mn) / 255.0f;
    std::vector<double> out((size_t)W, mn);
    if (scale > 0)
        for (int32_t k = 0; k < W; k++) out[(size_t)k] = (double)lroundf((f[(size_t)k] - mn) / scale) * scale + mn;
    return out;
}

struct layer {
    double residual_scale = 0;
    ffn first, second;
    norm attention_norm, final_norm;
    linear qkv, output;
    double base = 0;
    int32_t heads = 0, head_width = 0, capacity = 0;
    // Per-utterance state.
    int32_t position = 0;
    std::deque<std::vector<double>> keys, values;
};

struct network {
    int32_t n = 0, p = 0, F = 0, V = 0;
    std::vector<double> mean, scale;
    linear input;
    norm input_norm;
    std::vector<layer> layers;
    linear output;
    input_rule rule;

    // The model of the engine at `level`'s arithmetic (the portable level's
    // by default: inputs as they are); with `half_steps`, its coded inputs
    // moved by the pattern of that seed.
    explicit network(const qxmw::model_spec &m, cpu_level level = CPU_LEVEL_PORTABLE, uint64_t half_steps = 0) {
        rule.coded = coded_widths(level);
        rule.half_steps = half_steps;
        n = m.calls_per_chunk;
        p = m.rows_per_call;
        F = (int32_t)m.normalizer.a.size();
        mean.assign(m.normalizer.a.begin(), m.normalizer.a.end());
        scale.assign(m.normalizer.b.begin(), m.normalizer.b.end());
        input = make_linear(m.input);
        input_norm = make_norm(m.input_norm);
        for (const qxmw::layer_spec &s : m.layers) {
            layer l;
            l.residual_scale = s.residual_scale;
            l.first = {make_norm(s.first.norm), make_linear(s.first.first), make_linear(s.first.second)};
            l.second = {make_norm(s.second.norm), make_linear(s.second.first), make_linear(s.second.second)};
            l.attention_norm = make_norm(s.attention.norm);
            l.final_norm = make_norm(s.final_norm);
            l.qkv = make_linear(s.attention.qkv);
            l.output = make_linear(s.attention.output);
            l.base = s.attention.rotary_base;
            l.heads = s.attention.heads;
            l.head_width = s.attention.head_width;
            l.capacity = s.attention.cache_frames;
            layers.push_back(std::move(l));
        }
        output = make_linear(m.output);
        V = output.rows;
    }

    // Whether a product has input groups of 1 to `widths` bits (which a
    // level coding those widths would round).
    bool has_groups_up_to(int32_t widths) const {
        std::vector<const linear *> all = {&input, &output};
        for (const layer &l : layers)
            all.insert(all.end(),
                       {&l.first.first, &l.first.second, &l.second.first, &l.second.second, &l.qkv, &l.output});
        for (const linear *x : all)
            for (const weight_group &g : x->groups)
                if (g.width <= widths) return true;
        return false;
    }

    void reset() {
        for (layer &l : layers) {
            l.position = 0;
            l.keys.clear();
            l.values.clear();
        }
    }

    std::vector<double> attention(layer &l, const std::vector<double> &x) {
        const int32_t W = l.heads * l.head_width, Hd = l.head_width, half = Hd / 2;
        std::vector<double> qkv = apply(l.qkv, layer_norm(l.attention_norm, x, n), n, rule);
        // Rotary positions on queries and keys.
        for (int32_t r = 0; r < n; r++) {
            const double t = l.position + r;
            for (int32_t part = 0; part < 2; part++)
                for (int32_t h = 0; h < l.heads; h++)
                    for (int32_t i = 0; i < half; i++) {
                        const double theta = pow(l.base, -(double)i / half) * t;
                        double *e = &qkv[(size_t)r * 3 * W + (size_t)part * W + (size_t)h * Hd];
                        const double x1 = e[i], x2 = e[half + i];
                        e[i] = cos(theta) * x1 - sin(theta) * x2;
                        e[half + i] = x1 * sin(theta) + x2 * cos(theta);
                    }
        }
        if (l.capacity <= 0) {
            l.keys.clear();
            l.values.clear();
        }
        for (int32_t r = 0; r < n; r++) {
            l.keys.push_back(quantised_row(&qkv[(size_t)r * 3 * W + W], W));
            l.values.push_back(quantised_row(&qkv[(size_t)r * 3 * W + 2 * W], W));
        }
        while (l.capacity > 0 && (int32_t)l.keys.size() > l.capacity) {
            l.keys.pop_front();
            l.values.pop_front();
        }
        const size_t T = l.keys.size();
        std::vector<double> o((size_t)n * W), s(T);
        for (int32_t r = 0; r < n; r++)
            for (int32_t h = 0; h < l.heads; h++) {
                const double *q = &qkv[(size_t)r * 3 * W + (size_t)h * Hd];
                double mx = -INFINITY, sum = 0;
                for (size_t j = 0; j < T; j++) {
                    double d = 0;
                    for (int32_t m = 0; m < Hd; m++) d += q[m] * l.keys[j][(size_t)h * Hd + m];
                    s[j] = d / sqrt((double)Hd);
                    mx = std::max(mx, s[j]);
                }
                for (size_t j = 0; j < T; j++) sum += (s[j] = exp(s[j] - mx));
                for (int32_t e = 0; e < Hd; e++) {
                    double acc = 0;
                    for (size_t j = 0; j < T; j++) acc += s[j] / sum * l.values[j][(size_t)h * Hd + e];
                    o[(size_t)r * W + (size_t)h * Hd + e] = acc;
                }
            }
        l.position += n;
        return apply(l.output, o, n, rule);
    }

    // One chunk of p*n front-end rows of F features: n rows of V log10
    // probabilities.
    std::vector<double> chunk(const std::vector<float> &features) {
        std::vector<double> x((size_t)n * p * F);
        for (size_t i = 0; i < x.size(); i++)
            x[i] = ((double)features[i] - mean[i % (size_t)F]) / scale[i % (size_t)F];
        std::vector<double> a = layer_norm(input_norm, apply(input, x, n, rule), n);
        for (layer &l : layers) {
            auto add = [&](const std::vector<double> &branch, double s) {
                for (size_t i = 0; i < a.size(); i++) a[i] += s * branch[i];
            };
            add(apply(l.first, a, n, rule), l.residual_scale);
            add(attention(l, a), 1.0);
            add(apply(l.second, a, n, rule), l.residual_scale);
            a = layer_norm(l.final_norm, a, n);
        }
        std::vector<double> logits = apply(output, a, n, rule);
        for (int32_t r = 0; r < n; r++) {
            double *row = &logits[(size_t)r * V];
            const double mx = *std::max_element(row, row + V);
            double sum = 0;
            for (int32_t v = 0; v < V; v++) sum += exp(row[v] - mx);
            for (int32_t v = 0; v < V; v++) row[v] = (row[v] - mx - log(sum)) / log(10.0);
        }
        return logits;
    }
};

// The network at a processor level's arithmetic, for bounds on the engine's
// scores there. The SSE4.1, AVX and AVX2 products round each input group of
// their 1- to 4-bit weights to 8-bit codes over the group's range
// (input_rule): every such input moves by up to half a code step, and the
// moves go on through the rest of the network. So at those levels the
// engine's scores lie further from the float model's, by at most the sum of
// two moves that models compute for every chunk:
// - that of the model that rounds the inputs as those levels do;
// - that of the engine's own rounding, whose inputs lie a few units in the
//   last place from the model's: where one falls at a code boundary it
//   rounds the other way, and the scores move on from there (a model in
//   another precision cannot round as the engine does). It is covered by
//   how far the float model's scores move when every coded input moves a
//   whole half step, up or down at random (the larger of two patterns), as
//   no rounding moves an input further.
// At the other levels, and for a network without such groups, the move is 0.
class level_network {
  public:
    level_network(const qxmw::model_spec &spec, cpu_level level) : exact_(spec) {
        if (!exact_.has_groups_up_to(coded_widths(level))) return;  // nothing rounds
        rounded_.emplace_back(spec, level);
        for (uint64_t seed : kHalfStepPatterns) patterns_.emplace_back(spec, level, seed);
    }
    // The float model's scores of the next chunk, and in `move` how far the
    // level's arithmetic may take the engine's from them beyond the float
    // rounding of the portable level, with every score first raised to at
    // least `floor`.
    std::vector<double> chunk(const std::vector<float> &features, double *move, double floor = -INFINITY) {
        std::vector<double> want = exact_.chunk(features);
        double pattern = 0;
        for (network &p : patterns_) pattern = std::max(pattern, max_difference(p.chunk(features), want, floor));
        *move = pattern;
        for (network &r : rounded_) *move += max_difference(r.chunk(features), want, floor);
        return want;
    }
    void reset() {
        exact_.reset();
        for (std::vector<network> *models : {&rounded_, &patterns_})
            for (network &m : *models) m.reset();
    }

  private:
    network exact_;
    std::vector<network> rounded_;  // none where nothing rounds
    std::vector<network> patterns_;
};

}  // namespace fwdref
