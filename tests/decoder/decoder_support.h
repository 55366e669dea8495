// Fixtures of the decoder tests: an in-memory language record, the two-word
// bigram graph, score rows and error-stack helpers.
#pragma once

#include <math.h>
#include <stdlib.h>

#include <memory>
#include <string>
#include <vector>

#include "engine/decoder/decoder.h"
#include "engine/decoder/decoder_state.h"
#include "engine/decoder/extend.h"
#include "engine/decoder/graph.h"
#include "engine/decoder/step.h"
#include "base/errors.h"
#include "base/include/qx_vellith.h"
#include "tests/support/error_stack.h"
#include "tools/model_writer/graph_writer.h"

namespace dectest {

// A language record whose strings live in the object (not copyable).
struct language {
    std::vector<std::string> symbols, punctuation, sentence_end;
    std::vector<char *> symbol_ptrs, punctuation_ptrs, sentence_end_ptrs;
    language_symbols syms{};
    language_extra extra{};
    language_info info{};

    language(const std::string &code, std::vector<std::string> s, std::vector<std::string> p,
             std::vector<std::string> e, bool spacing)
        : symbols(std::move(s)), punctuation(std::move(p)), sentence_end(std::move(e)) {
        for (auto &x : symbols) symbol_ptrs.push_back(&x[0]);
        for (auto &x : punctuation) punctuation_ptrs.push_back(&x[0]);
        for (auto &x : sentence_end) sentence_end_ptrs.push_back(&x[0]);
        syms.count = (int32_t)symbols.size();
        syms.strings = symbol_ptrs.data();
        extra.punctuation_count = (int32_t)punctuation.size();
        extra.punctuation = punctuation_ptrs.data();
        extra.sentence_end_count = (int32_t)sentence_end.size();
        extra.sentence_end = sentence_end_ptrs.data();
        extra.word_spacing = spacing ? 1 : 0;
        info.code[0] = code[0];
        info.code[1] = code[1];
        info.code[2] = 0;
        info.symbols = &syms;
        info.extra = &extra;
    }
    language(const language &) = delete;
};

// Symbols h i o . are outputs 1..4; output 0 is the blank.
enum { BLANK = 0, H = 1, I = 2, O = 3, DOT = 4, OUTPUTS = 5 };

inline std::unique_ptr<language> fixture_language(bool spacing = true, const std::string &code = "en") {
    return std::unique_ptr<language>(new language(code, {"h", "i", "o", "."}, {"."}, {"."}, spacing));
}

// Two words over four symbols with a bigram model:
//   "hi" (id 0) = h i, "oh" (id 1) = o h
//   unigram hi cost 4 back-off 6, unigram oh cost 12, bigram (hi, oh) cost 2.
inline qxmw::graph_spec fixture_spec() {
    qxmw::graph_spec g;
    g.words = {"hi", "oh"};
    g.pronunciations = {{0, {H, I}}, {1, {O, H}}};
    g.ngrams = {{{0}, 4, 6}, {{0, 1}, 2, 0}, {{1}, 12, 0}};
    return g;
}

inline decoding_graph *parse(const std::vector<uint8_t> &payload, const language_info *lang,
                             qx_status_t *status = nullptr) {
    decoding_graph *g = nullptr;
    const qx_status_t st = graph_parse_payload(payload.data(), (int64_t)payload.size(), lang, &g);
    if (status) *status = st;
    return g;
}

struct graph_deleter {
    void operator()(decoding_graph *g) const { graph_free(g); }
};
struct decoder_deleter {
    void operator()(beam_decoder *d) const { beam_decoder_free(d); }
};
using graph_ptr = std::unique_ptr<decoding_graph, graph_deleter>;
using decoder_ptr = std::unique_ptr<beam_decoder, decoder_deleter>;

inline decoder_values values(float beam, float output_beam = -1.0f, float scale = 1.0f, float blank = 0.0f,
                             float punct = 0.0f) {
    decoder_values v;
    v.graph_weight_scale = scale;
    v.blank_penalty = blank;
    v.punctuation_penalty = punct;
    v.beam = beam;
    v.output_beam = output_beam;
    return v;
}

// One score row: `on` gets log10(0.97), the others log10(0.03 / (n - 1)),
// so one frame off the spoken label costs more than a beam of 2.
inline std::vector<float> one_hot(int on, int n = OUTPUTS) {
    std::vector<float> row((size_t)n, log10f(0.03f / (float)(n - 1)));
    row[(size_t)on] = log10f(0.97f);
    return row;
}

inline std::vector<std::string> error_messages() {
    return error_stack_messages();
}

}  // namespace dectest
