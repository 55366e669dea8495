// Decoding-graph encoder: builds a VLGRAPH payload (vocabulary trie, token
// trie, n-gram tree, optional capacities) from plain lists.
//
//   qxmw::graph_spec g;
//   g.words = {"a", "b"};                         // sorted, unique: ids 0, 1
//   g.pronunciations = {{0, {1, 2}}, {1, {3}}};   // word id, tokens >= 1
//   g.ngrams = {{{0}, 8, 0}, {{1}, 16, 0}, {{0, 1}, 4, 0}};  // costs in eighths
//   std::vector<uint8_t> payload = qxmw::graph_payload(g);
#pragma once

#include <stdint.h>

#include <string>
#include <vector>

namespace qxmw {

struct graph_pronunciation {
    int32_t word;
    std::vector<int32_t> tokens;
};

// One n-gram: its word sequence (oldest first), its cost and back-off cost in
// eighths (stored as the negated signed byte). The back-off cost is written
// only when the n-gram has longer n-grams below it.
struct graph_ngram {
    std::vector<int32_t> words;
    int32_t cost = 0;
    int32_t backoff = 0;
};

struct graph_spec {
    std::vector<std::string> words;  // byte-wise sorted and unique
    std::vector<graph_pronunciation> pronunciations;
    std::vector<graph_ngram> ngrams;  // every prefix of an n-gram must be listed
    int32_t token_bits = 0;           // label width of the token trie; 0: smallest that fits
    int32_t word_bits = 0;            // word-field width of the n-gram tree; 0: smallest that fits
    int32_t lexicon_reserved = 0;
    int32_t ngram_reserved = 1;
    bool capacities = false;          // write block 4
    int32_t state_capacity = 0;
    int32_t arc_capacity = 0;
};

// Byte offsets of the header fields inside a payload (for damage tests).
struct graph_layout {
    size_t size1 = 0, n = 0;
    size_t size2 = 0, v = 0, c = 0, e = 0;
    size_t size3 = 0, N = 0, B = 0;
    size_t block4 = 0;  // end of block 3
};

// Serialises the payload; throws std::invalid_argument on an inconsistent spec.
std::vector<uint8_t> graph_payload(const graph_spec &g, graph_layout *layout = nullptr);

// The whole VLGRAPH section: 16-byte header, then the payload.
std::vector<uint8_t> graph_section(const std::vector<uint8_t> &payload);

// Bit-packing primitives, exposed for tests of the readers.
void bits_append_field(std::vector<uint32_t> &words, uint64_t index, int32_t width, uint32_t value);
// Pre-order structure bits of a tree given as child lists (node 0 = root).
std::vector<uint32_t> structure_bits(const std::vector<std::vector<int32_t>> &children);

}  // namespace qxmw
