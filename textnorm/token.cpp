// Token records, lists, splitting and span replacement.
#include "textnorm/token.h"

#include <string.h>

#include "base/containers.h"
#include "base/errors.h"
#include "base/memory.h"
#include "textnorm/item_pool.h"

namespace {

// Copies exactly n bytes of s and adds the terminator, so s need not end at n; returns NULL only
// when the allocation fails.
char *dup_range(const char *s, size_t n) {
    char *p = (char *)mem_alloc(n + 1);
    if (!p) return nullptr;
    memcpy(p, s, n);
    p[n] = '\0';
    return p;
}

// Any field added to norm_token has to keep the record at exactly 128 bytes, or the build stops
// here.
static_assert(sizeof(norm_token) == 128, "a token is two cache lines");

// Tokens come from the item pool: the tokens of a long word lie together.
norm_token *token_alloc() {
    // Every field, links and text pointers included, starts zeroed. table_index and word_position
    // start at -1 instead, and clones and copies carry those values on.
    auto *t = (norm_token *)tn_item_alloc(TN_ITEM_TOKEN);
    if (t) {
        memset(t, 0, sizeof *t);
        t->table_index = -1;
        t->word_position = -1;
    }
    return t;
}

// The holder count of a shared text, right before its bytes, and the pool
// kind it came from (-1: the heap).
struct shared_text_header {
    uint32_t holders;
    int32_t kind;
};
static_assert(sizeof(shared_text_header) == 8, "the bytes of a shared text stay 8-byte aligned");

// Sets the working text of a token that has none to a copy of n bytes of `s`
// (in the token when short); false when out of memory.
bool set_text_copy(norm_token *t, const char *s, size_t n) {
    // A text shorter than TN_INLINE_TEXT bytes lives in text_inline. free_text tells such a text
    // by its pointer and frees nothing for it, so a short copy never allocates and cannot fail.
    if (n < TN_INLINE_TEXT) {
        memcpy(t->text_inline, s, n);
        t->text_inline[n] = '\0';
        t->text = t->text_inline;
        return true;
    }
    t->text = dup_range(s, n);
    return t->text != nullptr;
}

// Only a heap text is freed. Either way text ends NULL, so a later set_text_copy or token_set_text
// starts from an empty token.
void free_text(norm_token *t) {
    if (t->text != t->text_inline) mem_free(t->text);
    t->text = nullptr;
}

// Valid only for texts made by shared_text_alloc, whose header sits in the 8 bytes before the
// first character; a plain mem_alloc text has no header there.
shared_text_header *header_of(char *text) { return (shared_text_header *)(void *)(text - sizeof(shared_text_header)); }

// A shared copy of a plain text, which is freed either way.
char *shared_from_plain(char *plain) {
    // NULL comes back both for a NULL input and for a failed copy. A caller tells the two apart by
    // testing the plain text it passed, as token_new_piece does.
    char *shared = plain ? tn_text_new(plain, strlen(plain)) : nullptr;
    mem_free(plain);
    return shared;
}

// Checks that `last` is reachable from `first` by next links (first may be last).
bool span_is_ordered(const norm_token *first, const norm_token *last) {
    // Walks forward from first to the end of the list, so a last that comes before first, or lies
    // in another list, gives false. A NULL first also gives false.
    for (const norm_token *t = first; t; t = t->next)
        if (t == last) return true;
    return false;
}

}  // namespace

// Returns the status so callers can write return tn_out_of_memory(); after a failed allocation.
qx_status_t tn_out_of_memory(void) {
    error_push(&ERR_OUT_OF_MEMORY);
    return QX_STATUS_OUT_OF_MEMORY;
}

// A shared text of n bytes (and the terminator) to fill, held once.
static char *shared_text_alloc(size_t n) {
    // Most texts of a long word's pieces are a few bytes: those come from the
    // item pool, next to the tokens.
    const size_t bytes = sizeof(shared_text_header) + n + 1;
    // The pool is chosen by the whole block: header, text and terminator. For example, a 5-byte
    // text needs 8 + 5 + 1 = 14 bytes and goes to the TN_ITEM_TEXT_16 pool when that pool's items
    // hold 14 bytes. Anything past TN_ITEM_TEXT_32 goes to the heap, with kind -1.
    const int kind = bytes <= tn_item_size(TN_ITEM_TEXT_16)   ? TN_ITEM_TEXT_16
                     : bytes <= tn_item_size(TN_ITEM_TEXT_32) ? TN_ITEM_TEXT_32
                                                              : -1;
    auto *h = (shared_text_header *)(kind >= 0 ? tn_item_alloc(kind) : mem_alloc(bytes));
    if (!h) return nullptr;
    // The kind is stored in the header so that tn_text_release returns the block to the pool or
    // the heap it came from.
    h->holders = 1;
    h->kind = kind;
    char *out = (char *)(h + 1);
    out[n] = '\0';
    return out;
}

// Gives a new block held once, whatever holders the source bytes have. The caller's n bytes need
// not be terminated.
char *tn_text_new(const char *text, size_t n) {
    char *out = shared_text_alloc(n);
    if (out) memcpy(out, text, n);
    return out;
}

// Adds a holder to the same bytes without copying them. Each share must be matched by one
// tn_text_release.
char *tn_text_share(char *text) {
    if (text) header_of(text)->holders++;
    return text;
}

// The block is freed only when its last holder lets go. Before that, other holders still read the
// same bytes, so nobody may write through a shared pointer.
void tn_text_release(char *text) {
    if (!text) return;
    shared_text_header *h = header_of(text);
    if (--h->holders > 0) return;
    if (h->kind >= 0) tn_item_free(h);
    else mem_free(h);
}

// Copy-on-write: a text with other holders is replaced by a private copy and one hold on the old
// text is dropped. A NULL text, or one held only here, is left as it is.
qx_status_t tn_text_make_own(char **text) {
    if (!*text || header_of(*text)->holders == 1) return QX_STATUS_SUCCESS;
    char *own = tn_text_new(*text, strlen(*text));
    if (!own) return tn_out_of_memory();
    tn_text_release(*text);
    *text = own;
    return QX_STATUS_SUCCESS;
}

// Custom pronunciation: text[start] is "{", then the written word, "|", the
// pronunciation up to text[end], and "}" at end + 1.
static qx_status_t token_new_custom(int32_t start, int32_t end, const char *text, int32_t len, int space_after,
                                    norm_token **out) {
    // Keeps the scan inside the text. For example, "{ab|cd}" has len 7, and with start 0 and end 5
    // the limit is 6. The scan finds open 0, bar 3 and close 6, giving the word "ab" and the
    // pronunciation "cd".
    const int32_t limit = end + 1 < len ? end + 1 : len - 1;
    int32_t open = -1, bar = -1, close = -1;
    // Records only the first brace, bar and closing brace in the span, so a second bar belongs to
    // the pronunciation.
    for (int32_t i = start; i <= limit && i >= 0; i++) {
        if (open < 0 && text[i] == '{') open = i;
        if (bar < 0 && text[i] == '|') bar = i;
        if (close < 0 && text[i] == '}') close = i;
    }
    // The brace must open the span and the bar must follow it: otherwise the
    // written word would have a negative length.
    if (open != start || bar <= open || close < 0 || close <= bar + 1 || end + 1 > len - 1 + 1) {
        // Both format tests push the same error, each with its own step, so a caller can tell
        // which test failed.
        error_push(&ERR_TN_PRONUNCIATION);
        error_push_step(STEP_CUSTOM_PRONUNCIATION_FORMAT);
        return QX_STATUS_INVALID_ARGUMENT;
    }
    const char *pron = text + bar + 1;
    // The pronunciation runs from the byte after the bar through end; blanks at either edge are
    // refused.
    const int32_t pron_len = end - bar;
    if (pron_len <= 0 || pron[0] == ' ' || pron[pron_len - 1] == ' ') {
        error_push(&ERR_TN_PRONUNCIATION);
        error_push_step(STEP_CUSTOM_PRONUNCIATION_SPACES);
        return QX_STATUS_INVALID_ARGUMENT;
    }
    norm_token *t = token_alloc();
    if (!t) {
        tn_out_of_memory();
        error_push_step(STEP_COPY_TOKEN_TEXT);
        return QX_STATUS_OUT_OF_MEMORY;
    }
    const size_t word_len = (size_t)(bar - (start + 1));
    // Each allocation is tried only when the one before it succeeded, so the single test on the
    // pronunciation covers every step. token_free then gives back whatever was made.
    const bool copied = set_text_copy(t, text + start + 1, word_len);
    // The source and original texts are two separate shared copies, each held once, not two holds
    // on one text.
    t->source_text = copied ? tn_text_new(text + start + 1, word_len) : nullptr;
    t->original_text = t->source_text ? tn_text_new(text + start + 1, word_len) : nullptr;
    t->pronunciation = t->original_text ? dup_range(pron, (size_t)pron_len) : nullptr;
    if (!t->pronunciation) {
        token_free(t);
        return tn_out_of_memory();
    }
    t->join_state = JOIN_CUSTOM;
    t->space_after = space_after ? 1 : 0;
    *out = t;
    return QX_STATUS_SUCCESS;
}

// Measures the text with strlen, so it must be terminated; token_new_in lets a caller pass a known
// length.
qx_status_t token_new(int32_t start, int32_t end, const char *text, int punctuation, int custom, int space_after,
                      norm_token **out) {
    return token_new_in(start, end, text, (int32_t)strlen(text), punctuation, custom, space_after, out);
}

qx_status_t token_new_in(int32_t start, int32_t end, const char *text, int32_t len, int punctuation, int custom,
                         int space_after, norm_token **out) {
    *out = nullptr;
    // end may be start - 1, which makes an empty token: for example, start 3 and end 2 give n = 0.
    // end must stay below len.
    if (start < 0 || end >= len || end < start - 1) {
        error_push(&ERR_INVARIANT);
        return QX_STATUS_INVALID_ARGUMENT;
    }
    // Custom markup is read only for non-punctuation. A punctuation span with custom set becomes
    // an ordinary attached token.
    if (custom && !punctuation) return token_new_custom(start, end, text, len, space_after, out);
    norm_token *t = token_alloc();
    const size_t n = (size_t)(end - start + 1);
    if (!t || !set_text_copy(t, text + start, n)) {
        // No field but text has been set yet, so the bare item is returned instead of calling
        // token_free.
        tn_item_free(t);
        tn_out_of_memory();
        error_push_step(STEP_COPY_TOKEN_TEXT);
        return QX_STATUS_OUT_OF_MEMORY;
    }
    t->source_text = tn_text_new(text + start, n);
    t->original_text = t->source_text ? tn_text_new(text + start, n) : nullptr;
    if (!t->original_text) {
        token_free(t);
        return tn_out_of_memory();
    }
    t->join_state = punctuation ? JOIN_ATTACHED : JOIN_PLAIN;
    t->space_after = space_after ? 1 : 0;
    *out = t;
    return QX_STATUS_SUCCESS;
}

// A new token that takes over `text` and one hold on the shared `source_text`
// (NULL allowed); both are given up when it cannot be made.
static qx_status_t token_new_shared(char *text, char *source_text, int punctuation, int space_after,
                                    int32_t pieces_after, int32_t piece_index, norm_token **out) {
    *out = nullptr;
    norm_token *t = token_alloc();
    char *orig = t && text ? tn_text_new(text, strlen(text)) : nullptr;
    if (!t || !orig) {
        tn_item_free(t);
        mem_free(text);
        tn_text_release(source_text);
        return tn_out_of_memory();
    }
    // token_set_text moves a short text inline and frees its buffer, so the token keeps no second
    // copy of it.
    token_set_text(t, text);
    t->source_text = source_text;
    t->original_text = orig;
    t->join_state = punctuation ? JOIN_ATTACHED : JOIN_PLAIN;
    t->space_after = space_after ? 1 : 0;
    t->pieces_after = pieces_after;
    t->piece_index = piece_index;
    *out = t;
    return QX_STATUS_SUCCESS;
}

qx_status_t token_new_piece(char *text, char *source_text, int punctuation, int space_after, int32_t pieces_after,
                            int32_t piece_index, norm_token **out) {
    *out = nullptr;
    // The plain source is freed whether or not the shared copy is made. Only a non-NULL source
    // that could not be copied counts as a failure.
    char *shared = shared_from_plain(source_text);
    if (source_text && !shared) {
        mem_free(text);
        return tn_out_of_memory();
    }
    return token_new_shared(text, shared, punctuation, space_after, pieces_after, piece_index, out);
}

qx_status_t token_new_piece_of(const norm_token *of, char *text, int punctuation, int space_after,
                               int32_t pieces_after, int32_t piece_index, norm_token **out) {
    *out = nullptr;
    // A word without a source text is its own source.
    char *source = of->source_text ? tn_text_share(of->source_text) : tn_text_new(of->text, strlen(of->text));
    if (!source) {
        mem_free(text);
        return tn_out_of_memory();
    }
    qx_status_t st = token_new_shared(text, source, punctuation, space_after, pieces_after, piece_index, out);
    // A piece stands at the same word position as the word it was cut from.
    if (st == QX_STATUS_SUCCESS) (*out)->word_position = of->word_position;
    return st;
}

// A copy of `s` holding a copy of the n bytes of `text` and a copy of
// `rendered` (NULL: none). The source and original texts are shared with
// `s`, the other texts copied.
static qx_status_t clone_with_text(const norm_token *s, const char *text, size_t n, const char *rendered,
                                   norm_token **out) {
    *out = nullptr;
    // Pieces and clones share the source and original texts with s, adding a hold on each. A
    // missing one becomes an empty shared text, so a clone always has both.
    norm_token *t = token_alloc();
    if (!t) return tn_out_of_memory();
    set_text_copy(t, text, n);
    t->source_text = s->source_text ? tn_text_share(s->source_text) : tn_text_new("", 0);
    t->original_text = s->original_text ? tn_text_share(s->original_text) : tn_text_new("", 0);
    bool ok = t->text && t->source_text && t->original_text;
    // The rendered text comes from the caller, not from s; the second rendering and the
    // pronunciation are copied from s.
    if (ok && rendered) ok = (t->rendered = mem_strdup(rendered)) != nullptr;
    if (ok && s->second_rendered) ok = (t->second_rendered = mem_strdup(s->second_rendered)) != nullptr;
    if (ok && s->pronunciation) ok = (t->pronunciation = mem_strdup(s->pronunciation)) != nullptr;
    if (!ok) {
        token_free(t);
        return tn_out_of_memory();
    }
    // Only the fields listed below are carried over. The links stay NULL and every field not named
    // keeps the value token_alloc gives it.
    t->token_class = s->token_class;
    t->join_state = s->join_state;
    t->pieces_after = s->pieces_after;
    t->piece_index = s->piece_index;
    t->table_index = s->table_index;
    t->committed = s->committed;
    t->space_after = s->space_after;
    t->glue_next = s->glue_next;
    t->word_position = s->word_position;
    *out = t;
    return QX_STATUS_SUCCESS;
}

qx_status_t token_clone(const norm_token *s, norm_token **out) {
    // A token without text is cloned as an empty text.
    const char *text = s->text ? s->text : "";
    return clone_with_text(s, text, strlen(text), s->rendered, out);
}

qx_status_t token_clone_as(const norm_token *s, const char *text, const char *rendered, norm_token **out) {
    return clone_with_text(s, text, strlen(text), rendered, out);
}

// Keeps the class, source, position and space flag of s, but drops the rendered text, second
// rendering and pronunciation. It is marked JOIN_SPACE and does not glue to the next token.
qx_status_t token_clone_space(const norm_token *s, norm_token **out) {
    qx_status_t st = token_clone_as(s, " ", nullptr, out);
    if (st != QX_STATUS_SUCCESS) return st;
    norm_token *t = *out;
    mem_free(t->second_rendered);
    t->second_rendered = nullptr;
    mem_free(t->pronunciation);
    t->pronunciation = nullptr;
    t->join_state = JOIN_SPACE;
    t->glue_next = 0;
    return QX_STATUS_SUCCESS;
}

// Owned strings are freed; the shared texts lose one holder and may live on in other pieces.
void token_free(norm_token *t) {
    if (!t) return;
    mem_free(t->second_rendered);
    mem_free(t->rendered);
    mem_free(t->pronunciation);
    tn_text_release(t->original_text);
    tn_text_release(t->source_text);
    free_text(t);
    tn_item_free(t);
}

// Takes ownership of a mem-allocated text. A short one is copied inline and its buffer freed at
// once, so the caller must not use the pointer again either way.
void token_set_text(norm_token *t, char *text) {
    free_text(t);
    const size_t n = strlen(text);
    if (n < TN_INLINE_TEXT) {
        memcpy(t->text_inline, text, n + 1);
        t->text = t->text_inline;
        mem_free(text);
    } else {
        t->text = text;
    }
}

qx_status_t token_list_new(token_list **out) {
    *out = (token_list *)mem_calloc(1, sizeof(token_list));
    return *out ? QX_STATUS_SUCCESS : tn_out_of_memory();
}

// Frees every token but keeps the list record itself, ready for reuse.
void token_list_clear(token_list *list) {
    if (!list) return;
    norm_token *t = list->head;
    while (t) {
        norm_token *n = t->next;
        token_free(t);
        t = n;
    }
    list->head = list->tail = nullptr;
    list->count = 0;
}

void token_list_free(token_list *list) {
    if (!list) return;
    token_list_clear(list);
    mem_free(list);
}

// Overwrites both links of t, so t must not still be linked in another list.
void token_list_push(token_list *list, norm_token *t) {
    t->next = nullptr;
    t->prev = list->tail;
    if (list->tail) list->tail->next = t;
    else list->head = t;
    list->tail = t;
    list->count++;
}

// Only detaches t and clears its links; the caller keeps and frees it. t must belong to list, or
// head, tail and count go wrong.
void token_list_unlink(token_list *list, norm_token *t) {
    if (t->prev) t->prev->next = t->next;
    else list->head = t->next;
    if (t->next) t->next->prev = t->prev;
    else list->tail = t->prev;
    t->next = t->prev = nullptr;
    list->count--;
}

// at must already be in list; when at is the tail, t becomes the new tail.
void token_list_link_after(token_list *list, norm_token *at, norm_token *t) {
    t->prev = at;
    t->next = at->next;
    if (at->next) at->next->prev = t;
    else list->tail = t;
    at->next = t;
    list->count++;
}

// Splices the whole chain in constant time and leaves from empty. A NULL or empty from changes
// nothing.
void token_list_move_all(token_list *to, token_list *from) {
    if (!from || !from->head) return;
    if (to->tail) {
        to->tail->next = from->head;
        from->head->prev = to->tail;
    } else {
        to->head = from->head;
    }
    to->tail = from->tail;
    to->count += from->count;
    from->head = from->tail = nullptr;
    from->count = 0;
}

// Frees tokens from the head until at most keep remain, and returns how many went: count 10 with
// keep 4 drops 6. A keep of 0 or below empties the list.
int32_t token_list_trim(token_list *list, int32_t keep) {
    int32_t dropped = 0;
    while (list->count > keep && list->head) {
        norm_token *t = list->head;
        token_list_unlink(list, t);
        token_free(t);
        dropped++;
    }
    return dropped;
}

int token_is_space_or_end(const norm_token *t) { return !t || t->join_state == JOIN_SPACE; }

// Two pieces belong to one word when they hold the same source text, or both hold none, or their
// sources read alike byte for byte.
int token_same_source(const norm_token *a, const norm_token *b) {
    if (a->source_text == b->source_text) return 1;
    return a->source_text && b->source_text && strcmp(a->source_text, b->source_text) == 0;
}

// Skips JOIN_SPACE tokens only; punctuation counts as a word here.
norm_token *token_prev_word(const norm_token *t) {
    norm_token *p = t ? t->prev : nullptr;
    while (p && p->join_state == JOIN_SPACE) p = p->prev;
    return p;
}

norm_token *token_next_word(const norm_token *t) {
    norm_token *n = t ? t->next : nullptr;
    while (n && n->join_state == JOIN_SPACE) n = n->next;
    return n;
}

qx_status_t token_split_at(int32_t offset, norm_token *t, token_list *list) {
    return token_split_at_offsets(t, list, &offset, 1);
}

// The offsets must rise strictly and stay within 1 to len - 1, so no piece is empty. They are
// checked before count, so a count of 0 succeeds without looking at any offset.
static qx_status_t split_at_offsets(norm_token *t, token_list *list, const int32_t *offsets, int32_t count,
                                    bool renumber) {
    const int32_t len = (int32_t)strlen(t->text);
    for (int32_t i = 0; i < count; i++)
        if (offsets[i] < 1 || offsets[i] >= len || (i > 0 && offsets[i] <= offsets[i - 1])) {
            error_push(&ERR_INVARIANT);
            return QX_STATUS_INVALID_ARGUMENT;
        }
    if (count <= 0) return QX_STATUS_SUCCESS;
    // The pieces are made first, so a failure leaves the token as it was.
    token_list pieces = {0, nullptr, nullptr};
    // For example, "abcdef" split at {2, 4} with pieces_after 0 clones "cd" (pieces_after 1,
    // piece_index + 1) and "ef" (pieces_after 0, piece_index + 2). Each piece also copies the
    // token's rendered text.
    for (int32_t i = 0; i < count; i++) {
        const int32_t end = i + 1 < count ? offsets[i + 1] : len;
        norm_token *c = nullptr;
        qx_status_t st = clone_with_text(t, t->text + offsets[i], (size_t)(end - offsets[i]), t->rendered, &c);
        if (st != QX_STATUS_SUCCESS) {
            token_list_clear(&pieces);
            error_push_step(STEP_CLONE_TOKEN);
            return st;
        }
        c->pieces_after = t->pieces_after + count - 1 - i;
        c->piece_index = t->piece_index + 1 + i;
        token_list_push(&pieces, c);
    }
    // The token keeps the head: in place (a short one moves into the token).
    if (t->text != t->text_inline && offsets[0] < TN_INLINE_TEXT) {
        char *whole = t->text;
        set_text_copy(t, whole, (size_t)offsets[0]);
        mem_free(whole);
    } else {
        t->text[offsets[0]] = '\0';
    }
    // Earlier pieces of the word count the new ones after them; later pieces
    // count them before.
    if (renumber) {
        // Walks outward only while neighbours share the token's source, so pieces of other words
        // keep their counts.
        for (norm_token *p = t->prev; p && token_same_source(p, t); p = p->prev) p->pieces_after += count;
        for (norm_token *p = t->next; p && token_same_source(p, t); p = p->next) p->piece_index += count;
    }
    // In the example above, the kept head "ab" goes from pieces_after 0 to 2.
    t->pieces_after += count;
    // Each piece but the last is followed by a space exactly when the next
    // piece is one; the last keeps the token's own flag.
    norm_token *before = t;
    for (norm_token *c = pieces.head; c;) {
        norm_token *next = c->next;
        // before starts as the token itself, so the head's own flag is replaced. The last piece
        // keeps the flag it cloned from the token.
        before->space_after = strcmp(c->text, " ") == 0 ? 1 : 0;
        token_list_link_after(list, before, c);
        before = c;
        c = next;
    }
    return QX_STATUS_SUCCESS;
}

qx_status_t token_split_at_offsets(norm_token *t, token_list *list, const int32_t *offsets, int32_t count) {
    return split_at_offsets(t, list, offsets, count, true);
}

qx_status_t token_split_at_offsets_unnumbered(norm_token *t, token_list *list, const int32_t *offsets,
                                              int32_t count) {
    return split_at_offsets(t, list, offsets, count, false);
}

// Brings the counts of a word into line after several splits made with the unnumbered variant,
// where each split has counted only its own pieces. Repeated entries for one split token add up.
static void renumber_split_pieces(token_list *list, norm_token *const *split, const int32_t *added, int32_t n) {
    if (n <= 0) return;
    qx_unordered_map<const norm_token *, int32_t> added_by;
    for (int32_t i = 0; i < n; i++) added_by[split[i]] += added[i];
    // The list in order, with the new pieces marked: the `added` tokens
    // right after each split token.
    qx_vector<norm_token *> tokens;
    qx_vector<char> made;
    int32_t remaining = 0;
    // A token counts as new when it falls among the added tokens right after a split token. For
    // example, A +1, then B +2, gives the list A A1 B B1 B2 with A1, B1 and B2 marked.
    for (norm_token *p = list->head; p; p = p->next) {
        tokens.push_back(p);
        made.push_back(remaining > 0);
        if (remaining > 0) {
            remaining--;
        } else {
            const auto it = added_by.find(p);
            remaining = it == added_by.end() ? 0 : it->second;
        }
    }
    // Within each run of pieces of one word: every token counts the new
    // pieces of the splits before it among its earlier pieces, and those of
    // the splits after it among its later ones (its own split's pieces are
    // counted already).
    const size_t count = tokens.size();
    int32_t before = 0, pending = 0;
    // In that example the forward pass raises the piece_index of B, B1 and B2 by 1, for A1.
    for (size_t i = 0; i < count; i++) {
        if (i == 0 || !token_same_source(tokens[i - 1], tokens[i])) before = pending = 0;
        if (made[i]) {
            pending++;
        } else {
            before += pending;
            pending = 0;
        }
        tokens[i]->piece_index += before;
    }
    int32_t after = 0, group = 0;
    // The backward pass raises pieces_after of A and A1 by 2, for B1 and B2. A gains nothing for
    // A1, which its own split counted already.
    for (size_t i = count; i-- > 0;) {
        if (i + 1 == count || !token_same_source(tokens[i + 1], tokens[i])) after = group = 0;
        tokens[i]->pieces_after += after;
        if (made[i]) {
            group++;
        } else {
            after += group;
            group = 0;
        }
    }
}

// Every allocation happens in the marking loop, before any count changes. A bad_alloc therefore
// leaves the counts as they were and is returned as a status, with no error pushed here.
qx_status_t token_renumber_split_pieces(token_list *list, norm_token *const *split, const int32_t *added,
                                        int32_t n) {
    try {
        renumber_split_pieces(list, split, added, n);
    } catch (const std::bad_alloc &) {
        return QX_STATUS_OUT_OF_MEMORY;
    }
    return QX_STATUS_SUCCESS;
}

// The cut falls after the first byte, so the text needs at least two bytes for offset 1 to lie
// inside it.
qx_status_t token_split_first_byte(norm_token *t, token_list *list) {
    if (strlen(t->text) < 2) {
        error_push(&ERR_INVARIANT);
        return QX_STATUS_INVALID_ARGUMENT;
    }
    return token_split_at(1, t, list);
}

qx_status_t token_span_replace(token_list *list, const char *text, const char *source_text, norm_token *first,
                               norm_token *last, norm_token **out) {
    if (out) *out = nullptr;
    // The span is checked and the new texts allocated before anything is freed, so a failure
    // leaves the list untouched. source_text must not be NULL.
    if (!span_is_ordered(first, last)) {
        error_push(&ERR_INVARIANT);
        return QX_STATUS_INVALID_ARGUMENT;
    }
    // A source equal to the kept token's own stays shared with its pieces.
    const bool same_source = last->source_text && strcmp(last->source_text, source_text) == 0;
    char *nt = mem_strdup(text);
    char *ns = !nt || same_source ? nullptr : tn_text_new(source_text, strlen(source_text));
    if (!nt || (!same_source && !ns)) {
        mem_free(nt);
        return tn_out_of_memory();
    }
    token_set_text(last, nt);
    if (!same_source) {
        tn_text_release(last->source_text);
        last->source_text = ns;
    }
    // The tokens from first up to last are freed and last is kept.
    int32_t n = 0;
    while (first != last) {
        norm_token *next = first->next;
        token_list_unlink(list, first);
        token_free(first);
        first = next;
        n++;
    }
    // last and the pieces_after tokens after it move down by the number freed, never below 0. For
    // example, pieces 0 to 3 with first at 1 and last at 2 leave last at 1 and the old piece 3 at
    // 2.
    last->piece_index = last->piece_index - n < 0 ? 0 : last->piece_index - n;
    norm_token *p = last->next;
    for (int32_t i = 0; i < last->pieces_after && p; i++, p = p->next)
        p->piece_index = p->piece_index - n < 0 ? 0 : p->piece_index - n;
    if (out) *out = last;
    return QX_STATUS_SUCCESS;
}

qx_status_t token_span_replace_join_source(token_list *list, const char *text, norm_token *first, norm_token *last,
                                           norm_token **out) {
    if (out) *out = nullptr;
    if (!span_is_ordered(first, last)) {
        error_push(&ERR_INVARIANT);
        return QX_STATUS_INVALID_ARGUMENT;
    }
    // Every token from first through last must have a source text, since each is measured and
    // copied.
    size_t total = 0;
    for (norm_token *t = first;; t = t->next) {
        total += strlen(t->source_text);
        if (t == last) break;
    }
    // The joined source is made before any token is freed. For example, sources "12", "," and
    // "500" become "12,500", held once by last. Piece counts are left as they are.
    char *src = shared_text_alloc(total);
    char *nt = src ? mem_strdup(text) : nullptr;
    if (!nt) {
        tn_text_release(src);
        return tn_out_of_memory();
    }
    size_t at = 0;
    while (true) {
        const size_t n = strlen(first->source_text);
        memcpy(src + at, first->source_text, n);
        at += n;
        if (first == last) break;
        norm_token *next = first->next;
        token_list_unlink(list, first);
        token_free(first);
        first = next;
    }
    token_set_text(last, nt);
    tn_text_release(last->source_text);
    last->source_text = src;
    if (out) *out = last;
    return QX_STATUS_SUCCESS;
}

// Clones from first up to, but not including, end; an end of NULL copies to the list end. The
// clones share their source and original texts with the tokens copied.
qx_status_t token_list_copy_range(const norm_token *first, const norm_token *end, token_list **out) {
    *out = nullptr;
    token_list *list = nullptr;
    if (token_list_new(&list) != QX_STATUS_SUCCESS) {
        error_push_step(STEP_BUILD_TOKEN_LIST);
        return QX_STATUS_OUT_OF_MEMORY;
    }
    for (const norm_token *t = first; t && t != end; t = t->next) {
        norm_token *c = nullptr;
        qx_status_t st = token_clone(t, &c);
        if (st != QX_STATUS_SUCCESS) {
            error_push_step(STEP_CLONE_TOKEN);
            token_list_free(list);
            return st;
        }
        token_list_push(list, c);
    }
    *out = list;
    return QX_STATUS_SUCCESS;
}

// The struct copy keeps every field, even those clone_with_text does not carry over. A missing
// source or original stays NULL here, where a clone would get an empty text.
qx_status_t token_copy(const norm_token *s, norm_token **out) {
    *out = nullptr;
    norm_token *t = token_alloc();
    if (!t) return tn_out_of_memory();
    *t = *s;
    t->next = t->prev = nullptr;
    // The pointers copied from s are cleared before anything can fail, so token_free on a failed
    // copy never frees the strings of s.
    t->text = t->rendered = t->second_rendered = t->pronunciation = nullptr;
    t->source_text = s->source_text ? tn_text_share(s->source_text) : nullptr;
    t->original_text = s->original_text ? tn_text_share(s->original_text) : nullptr;
    bool ok = !s->text || set_text_copy(t, s->text, strlen(s->text));
    if (ok && s->rendered) ok = (t->rendered = mem_strdup(s->rendered)) != nullptr;
    if (ok && s->second_rendered) ok = (t->second_rendered = mem_strdup(s->second_rendered)) != nullptr;
    if (ok && s->pronunciation) ok = (t->pronunciation = mem_strdup(s->pronunciation)) != nullptr;
    if (!ok) {
        token_free(t);
        return tn_out_of_memory();
    }
    *out = t;
    return QX_STATUS_SUCCESS;
}

// The copies are built in a list of their own and appended only when all succeed, so a failure
// leaves to as it was.
qx_status_t token_list_copy_all(const token_list *from, token_list *to) {
    token_list made = {0, nullptr, nullptr};
    for (const norm_token *t = from->head; t; t = t->next) {
        norm_token *c = nullptr;
        const qx_status_t st = token_copy(t, &c);
        if (st != QX_STATUS_SUCCESS) {
            token_list_clear(&made);
            error_push_step(STEP_CLONE_TOKEN);
            return st;
        }
        token_list_push(&made, c);
    }
    token_list_move_all(to, &made);
    return QX_STATUS_SUCCESS;
}

qx_status_t token_list_append_space(token_list *list) {
    // No second blank is added after a tail that is already a single blank.
    if (list->tail && strcmp(list->tail->text, " ") == 0) return QX_STATUS_SUCCESS;
    norm_token *t = nullptr;
    qx_status_t st = token_new(0, 0, " ", 0, 0, 0, &t);
    if (st != QX_STATUS_SUCCESS) {
        error_push_step(STEP_NEW_TOKEN);
        return st;
    }
    t->join_state = JOIN_SPACE;
    token_list_push(list, t);
    return QX_STATUS_SUCCESS;
}

// A token made only of hyphens ("-", "--") is dropped unless it is CLASS_RANGE or has a blank or
// missing token on both sides. The kept callback can also keep it, and for the first token it
// reads `before` as the token before. "-5" is never a dash here.
void token_list_drop_dashes(token_list *list, bool (*kept)(const norm_token *before, const norm_token *after),
                            const norm_token *before) {
    norm_token *t = list->head;
    while (t) {
        norm_token *next = t->next;
        const char *s = t->text;
        const bool dashes = s[0] == '-' && s[strspn(s, "-")] == '\0';
        // A dash that is a word of its own (5 - 3, - 5) stays for the rules to
        // read; the hyphen between the pieces of a word (well-known) goes.
        auto blank = [](const norm_token *x) { return !x || token_is_blank(x); };
        if (dashes && t->token_class != CLASS_RANGE && !(blank(t->prev) && blank(t->next)) &&
            !(kept && kept(t->prev ? t->prev : before, t->next))) {
            token_list_unlink(list, t);
            token_free(t);
        }
        t = next;
    }
}

// Removes the braces and bars in place from every token from t on except custom ones. The text
// only gets shorter, so writing over it fits.
void tokens_strip_markup(norm_token *t) {
    for (; t; t = t->next) {
        if (t->join_state == JOIN_CUSTOM) continue;
        char *w = t->text;
        for (const char *r = t->text; *r; r++)
            if (*r != '{' && *r != '|' && *r != '}') *w++ = *r;
        *w = '\0';
    }
}

// The tests run in order, so space_class wins over CLASS_PUNCTUATION and attached_class. `marked`
// picks the class spaced as spelled: with CLASS_PUNCTUATION, punctuation is spelled rather than
// attached.
void assign_join_states(norm_token *t, uint32_t space_class, uint32_t attached_class, uint32_t marked) {
    for (; t; t = t->next) {
        const uint32_t c = t->token_class;
        if (c == space_class) t->join_state = JOIN_SPACE;
        else if (c == CLASS_PUNCTUATION) t->join_state = marked == CLASS_PUNCTUATION ? JOIN_SPELLED : JOIN_ATTACHED;
        else if (c == attached_class) t->join_state = JOIN_ATTACHED;
        else if (c == CLASS_CUSTOM) t->join_state = marked == CLASS_CUSTOM ? JOIN_SPELLED : JOIN_CUSTOM;
        else if (marked > 0 && c == marked) t->join_state = JOIN_SPELLED;
        else if (marked > 0) t->join_state = JOIN_PLAIN;
        else if (t->join_state >= JOIN_CUSTOM && t->join_state <= JOIN_SPACE) t->join_state = JOIN_PLAIN;
    }
}

