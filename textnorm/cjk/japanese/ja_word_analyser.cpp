// The Japanese word analyser over the MeCab library (IPA dictionary), bound
// with dlopen at first use.
#include "textnorm/cjk/japanese/ja_word_analyser.h"

#include <stdint.h>
#include <stdio.h>
#include <string.h>

#include <mutex>
#include <string>
#include <vector>

#include "base/errors.h"
#include "base/memory.h"

#if defined(__has_include)
#if __has_include(<mecab.h>)
#include <dlfcn.h>
#include <mecab.h>
#define QX_HAVE_MECAB_HEADER 1
#endif
#endif

namespace {

const char *const DEFAULT_LIBRARY = "libmecab.so.2";

// The walk of a parse's words reads the analyser's memory this far ahead,
// for texts of at least READ_AHEAD_FROM bytes.
const uintptr_t READ_AHEAD_BYTES = 16384;
const size_t READ_AHEAD_FROM = 2048;

std::mutex library_mutex;
std::string library_name = DEFAULT_LIBRARY;

qx_status_t unavailable(const char *why) {
    char message[400];
    snprintf(message, sizeof message, "Japanese word analyser unavailable: %s", why ? why : "unknown cause");
    error_push(&ERR_STEP, message);
    return QX_STATUS_RUNTIME_ERROR;
}

}  // namespace

struct ja_word_analyser {
    void *library = nullptr;
    void *tagger = nullptr;
    void (*destroy)(void *) = nullptr;
    const void *(*parse)(void *, const char *) = nullptr;
    std::vector<ja_morpheme> morphemes;
};

extern "C" {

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
    delete a;
}

qx_status_t ja_word_analyser_open(ja_word_analyser **out) {
    *out = nullptr;
#ifndef QX_HAVE_MECAB_HEADER
    return unavailable("this build has no analyser support");
#else
    std::string name;
    {
        std::lock_guard<std::mutex> lock(library_mutex);
        name = library_name;
    }
    auto *a = new (std::nothrow) ja_word_analyser;
    if (!a) {
        error_push(&ERR_OUT_OF_MEMORY);
        return QX_STATUS_OUT_OF_MEMORY;
    }
    a->library = dlopen(name.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!a->library) {
        const char *why = dlerror();
        delete a;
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
    const auto *node = (const mecab_node_t *)a->parse(a->tagger, text);
    if (!node) return unavailable("the text could not be parsed");
    a->morphemes.clear();
    // Words follow each other in the text; rlength - length is the white
    // space the analyser skipped before a word.
    const size_t text_length = strlen(text);
    size_t at = 0;
    // The words of the best path lie in the analyser's memory in the order
    // of the text, a few hundred bytes apart among the words it weighed and
    // dropped. Read one after another, each word of a long text is a cache
    // and TLB miss that the next cannot start before (the walk took several
    // times longer per word at 64k bytes than at 16k); asking for the memory
    // ahead of the word read makes the misses overlap. A short text's words
    // are still in the cache from the parse.
    const bool read_ahead = text_length >= READ_AHEAD_FROM;
    uintptr_t ahead = (uintptr_t)node;
    for (; node; node = node->next) {
        if (read_ahead) {
            const uintptr_t here = (uintptr_t)node;
            if (ahead < here || ahead - here > READ_AHEAD_BYTES) ahead = here;
            for (; ahead - here < READ_AHEAD_BYTES; ahead += 64) __builtin_prefetch((const void *)ahead);
        }
        ja_morpheme m = {};
        m.status = node->stat;
        m.char_type = (int32_t)node->char_type;
        m.length = (int32_t)node->length;
        m.offset = -1;
        if (node->stat == MECAB_NOR_NODE || node->stat == MECAB_UNK_NODE) {
            at += node->rlength > node->length ? (size_t)(node->rlength - node->length) : 0;
            if (at + m.length > text_length) return unavailable("the analyser returned words outside the text");
            m.offset = (int32_t)at;
            at += m.length;
        }
        // The analyser's own feature string, which lasts until its next
        // parse: no copy of it per word, which for a long text was a heap
        // block per word and more memory walked than the words themselves.
        m.features = node->feature ? node->feature : "";
        a->morphemes.push_back(m);
    }
    *morphemes = a->morphemes.data();
    *count = (int32_t)a->morphemes.size();
    return QX_STATUS_SUCCESS;
#endif
}

}  // extern "C"
