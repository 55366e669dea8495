// Feeding and undo: words fed into the history (a segmenter that cuts text
// across words gets them as they come), written to the fed log first; a
// failed call or step cut back from the log and the pipeline made again from
// the newest checkpoint it leaves; the flush at the end of an utterance.
#include <string.h>

#include "base/errors.h"
#include "base/memory.h"
#include "textnorm/checkpoint.h"
#include "textnorm/pipeline/units.h"
#include "textnorm/rule_support.h"

namespace {

// Appends the tokens of fed text to the history, then commits and renders
// what is complete into *output.
qx_status_t append_and_render(text_normalizer *tn, token_list *one, token_list **output) {
    // A blank fed before any word: the utterance's output may start with it.
    const bool first_tokens = tn->history->count == 0 && tn->words_fed == 0;
    qx_status_t st = text_normalizer_append(tn, one, output);
    if (st != QX_STATUS_SUCCESS) {
        error_push_step(STEP_NORMALIZER_APPEND);
        error_push_step(STEP_FEED_WORD_COMMIT);
        error_push_step(STEP_NORMALIZER_FEED_WORD);
        return st;
    }
    if (tn->at_utterance_start && first_tokens && tn->history->head && tn->history->head->join_state == JOIN_SPACE)
        tn->leading_space_seen = 1;
    return commit_and_render(tn, output);
}

// Appends one token of `text` (taking the fed word at `position`).
qx_status_t append_text(text_normalizer *tn, const char *text, size_t length, int32_t position,
                               token_list **output) {
    token_list *one = nullptr;
    norm_token *t = nullptr;
    qx_status_t st = token_list_new(&one);
    if (st == QX_STATUS_SUCCESS) st = token_new_in(0, (int32_t)length - 1, text, (int32_t)length, 0, 0, 0, &t);
    if (st != QX_STATUS_SUCCESS) {
        token_list_free(one);
        error_push_step(STEP_NORMALIZER_APPEND);
        error_push_step(STEP_FEED_WORD_COMMIT);
        error_push_step(STEP_NORMALIZER_FEED_WORD);
        return st;
    }
    t->word_position = position;
    token_list_push(one, t);
    return append_and_render(tn, one, output);
}

// The word being fed is complete: what waited for it is decided first (the
// trials read it as it stands, now that no later piece can change it), then
// it goes into the history. Every change of the history is committed at
// once, so the history is as the last commit left it
// (text_normalizer_commit_held).
__attribute__((always_inline)) inline qx_status_t end_word(text_normalizer *tn, token_list **output) {
    if (tn->word_length == 0) return QX_STATUS_SUCCESS;
    const qx_status_t st = tn->mode ? commit_held_and_render(tn, output) : commit_and_render(tn, output);
    if (st != QX_STATUS_SUCCESS) return st;
    const size_t length = tn->word_length;
    tn->word_length = 0;
    return append_text(tn, tn->word_text, length, tn->word_position, output);
}

// Feeds one word; `counted`: it is a fed word and takes the next position.
qx_status_t feed_one(text_normalizer *tn, const char *word, bool counted, token_list **output) {
    const int32_t position = counted ? tn->words_fed++ : -1;
    if (!word || !word[0]) return QX_STATUS_SUCCESS;
    const segmenter_ops *sg = tn->segmenter->ops;
    if (sg->feed_word) {
        // A segmenter that cuts text across words (Japanese) gets the word's
        // text; its tokens, when it has cut some, are what is appended.
        token_list *one = nullptr;
        const qx_status_t st = tn_catch_out_of_memory([&] {
            return sg->feed_word(tn->segmenter->state, word, position, word_spacing(tn), tn->mode == 0, &one);
        });
        if (st != QX_STATUS_SUCCESS) {
            error_push_step(STEP_FEED_WORD_COMMIT);
            error_push_step(STEP_NORMALIZER_FEED_WORD);
            return st;
        }
        return one ? append_and_render(tn, one, output) : QX_STATUS_SUCCESS;
    }
    const size_t length = strlen(word);
    if (counted) {
        // The word joins the word being fed until a blank ends it. Nothing is
        // decided on it before then (end_word): a later piece may still
        // change how it reads, and so how what is held before it reads. The
        // log marks a piece that continues a word, so that the held
        // stretches count the words of the text (held.cpp).
        if ((tn->word_length > 0 && !fed_log_join(&tn->log, position)) ||
            !text_append(&tn->word_text, &tn->word_length, &tn->word_room, word, length)) {
            tn_out_of_memory();
            error_push_step(STEP_FEED_WORD_COMMIT);
            error_push_step(STEP_NORMALIZER_FEED_WORD);
            return QX_STATUS_OUT_OF_MEMORY;
        }
        tn->word_position = position;
        return QX_STATUS_SUCCESS;
    }
    qx_status_t st = end_word(tn, output);
    return st == QX_STATUS_SUCCESS ? append_text(tn, word, length, position, output) : st;
}

// Drops the checkpoints saved after the first `records` records of the log.
void drop_checkpoints_after(text_normalizer *tn, size_t records) {
    while (tn->checkpoint_count > 0 && tn->checkpoints[tn->checkpoint_count - 1]->record > records)
        checkpoint_free(tn, tn->checkpoints[--tn->checkpoint_count]);
}

// Empties both histories and what waits to be fed, for a new utterance; what
// was fed stays in the log.
void clear_utterance(text_normalizer *tn) {
    if (tn->segmenter->ops->reset) tn->segmenter->ops->reset(tn->segmenter->state);
    token_list_clear(tn->render_history);
    token_list_clear(tn->history);
    token_list_clear(&tn->aside);
    if (tn->pending) {
        mem_free(tn->pending->text);
        tn->pending->text = nullptr;
    }
    tn->at_utterance_start = 1;
    tn->leading_space_seen = 0;
    tn->space_held = 0;
    tn->words_fed = 0;
    tn->word_length = 0;
    tn->settle_newest = -1;
    tn->settle_next = 0;
}

// Aborts back to where only the first `records` records of the log had been
// fed (`words_fed` counted words): the log is cut there and the pipeline is
// to be made again from it (finish_abort).
void abort_to(text_normalizer *tn, size_t records, int32_t words_fed) {
    fed_log_truncate(&tn->log, records);
    drop_checkpoints_after(tn, records);
    if (tn->step_record > records) tn->step_record = records;
    tn->words_fed = words_fed;
    tn->aborted = 1;
}

// Before an aborted pipeline is next used: it is made again from the newest
// checkpoint (or the utterance's start) by feeding the words logged after it
// again, their output (handed out before) dropped as it comes. A failure
// leaves it to be made again at the next call.
qx_status_t finish_abort(text_normalizer *tn) {
    if (!tn->aborted) return QX_STATUS_SUCCESS;
    const int32_t words_fed = tn->words_fed;
    const pipeline_checkpoint *from = tn->checkpoint_count ? tn->checkpoints[tn->checkpoint_count - 1] : nullptr;
    qx_status_t st = QX_STATUS_SUCCESS;
    if (from) st = checkpoint_restore(tn, from);
    else clear_utterance(tn);
    for (size_t i = from ? from->record : 0; i < tn->log.count && st == QX_STATUS_SUCCESS; i++) {
        token_list *out = nullptr;
        st = feed_one(tn, fed_log_text(&tn->log, i), tn->log.records[i].counted != 0, &out);
        token_list_free(out);
    }
    if (st != QX_STATUS_SUCCESS) {
        clear_utterance(tn);
        tn->words_fed = words_fed;
        return st;
    }
    tn->aborted = 0;
    return QX_STATUS_SUCCESS;
}

// Saves the pipeline when enough words were fed since the last checkpoint;
// the older of two goes, unless it is the newest from before the step being
// fed (text_normalizer_prepare_words) and the newer one was saved in the
// step: the step's own then goes, so an aborted step is fed again from before
// it and no further back.
qx_status_t checkpoint_if_due(text_normalizer *tn) {
    const pipeline_checkpoint *last = tn->checkpoint_count ? tn->checkpoints[tn->checkpoint_count - 1] : nullptr;
    const int32_t since = tn->words_fed - (last ? last->words_fed : 0);
    if (since < TN_CHECKPOINT_WORDS || (last && since < last->tokens / 4)) return QX_STATUS_SUCCESS;
    pipeline_checkpoint *c = nullptr;
    const qx_status_t st = checkpoint_save(tn, tn->log.count, &c);
    if (st != QX_STATUS_SUCCESS) return st;
    if (tn->checkpoint_count == 2 && tn->checkpoints[0]->record <= tn->step_record &&
        tn->checkpoints[1]->record > tn->step_record) {
        checkpoint_free(tn, tn->checkpoints[1]);
        tn->checkpoint_count = 1;
    } else if (tn->checkpoint_count == 2) {
        checkpoint_free(tn, tn->checkpoints[0]);
        tn->checkpoints[0] = tn->checkpoints[1];
        tn->checkpoint_count = 1;
    }
    tn->checkpoints[tn->checkpoint_count++] = c;
    return QX_STATUS_SUCCESS;
}

// Feeds one word as feed_one does, after writing it to the log.
qx_status_t feed_logged(text_normalizer *tn, const char *word, bool counted, token_list **output) {
    qx_status_t st = finish_abort(tn);
    if (st == QX_STATUS_SUCCESS) st = checkpoint_if_due(tn);
    if (st == QX_STATUS_SUCCESS && !fed_log_append(&tn->log, word, counted)) st = tn_out_of_memory();
    if (st != QX_STATUS_SUCCESS) {
        error_push_step(STEP_NORMALIZER_FEED_WORD);
        return st;
    }
    return feed_one(tn, word ? word : "", counted, output);
}

// Feeds one word, or a blank and a word. The call is prepared by noting where
// the log stands; a failure aborts back there, so the pipeline is as it was
// before the call; success commits with nothing to do (the words stay logged).
qx_status_t feed_call(text_normalizer *tn, bool blank, const char *word, bool counted, token_list **output) {
    const size_t records = tn->log.count;
    const int32_t words_fed = tn->words_fed;
    qx_status_t st;
    try {
        st = blank ? feed_logged(tn, " ", false, output) : QX_STATUS_SUCCESS;
        if (st == QX_STATUS_SUCCESS) st = feed_logged(tn, word, counted, output);
    } catch (const std::bad_alloc &) {  // as tn_catch_out_of_memory, written out on this hot road
        st = tn_out_of_memory();
    } catch (const std::length_error &) {
        st = tn_out_of_memory();
    }
    if (st != QX_STATUS_SUCCESS) abort_to(tn, records, words_fed);
    return st;
}

// Renders every pending token; the pipeline is then spent until it is reset.
qx_status_t flush_pending(text_normalizer *tn, token_list **output) {
    segmenter *sg = tn->segmenter;
    qx_status_t st = finish_abort(tn);
    if (st == QX_STATUS_SUCCESS) st = end_word(tn, output);
    if (st != QX_STATUS_SUCCESS) {
        error_push_step(STEP_NORMALIZER_FLUSH);
        return st;
    }
    if (tn->pending && tn->pending->text) {
        token_list *fed = nullptr;
        st = tn_catch_out_of_memory(
            [&] { return sg->ops->feed(sg->state, tn->pending->text, word_separator(), 1, 1, 0, &fed); });
        mem_free(tn->pending->text);
        tn->pending->text = nullptr;
        if (st == QX_STATUS_SUCCESS) {
            st = text_normalizer_append(tn, fed, output);
            if (st != QX_STATUS_SUCCESS) error_push_step(STEP_NORMALIZER_APPEND);
        } else {
            error_push_step(STEP_FLUSH_SEGMENTER_FEED);
        }
        if (st != QX_STATUS_SUCCESS) {
            error_push_step(STEP_FLUSH_HELD_TEXT);
            error_push_step(STEP_FLUSH_PENDING);
            error_push_step(STEP_NORMALIZER_FLUSH);
            return st;
        }
    }
    token_list *flushed = nullptr;
    st = tn_catch_out_of_memory([&] { return sg->ops->flush(sg->state, 1, 1, &flushed); });
    if (st == QX_STATUS_SUCCESS && flushed) st = text_normalizer_append(tn, flushed, output);
    if (st != QX_STATUS_SUCCESS) {
        error_push_step(STEP_FLUSH_SEGMENTER);
        error_push_step(STEP_FLUSH_HELD_TEXT);
        error_push_step(STEP_FLUSH_PENDING);
        error_push_step(STEP_NORMALIZER_FLUSH);
        return st;
    }
    // The pending tokens go out without the commit rules.
    norm_token *first = first_pending(tn->history);
    if (first || tn->aside.head) {
        st = commit_as_they_stand(tn, first, nullptr, output);
        if (st != QX_STATUS_SUCCESS) {
            error_push_step(STEP_NORMALIZER_FLUSH);
            return st;
        }
    }
    // Nothing follows the last output of an utterance: no trailing space.
    while (*output && (*output)->tail && token_is_blank((*output)->tail)) remove_token(*output, (*output)->tail);
    return QX_STATUS_SUCCESS;
}

}  // namespace

void drop_checkpoints(text_normalizer *tn) {
    while (tn->checkpoint_count > 0) checkpoint_free(tn, tn->checkpoints[--tn->checkpoint_count]);
}

qx_status_t text_normalizer_feed_word(text_normalizer *tn, const char *word, token_list **output) {
    return feed_call(tn, false, word, !word || strcmp(word, " ") != 0, output);
}

qx_status_t text_normalizer_feed_piece(text_normalizer *tn, const char *piece, token_list **output) {
    if (!piece) piece = "";
    const bool blank = piece[0] == ' ';
    return feed_call(tn, blank, blank ? piece + 1 : piece, true, output);
}

qx_status_t text_normalizer_flush(text_normalizer *tn, token_list **output) {
    // A failed flush is aborted: the pipeline is made again from its log, as
    // it was before the flush, which may then be tried again.
    const qx_status_t st = tn_catch_out_of_memory([&] { return flush_pending(tn, output); });
    if (st != QX_STATUS_SUCCESS) abort_to(tn, tn->log.count, tn->words_fed);
    return st;
}

void text_normalizer_reset(text_normalizer *tn) {
    clear_utterance(tn);
    fed_log_truncate(&tn->log, 0);
    drop_checkpoints(tn);
    tn->step_record = 0;
    tn->aborted = 0;
}

int32_t text_normalizer_words_fed(const text_normalizer *tn) { return tn->words_fed; }

int32_t text_normalizer_prepare_words(text_normalizer *tn) {
    tn->step_record = tn->log.count;
    return tn->words_fed;
}

void text_normalizer_abort_words(text_normalizer *tn, int32_t words_fed) {
    if (words_fed < 0 || words_fed > tn->words_fed) return;
    // The log is kept up to the end of the last word still held; the
    // pipeline is made again even when no word goes, as the step may have
    // changed it after its last word (a flush that went through).
    abort_to(tn, fed_log_words_end(&tn->log, words_fed), words_fed);
}

