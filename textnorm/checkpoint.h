// Saved states of a normaliser's pipeline: after a failed call the pipeline is
// made again from the newest one the failure left standing, feeding only the
// words logged after it, so the cost does not grow with the utterance.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "base/include/qx_vellith.h"
#include "textnorm/pipeline.h"

// Everything the words of an utterance change in a pipeline, copied, and the
// place in the fed log it was saved at.
typedef struct pipeline_checkpoint {
    size_t record;   // the records of the fed log fed before it
    int32_t tokens;  // the tokens copied: what saving or restoring it costs
    token_list history, render_history, aside;
    char *word_text;
    size_t word_length;
    int32_t word_position, words_fed, settle_newest, settle_next;
    uint8_t at_utterance_start, leading_space_seen, space_held;
    void *segmenter_state;  // what the segmenter keeps (segmenter_ops.copy_kept), NULL when it keeps nothing
} pipeline_checkpoint;

// The pipeline as it stands, after the first `record` records of its log.
qx_status_t checkpoint_save(const text_normalizer *tn, size_t record, pipeline_checkpoint **out);
// Puts the pipeline back as it was saved; out of memory, the pipeline is left
// as it was.
qx_status_t checkpoint_restore(text_normalizer *tn, const pipeline_checkpoint *c);
void checkpoint_free(const text_normalizer *tn, pipeline_checkpoint *c);

