// Unit symbol trie: one child slot per alphabet character.
#include "textnorm/unit_trie.h"

#include <string.h>

#include <string>
#include <vector>

#include "base/errors.h"
#include "base/memory.h"
#include "textnorm/chars.h"
#include "textnorm/token.h"

namespace {

unit_trie_node *node_new(int32_t size) {
    auto *n = (unit_trie_node *)mem_calloc(1, sizeof(unit_trie_node));
    if (!n) return nullptr;
    n->children = (unit_trie_node **)mem_calloc((size_t)(size > 0 ? size : 1), sizeof(unit_trie_node *));
    if (!n->children) {
        mem_free(n);
        return nullptr;
    }
    n->child_count = size;
    n->unit_index = -1;
    return n;
}

// Position of the upper case of the character at p; -1 when not in the alphabet.
qx_status_t char_slot(const unit_symbol_trie *trie, const char *p, int *len, int32_t *slot) {
    *slot = -1;
    *len = utf8_char_len(p);
    if (*len == 0) {
        error_push(&ERR_INVARIANT);
        error_push_step(STEP_INVALID_CHARACTER);
        return QX_STATUS_INVALID_ARGUMENT;
    }
    char ch[5] = {0};
    memcpy(ch, p, (size_t)*len);
    qx_status_t st = utf8_upper_in_place(ch);
    if (st != QX_STATUS_SUCCESS) {
        error_push_step(STEP_UPPER_CASE);
        error_push_step(STEP_UPPER_CASED_COPY);
        return st;
    }
    const int n = (int)strlen(ch);
    for (int32_t i = 0; i < trie->alphabet_size; i++)
        if ((int)strlen(trie->alphabet[i]) == n && memcmp(trie->alphabet[i], ch, (size_t)n) == 0) {
            *slot = i;
            break;
        }
    return QX_STATUS_SUCCESS;
}

std::vector<std::string> symbol_list(uint32_t lang) {
    std::vector<std::string> base = {"°",   "º",   "°C",  "ºC",  "°F",  "ºF",  "M",    "M2",   "M²",  "M3",  "M³",
                                     "CM",  "CM2", "CM²", "CM3", "CM³", "MM",  "MM2",  "MM²",  "MM3", "MM³", "KM",
                                     "KM2", "KM²", "KM3", "KM³", "DM",  "DM2", "DM²",  "DM3",  "DM³", "FT",  "FT2",
                                     "FT²", "FT3", "FT³", "YD",  "YD2", "YD²", "YD3",  "YD³",  "MI",  "MI2", "MI²",
                                     "MI3", "MI³", "G",   "KG",  "MG",  "OZ",  "LB",   "LBS",  "L",   "ML",  "GAL",
                                     "QT",  "PT",  "S",   "MIN", "H",   "KB",  "MB",   "GB",   "TB",  "PB",  "EB",
                                     "ZB",  "YB",  "KBPS", "MBPS", "HZ", "MHZ", "GHZ", "THZ", "KW", "MW", "GW",
                                     "TW",  "PW",  "KWH", "MWH", "GWH", "TWH", "PWH", "PA", "KPA", "V",  "KV",
                                     "RPM", "KCAL", "DB", "RAD"};
    auto insert_after = [&](const char *after, std::vector<std::string> items) {
        for (size_t i = 0; i < base.size(); i++)
            if (base[i] == after) {
                base.insert(base.begin() + (long)i + 1, items.begin(), items.end());
                return;
            }
    };
    auto erase = [&](const char *s) {
        for (size_t i = 0; i < base.size(); i++)
            if (base[i] == s) {
                base.erase(base.begin() + (long)i);
                return;
            }
    };
    switch (lang) {
    case LANG_EN:
    case LANG_JA:
        for (const char *s : {"MPH", "BPS", "PPM", "MA", "MMHG", "NM"}) base.push_back(s);
        if (lang == LANG_JA) base.push_back("CC");
        break;
    case LANG_DE: base.back() = "EL"; break;
    case LANG_PT:
        erase("º"), erase("ºC"), erase("ºF");
        insert_after("S", {"SEG"});
        for (size_t i = 0; i < base.size(); i++)
            if (base[i] == "KW") {
                base.insert(base.begin() + (long)i, "W");
                break;
            }
        base.push_back("mAh");
        break;
    case LANG_FR:
        insert_after("YB", {"KO", "MO", "GO", "TO", "PO", "EO", "ZO", "YO"});
        insert_after("MBPS", {"KOPS", "MOPS"});
        break;
    case LANG_ES: insert_after("ML", {"DL"}); break;
    default: break;
    }
    return base;
}

struct symbol_tables {
    std::vector<std::string> lists[LANG_COUNT];
    std::vector<const char *> ptrs[LANG_COUNT];
    symbol_tables() {
        for (uint32_t l = 0; l < LANG_COUNT; l++) {
            lists[l] = symbol_list(l);
            for (auto &s : lists[l]) ptrs[l].push_back(s.c_str());
        }
    }
};

}  // namespace

extern "C" {

int32_t language_unit_symbols(uint32_t lang, const char *const **out) {
    static const symbol_tables t;
    if (lang >= LANG_COUNT) lang = LANG_EN;
    *out = t.ptrs[lang].data();
    return (int32_t)t.ptrs[lang].size();
}

qx_status_t unit_symbol_trie_insert(unit_symbol_trie *trie, const char *symbol, int32_t unit_index) {
    unit_trie_node *node = trie->root;
    for (const char *p = symbol; *p;) {
        int len = 0;
        int32_t slot = -1;
        qx_status_t st = char_slot(trie, p, &len, &slot);
        if (st != QX_STATUS_SUCCESS) return st;
        if (slot < 0) {
            error_push_step(STEP_UNIT_TRIE_ALPHABET);
            return QX_STATUS_INVALID_ARGUMENT;
        }
        if (!node->children[slot]) {
            node->children[slot] = node_new(trie->alphabet_size);
            if (!node->children[slot]) {
                tn_out_of_memory();
                error_push_step(STEP_UNIT_TRIE_NODE);
                return QX_STATUS_OUT_OF_MEMORY;
            }
        }
        node = node->children[slot];
        p += len;
    }
    node->unit_index = unit_index;
    return QX_STATUS_SUCCESS;
}

qx_status_t unit_symbol_trie_lookup(const unit_symbol_trie *trie, const char *text, int32_t *unit_index) {
    *unit_index = -1;
    const unit_trie_node *node = trie->root;
    for (const char *p = text; *p;) {
        int len = 0;
        int32_t slot = -1;
        qx_status_t st = char_slot(trie, p, &len, &slot);
        if (st != QX_STATUS_SUCCESS) return st;
        if (slot < 0 || !node->children[slot]) return QX_STATUS_SUCCESS;
        node = node->children[slot];
        p += len;
    }
    *unit_index = node->unit_index;
    return QX_STATUS_SUCCESS;
}

void unit_symbol_trie_free(unit_trie_node *node) {
    if (!node) return;
    for (int32_t i = 0; i < node->child_count; i++) unit_symbol_trie_free(node->children[i]);
    mem_free(node->children);
    mem_free(node);
}

void unit_symbol_trie_destroy(unit_symbol_trie *trie) {
    if (!trie) return;
    unit_symbol_trie_free(trie->root);
    mem_free(trie);
}

qx_status_t unit_symbol_trie_build_n(uint32_t language, const char *const *symbols, int32_t count,
                                     unit_symbol_trie **out) {
    *out = nullptr;
    auto *trie = (unit_symbol_trie *)mem_calloc(1, sizeof(unit_symbol_trie));
    if (trie) {
        trie->language = language;
        trie->alphabet_size = language_alphabet(language, &trie->alphabet);
        trie->root = node_new(trie->alphabet_size);
    }
    if (!trie || !trie->root) {
        mem_free(trie);
        tn_out_of_memory();
        error_push_step(STEP_UNIT_TRIE_NODE);
        return QX_STATUS_OUT_OF_MEMORY;
    }
    for (int32_t i = 0; i < count; i++) {
        qx_status_t st = unit_symbol_trie_insert(trie, symbols[i], i);
        if (st != QX_STATUS_SUCCESS) {
            error_push_step(STEP_UNIT_TRIE_INSERT);
            unit_symbol_trie_destroy(trie);
            return st;
        }
    }
    *out = trie;
    return QX_STATUS_SUCCESS;
}

qx_status_t unit_symbol_trie_build(uint32_t language, const char *const *symbols, unit_symbol_trie **out) {
    return unit_symbol_trie_build_n(language, symbols, 92, out);
}

}  // extern "C"
