// Decoding-graph encoder (see graph_writer.h).
#include "tools/model_writer/graph_writer.h"

#include <string.h>

#include <algorithm>
#include <map>
#include <stdexcept>

namespace qxmw {

namespace {

// Appends the four bytes of `v` in the machine's own byte order, through memcpy, so every integer
// field in the payload follows the host's endianness.
void put_i32(std::vector<uint8_t> &out, int32_t v) {
    uint8_t b[4];
    memcpy(b, &v, 4);
    out.insert(out.end(), b, b + 4);
}

void put_words(std::vector<uint8_t> &out, const std::vector<uint32_t> &w) {
    for (uint32_t x : w) put_i32(out, (int32_t)x);
}

// Overwrites four bytes that are already in `out`, starting at `at`; the blocks use it to fill in
// their size field once the rest of the block has been appended, so `at + 4` must not pass
// `out.size()`.
void set_i32(std::vector<uint8_t> &out, size_t at, int32_t v) { memcpy(out.data() + at, &v, 4); }

// Finds the smallest width w from 1 to 31 with 2^w > max_value. For max_value 5: w=1 (2 <= 5), w=2
// (4 <= 5), w=3 (8 > 5), so it returns 3. For 0 or 1 it returns 1, and values of 2^31 or more
// still get 31.
int32_t width_for(uint64_t max_value) {
    int32_t w = 1;
    while (w < 31 && (1ull << w) <= max_value) w++;
    return w;
}

// Takes costs from -127 to 128 and stores the negated cost as a signed byte. A cost of 8 becomes
// -8 (0xF8) and -127 becomes 127. The value 128 has no positive byte, so it is written as -128
// (0x80).
uint8_t cost_byte(int32_t cost) {
    if (cost < -127 || cost > 128) throw std::invalid_argument("graph cost out of range");
    return (uint8_t)(int8_t)(cost == 128 ? -128 : -cost);
}

// Pre-order layout of a tree built by successive path inserts.
struct tree {
    std::vector<int32_t> label;
    std::vector<std::vector<int32_t>> children;
    tree() : label{0}, children{{}} {}
    // Looks through the children of `node` in order for one labelled `lab` and returns the first
    // match. If there is none it returns -1, unless `create` is set, in which case it appends a
    // new child. The new node's child list is pushed first and `children[node]` is indexed
    // afterwards, so any reallocation of `children` is already done when it is used.
    int32_t child(int32_t node, int32_t lab, bool create) {
        for (int32_t c : children[node])
            if (label[c] == lab) return c;
        if (!create) return -1;
        label.push_back(lab);
        children.push_back({});
        children[node].push_back((int32_t)label.size() - 1);
        return (int32_t)label.size() - 1;
    }
    // Always appends a fresh child, even if one with the same label exists. End markers use it, so
    // each word or pronunciation gets its own end node, and a repeated pronunciation gets two.
    int32_t add(int32_t node, int32_t lab) {
        label.push_back(lab);
        children.push_back({});
        children[node].push_back((int32_t)label.size() - 1);
        return (int32_t)label.size() - 1;
    }
    // Pre-order renumbering with children sorted by `less`.
    template <class Less>
    std::vector<int32_t> preorder(Less less) {
        // Because the sort is stable, children with equal labels keep the order they were inserted
        // in. This matters for several label-0 end nodes under one token-trie node.
        for (auto &c : children) std::stable_sort(c.begin(), c.end(), less);
        std::vector<int32_t> order;
        std::vector<int32_t> stack{0};
        while (!stack.empty()) {
            const int32_t n = stack.back();
            stack.pop_back();
            order.push_back(n);
            // Children are pushed in reverse, so the first child in sorted order is popped next
            // and the walk comes out in pre-order with order[0] = 0, the root.
            for (auto it = children[n].rbegin(); it != children[n].rend(); ++it) stack.push_back(*it);
        }
        return order;
    }
    std::vector<std::vector<int32_t>> renumbered(const std::vector<int32_t> &order) const {
        std::vector<int32_t> pos(order.size());
        // `pos` maps an old node id to its pre-order position. The child lists returned are
        // indexed, and filled, with those new positions.
        for (size_t i = 0; i < order.size(); i++) pos[order[i]] = (int32_t)i;
        std::vector<std::vector<int32_t>> out(order.size());
        for (size_t i = 0; i < order.size(); i++)
            for (int32_t c : children[order[i]]) out[i].push_back(pos[c]);
        return out;
    }
};

}  // namespace

// Writes the low `width` bits of `value`, least significant bit first, at bit offset index*width,
// and grows `words` as needed. A field may straddle two words: index 6 with width 5 covers bits
// 30..34, so bits 30 and 31 of word 0 and bits 0..2 of word 1. It only ORs bits in, so the target
// bits must still be zero.
void bits_append_field(std::vector<uint32_t> &words, uint64_t index, int32_t width, uint32_t value) {
    for (int32_t b = 0; b < width; b++) {
        const uint64_t bit = index * (uint64_t)width + (uint64_t)b;
        if (words.size() <= bit / 32) words.resize(bit / 32 + 1, 0);
        if ((value >> b) & 1u) words[bit / 32] |= 1u << (bit % 32);
    }
}

// Produces 2n bits. Bit 0 is left 0 for the root. Each visit to a child then writes a 0, and each
// node, the root last, writes a 1 when it is left. Example: a root with two leaf children gives 0,
// 0 1, 0 1, 1, which is 001011.
std::vector<uint32_t> structure_bits(const std::vector<std::vector<int32_t>> &children) {
    const uint64_t n = children.size();
    std::vector<uint32_t> words((2 * n + 31) / 32, 0);
    uint64_t bit = 1;
    auto put = [&](uint32_t v) {
        if (v) words[bit / 32] |= 1u << (bit % 32);
        bit++;
    };
    // Iterative pre-order: (node, next child index).
    std::vector<std::pair<int32_t, size_t>> stack{{0, 0}};
    while (!stack.empty()) {
        auto &top = stack.back();
        if (top.second < children[top.first].size()) {
            const int32_t c = children[top.first][top.second++];
            put(0);
            stack.push_back({c, 0});
        } else {
            put(1);
            stack.pop_back();
        }
    }
    return words;
}

std::vector<uint8_t> graph_payload(const graph_spec &g, graph_layout *layout) {
    graph_layout lay;
    // Strict std::string ordering compares bytes and rejects duplicates, so a word's id is simply
    // its index.
    for (size_t i = 1; i < g.words.size(); i++)
        if (!(g.words[i - 1] < g.words[i])) throw std::invalid_argument("words must be sorted and unique");
    std::vector<uint8_t> out;

    // Block 1: character trie, end marker first among children.
    tree chars;
    for (const std::string &w : g.words) {
        int32_t node = 0;
        for (unsigned char ch : w) {
            // Zero bytes are refused because label 0 is the end-of-word marker. It sorts first, so
            // a word's end comes before any longer word that shares its prefix.
            if (ch == 0) throw std::invalid_argument("word with a zero byte");
            node = chars.child(node, ch, true);
        }
        chars.add(node, 0);
    }
    {
        auto order = chars.preorder([&](int32_t a, int32_t b) { return chars.label[a] < chars.label[b]; });
        auto kids = chars.renumbered(order);
        const int32_t n = (int32_t)order.size();
        lay.size1 = out.size();
        // This is a placeholder for the block size. Block 1 starts at offset 0, so `out.size()`
        // after the padding below is also the block's length.
        put_i32(out, 0);
        lay.n = out.size();
        put_i32(out, n);
        put_words(out, structure_bits(kids));
        for (int32_t i = 0; i < n; i++) out.push_back((uint8_t)chars.label[order[i]]);
        while (out.size() % 4) out.push_back(0);
        set_i32(out, lay.size1, (int32_t)out.size());
    }

    // Block 2: token trie; every pronunciation ends in its own end node.
    tree toks;
    // `end_word` is indexed by the original node id and holds -1 for every node that does not end
    // a pronunciation.
    std::vector<int32_t> end_word(1, -1);
    int32_t max_token = 1;
    for (const auto &p : g.pronunciations) {
        if (p.word < 0 || p.word >= (int32_t)g.words.size()) throw std::invalid_argument("pronunciation word");
        int32_t node = 0;
        for (int32_t t : p.tokens) {
            if (t < 1) throw std::invalid_argument("token must be >= 1");
            max_token = std::max(max_token, t);
            node = toks.child(node, t, true);
        }
        const int32_t e = toks.add(node, 0);
        // The trie has just grown by at least one node, so the array is resized before the new end
        // node is written. The resize after the loop covers an empty list of pronunciations.
        end_word.resize(toks.label.size(), -1);
        end_word[e] = p.word;
    }
    end_word.resize(toks.label.size(), -1);
    {
        const size_t start = out.size();
        auto order = toks.preorder([&](int32_t a, int32_t b) { return toks.label[a] < toks.label[b]; });
        auto kids = toks.renumbered(order);
        const int32_t v = (int32_t)order.size();
        const int32_t c = g.token_bits > 0 ? g.token_bits : width_for((uint64_t)max_token);
        int32_t W = 0;
        while ((1ll << W) < (int64_t)g.words.size() + 1) W++;
        std::vector<uint32_t> labels, wfields;
        int32_t e = 0;
        for (int32_t i = 0; i < v; i++) {
            bits_append_field(labels, (uint64_t)i, c, (uint32_t)toks.label[order[i]]);
            // Skips the root, whose label is also 0. Word fields are written for end nodes in
            // pre-order, and `e` counts them.
            if (i > 0 && toks.label[order[i]] == 0)
                bits_append_field(wfields, (uint64_t)e++, W, (uint32_t)end_word[order[i]]);
        }
        labels.resize((size_t)(((uint64_t)v * c + 31) / 32), 0);
        wfields.resize((size_t)(((uint64_t)e * W + 31) / 32), 0);
        lay.size2 = out.size();
        put_i32(out, 0);
        put_i32(out, g.lexicon_reserved);
        lay.v = out.size();
        put_i32(out, v);
        lay.c = out.size();
        put_i32(out, c);
        lay.e = out.size();
        put_i32(out, e);
        put_words(out, labels);
        put_words(out, wfields);
        put_words(out, structure_bits(kids));
        // Unlike block 1, this size is counted from the block's own start, including its size
        // field.
        set_i32(out, lay.size2, (int32_t)(out.size() - start));
    }

    // Block 3: n-gram tree, children by word id.
    tree grams;
    // Maps a tree node to the n-gram ending there; a repeated n-gram replaces the earlier one.
    std::map<int32_t, const graph_ngram *> of_node;
    int32_t max_word = 0;
    for (const auto &ng : g.ngrams) {
        int32_t node = 0;
        for (size_t i = 0; i < ng.words.size(); i++) {
            const int32_t w = ng.words[i];
            if (w < 0 || w >= (int32_t)g.words.size()) throw std::invalid_argument("n-gram word");
            max_word = std::max(max_word, w);
            // Only the last word may create a node, so every prefix must already exist. Listing
            // {0, 1} before {0} throws.
            const int32_t next = grams.child(node, w, i + 1 == ng.words.size());
            if (next < 0) throw std::invalid_argument("n-gram listed before its prefix");
            node = next;
        }
        of_node[node] = &ng;
    }
    {
        const size_t start = out.size();
        auto order = grams.preorder([&](int32_t a, int32_t b) { return grams.label[a] < grams.label[b]; });
        auto kids = grams.renumbered(order);
        const int32_t N = (int32_t)order.size();
        // Stored fields are word id + 1, with 0 for the root, so the default width must fit
        // max_word + 1.
        const int32_t B = g.word_bits > 0 ? g.word_bits : width_for((uint64_t)max_word + 1);
        std::vector<uint32_t> fields;
        std::vector<uint8_t> scores, backoffs;
        for (int32_t i = 0; i < N; i++) {
            const int32_t node = order[i];
            bits_append_field(fields, (uint64_t)i, B, i == 0 ? 0u : (uint32_t)(grams.label[node] + 1));
            auto it = of_node.find(node);
            const graph_ngram *ng = it == of_node.end() ? nullptr : it->second;
            // Nodes where no n-gram ends get score 0. Back-offs are written only for nodes with
            // children, in pre-order, so the reader must skip leaves when indexing them.
            scores.push_back(ng ? cost_byte(ng->cost) : 0);
            if (!kids[i].empty()) backoffs.push_back(ng ? cost_byte(ng->backoff) : 0);
        }
        fields.resize((size_t)(((uint64_t)N * B + 31) / 32), 0);
        lay.size3 = out.size();
        put_i32(out, 0);
        lay.N = out.size();
        put_i32(out, N);
        put_i32(out, g.ngram_reserved);
        lay.B = out.size();
        put_i32(out, B);
        put_words(out, fields);
        put_words(out, structure_bits(kids));
        out.insert(out.end(), scores.begin(), scores.end());
        out.insert(out.end(), backoffs.begin(), backoffs.end());
        set_i32(out, lay.size3, (int32_t)(out.size() - start));
    }
    // This records the end of block 3 whether or not the capacities are written.
    lay.block4 = out.size();
    if (g.capacities) {
        put_i32(out, g.state_capacity);
        put_i32(out, g.arc_capacity);
    }
    if (layout) *layout = lay;
    return out;
}

std::vector<uint8_t> graph_section(const std::vector<uint8_t> &payload) {
    std::vector<uint8_t> out;
    // The length counts the 16-byte header itself, followed by the 8-byte id with its trailing
    // zero and the int32 1.
    put_i32(out, (int32_t)(payload.size() + 16));
    const char id[8] = {'V', 'L', 'G', 'R', 'A', 'P', 'H', 0};
    out.insert(out.end(), id, id + 8);
    put_i32(out, 1);
    out.insert(out.end(), payload.begin(), payload.end());
    return out;
}

}  // namespace qxmw
