// The Japanese word analyser over the MeCab library (IPA dictionary), bound
// with dlopen at first use.
#include "textnorm/cjk/japanese/ja_word_analyser.h"

#include <stdint.h>
#include <stdio.h>
#include <string.h>

#include <mutex>

#include "base/containers.h"
#include "base/errors.h"
#include "base/memory.h"
#include "textnorm/chars.h"

#if defined(__has_include)
#if __has_include(<mecab.h>)
#include <dlfcn.h>
#include <mecab.h>
#define QX_HAVE_MECAB_HEADER 1
#endif
#endif

namespace {

const char *const DEFAULT_LIBRARY = "libmecab.so.2";

std::mutex library_mutex;
qx_string library_name = DEFAULT_LIBRARY;

qx_status_t unavailable(const char *why) {
    char message[400];
    snprintf(message, sizeof message, "Japanese word analyser unavailable: %s", why ? why : "unknown cause");
    error_push(&ERR_STEP, message);
    return QX_STATUS_RUNTIME_ERROR;
}

#ifdef QX_HAVE_MECAB_HEADER
// The longest text handed to the analyser at once. Its time grows with the
// square of a run of one kind of character (a word of digits), and it refuses
// such a run of 128k digits as too long: a longer text is handed over in
// pieces of at most this many bytes, far more than the text the segmenter
// cuts at once.
const size_t PIECE_BYTES = 1024;

// The start of the character that holds byte `at`.
size_t character_start(const char *text, size_t at) {
    while (at > 0 && ((unsigned char)text[at] & 0xC0) == 0x80) at--;
    return at;
}

// A kind of character: where it changes, the analyser most likely starts a
// new word.
int character_kind(const char *p) {
    const unsigned char c = (unsigned char)*p;
    if (c < 0x80) return c >= '0' && c <= '9' ? 1 : (c | 0x20) >= 'a' && (c | 0x20) <= 'z' ? 2 : 3;
    const int n = utf8_char_len(p);
    if (n != 3) return 4;
    const uint32_t cp = utf8_decode(p, n);
    return cp >= 0x3040 && cp <= 0x309F ? 5 : cp >= 0x30A0 && cp <= 0x30FF ? 6 : cp >= 0x4E00 && cp <= 0x9FFF ? 7 : 8;
}

// How clean a cut between the character at `before` and the one at `at` is:
// 3 after a blank, 2 after a punctuation mark, 1 where the kind of character
// changes, else 0.
int cut_rank(const char *text, size_t before, size_t at) {
    const char *b = text + before;
    if (*b == ' ' || *b == '\t' || *b == '\n' || *b == '\r') return 3;
    static const char *const MARKS[] = {"。", "、", "！", "？", "．", "，", ".", ",", "!", "?"};
    for (const char *m : MARKS)
        if (strncmp(b, m, at - before) == 0 && strlen(m) == at - before) return 2;
    return character_kind(b) != character_kind(text + at) ? 1 : 0;
}

// The end of the piece of `text` (`length` bytes) that starts at `from`: all
// of the rest when it fits, else the cleanest cut in the second half of the
// piece (the latest of equal ones), at a character's start.
size_t piece_end(const char *text, size_t from, size_t length) {
    if (length - from <= PIECE_BYTES) return length;
    const size_t limit = character_start(text, from + PIECE_BYTES);
    size_t best = limit;
    int best_rank = 0;
    for (size_t at = limit; at > from + PIECE_BYTES / 2 && best_rank < 3;) {
        const size_t before = character_start(text, at - 1);
        const int rank = cut_rank(text, before, at);
        if (rank > best_rank) {
            best = at;
            best_rank = rank;
        }
        at = before;
    }
    return best > from ? best : length;
}
#endif

}  // namespace

struct ja_word_analyser {
    void *library = nullptr;
    void *tagger = nullptr;
    void (*destroy)(void *) = nullptr;
    const void *(*parse)(void *, const char *) = nullptr;
    qx_vector<ja_morpheme> morphemes;
    // The feature strings of a text's pieces before its last one (the
    // analyser's own last only until its next parse), and where each of those
    // words' strings starts in it.
    qx_string features;
    qx_vector<size_t> feature_at;
    qx_string piece;  // the piece being parsed
};

void ja_word_analyser_set_library(const char *name) {
    std::lock_guard<std::mutex> lock(library_mutex);
    library_name = name ? name : DEFAULT_LIBRARY;
}

void ja_word_analyser_close(ja_word_analyser *a) {
    if (!a) return;
    if (a->tagger && a->destroy) a->destroy(a->tagger);
#ifdef QX_HAVE_MECAB_HEADER
    if (a->library) dlclose(a->library);
#endif
    a->~ja_word_analyser();
    mem_free(a);
}

qx_status_t ja_word_analyser_open(ja_word_analyser **out) {
    *out = nullptr;
#ifndef QX_HAVE_MECAB_HEADER
    return unavailable("this build has no analyser support");
#else
    qx_string name;
    {
        std::lock_guard<std::mutex> lock(library_mutex);
        name = library_name;
    }
    void *memory = mem_alloc(sizeof(ja_word_analyser));
    if (!memory) {
        error_push(&ERR_OUT_OF_MEMORY);
        return QX_STATUS_OUT_OF_MEMORY;
    }
    auto *a = new (memory) ja_word_analyser;
    a->library = dlopen(name.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!a->library) {
        const char *why = dlerror();
        a->~ja_word_analyser();
        mem_free(a);
        return unavailable(why);
    }
    auto make = (mecab_t * (*)(const char *)) dlsym(a->library, "mecab_new2");
    a->destroy = (void (*)(void *))dlsym(a->library, "mecab_destroy");
    a->parse = (const void *(*)(void *, const char *))dlsym(a->library, "mecab_sparse_tonode");
    if (!make || !a->destroy || !a->parse) {
        ja_word_analyser_close(a);
        return unavailable("the library lacks the parser entry points");
    }
    a->tagger = make("");
    if (!a->tagger) {
        ja_word_analyser_close(a);
        return unavailable("no dictionary could be opened");
    }
    *out = a;
    return QX_STATUS_SUCCESS;
#endif
}

qx_status_t ja_word_analyser_parse(ja_word_analyser *a, const char *text, const ja_morpheme **morphemes,
                                   int32_t *count) {
    *morphemes = nullptr;
    *count = 0;
#ifndef QX_HAVE_MECAB_HEADER
    (void)a;
    (void)text;
    return unavailable("this build has no analyser support");
#else
    a->morphemes.clear();
    a->features.clear();
    a->feature_at.clear();
    // The text goes to the analyser in pieces; the words of all of them, in
    // the text's order, with the begin marker of the first piece and the end
    // marker of the last.
    const size_t text_length = strlen(text);
    for (size_t from = 0, end = 0; from < text_length || a->morphemes.empty(); from = end) {
        end = piece_end(text, from, text_length);
        const bool last = end == text_length;
        a->piece.assign(text + from, end - from);
        const auto *node = (const mecab_node_t *)a->parse(a->tagger, a->piece.c_str());
        if (!node) return unavailable("the text could not be parsed");
        // Words follow each other in the text; rlength - length is the white
        // space the analyser skipped before a word.
        size_t at = from;
        const char *copied = nullptr;  // the feature string copied last
        for (; node; node = node->next) {
            if ((node->stat == MECAB_BOS_NODE && from > 0) || (node->stat == MECAB_EOS_NODE && !last)) continue;
            ja_morpheme m = {};
            m.status = node->stat;
            m.char_type = (int32_t)node->char_type;
            m.length = (int32_t)node->length;
            m.offset = -1;
            if (node->stat == MECAB_NOR_NODE || node->stat == MECAB_UNK_NODE) {
                at += node->rlength > node->length ? (size_t)(node->rlength - node->length) : 0;
                if (at + m.length > end) return unavailable("the analyser returned words outside the text");
                m.offset = (int32_t)at;
                at += m.length;
            }
            // The last piece's words keep the analyser's own feature strings
            // (no copy per word, which for a long text was a heap block per
            // word); an earlier piece's are copied, once for a run of words
            // that share one.
            const char *feature = node->feature ? node->feature : "";
            if (last) {
                m.features = feature;
            } else {
                if (feature != copied) {
                    a->feature_at.push_back(a->features.size());
                    a->features.append(feature, strlen(feature) + 1);
                    copied = feature;
                } else {
                    a->feature_at.push_back(a->feature_at.back());
                }
            }
            a->morphemes.push_back(m);
        }
    }
    for (size_t i = 0; i < a->feature_at.size(); i++) a->morphemes[i].features = a->features.data() + a->feature_at[i];
    *morphemes = a->morphemes.data();
    *count = (int32_t)a->morphemes.size();
    return QX_STATUS_SUCCESS;
#endif
}

