// Saved states of the pipeline: exact copies of its histories, the tokens set
// aside, the word being fed, what the segmenter keeps and the utterance's
// marks and counters.
#include "textnorm/checkpoint.h"

#include <string.h>

#include "base/memory.h"
#include "textnorm/tokenizer.h"

namespace {

// A copy of what the segmenter of `tn` keeps, made into a state of its own
// (NULL when the segmenter keeps nothing between feeds).
qx_status_t copy_segmenter(const text_normalizer *tn, void **out) {
    *out = nullptr;
    const segmenter_ops *ops = tn->segmenter->ops;
    if (!ops->copy_kept) return QX_STATUS_SUCCESS;
    void *state = mem_calloc(1, ops->state_size);
    if (!state) return tn_out_of_memory();
    const qx_status_t st = tn_catch_out_of_memory([&] { return ops->copy_kept(state, tn->segmenter->state); });
    if (st != QX_STATUS_SUCCESS) {
        mem_free(state);
        return st;
    }
    *out = state;
    return QX_STATUS_SUCCESS;
}

// The utterance's marks and counters, from a pipeline to a checkpoint or
// back (their fields are named alike).
template <class To, class From>
void copy_marks(To *to, const From *from) {
    to->word_position = from->word_position;
    to->words_fed = from->words_fed;
    to->settle_newest = from->settle_newest;
    to->settle_next = from->settle_next;
    to->at_utterance_start = from->at_utterance_start;
    to->leading_space_seen = from->leading_space_seen;
    to->space_held = from->space_held;
}

}  // namespace

void checkpoint_free(const text_normalizer *tn, pipeline_checkpoint *c) {
    if (!c) return;
    token_list_clear(&c->history);
    token_list_clear(&c->render_history);
    token_list_clear(&c->aside);
    mem_free(c->word_text);
    if (c->segmenter_state) {
        // A copy owns only what it keeps, which reset drops.
        tn->segmenter->ops->reset(c->segmenter_state);
        mem_free(c->segmenter_state);
    }
    mem_free(c);
}

qx_status_t checkpoint_save(const text_normalizer *tn, size_t record, pipeline_checkpoint **out) {
    *out = nullptr;
    auto *c = (pipeline_checkpoint *)mem_calloc(1, sizeof(pipeline_checkpoint));
    if (!c) return tn_out_of_memory();
    qx_status_t st = token_list_copy_all(tn->history, &c->history);
    if (st == QX_STATUS_SUCCESS) st = token_list_copy_all(tn->render_history, &c->render_history);
    if (st == QX_STATUS_SUCCESS) st = token_list_copy_all(&tn->aside, &c->aside);
    if (st == QX_STATUS_SUCCESS && tn->word_length > 0) {
        c->word_text = (char *)mem_alloc(tn->word_length);
        if (c->word_text) memcpy(c->word_text, tn->word_text, tn->word_length);
        else st = tn_out_of_memory();
    }
    if (st == QX_STATUS_SUCCESS) st = copy_segmenter(tn, &c->segmenter_state);
    if (st != QX_STATUS_SUCCESS) {
        checkpoint_free(tn, c);
        return st;
    }
    c->record = record;
    c->tokens = c->history.count + c->render_history.count + c->aside.count;
    c->word_length = c->word_text ? tn->word_length : 0;
    copy_marks(c, tn);
    *out = c;
    return QX_STATUS_SUCCESS;
}

qx_status_t checkpoint_restore(text_normalizer *tn, const pipeline_checkpoint *c) {
    // Everything that can fail comes first; the segmenter's copy, which
    // replaces what it keeps, last.
    token_list history = {0, nullptr, nullptr}, render_history = {0, nullptr, nullptr}, aside = {0, nullptr, nullptr};
    qx_status_t st = token_list_copy_all(&c->history, &history);
    if (st == QX_STATUS_SUCCESS) st = token_list_copy_all(&c->render_history, &render_history);
    if (st == QX_STATUS_SUCCESS) st = token_list_copy_all(&c->aside, &aside);
    if (st == QX_STATUS_SUCCESS && c->word_length >= tn->word_room) {
        auto *grown = (char *)mem_realloc(tn->word_text, c->word_length + 1);
        if (grown) {
            tn->word_text = grown;
            tn->word_room = c->word_length + 1;
        } else {
            st = tn_out_of_memory();
        }
    }
    const segmenter_ops *ops = tn->segmenter->ops;
    if (st == QX_STATUS_SUCCESS && ops->copy_kept)
        st = tn_catch_out_of_memory([&] { return ops->copy_kept(tn->segmenter->state, c->segmenter_state); });
    if (st != QX_STATUS_SUCCESS) {
        token_list_clear(&history);
        token_list_clear(&render_history);
        token_list_clear(&aside);
        return st;
    }
    token_list_clear(tn->history);
    token_list_clear(tn->render_history);
    token_list_clear(&tn->aside);
    token_list_move_all(tn->history, &history);
    token_list_move_all(tn->render_history, &render_history);
    token_list_move_all(&tn->aside, &aside);
    if (c->word_length > 0) memcpy(tn->word_text, c->word_text, c->word_length);
    if (tn->word_text) tn->word_text[c->word_length] = '\0';
    tn->word_length = c->word_length;
    copy_marks(tn, c);
    return QX_STATUS_SUCCESS;
}

