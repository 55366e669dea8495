// The language binding: the tokenizer, analyser and renderer of the model's
// language, and the pipeline built over them and freed.
#include <string.h>

#include "base/errors.h"
#include "base/memory.h"
#include "engine/model/language_info.h"
#include "textnorm/chars.h"
#include "textnorm/pipeline/units.h"
#include "textnorm/rule_support.h"
#include "textnorm/unit_trie.h"

namespace {

// A language known to the system whose rules this build does not carry yet.
const error_record ERR_TN_LANGUAGE_UNAVAILABLE = {
    555, "Text normalisation for language `%s` is not available in this build."};

}  // namespace

// Frees the renderer, then the analyser, then the tokenizer, the reverse of the order they are
// built in, since the renderer points at the analyser and the analyser at the tokenizer. The
// builders below leave a half-made binding that binding_build hands to this function, so each part
// is checked before it is freed.
void language_binding_destroy(language_binding *b) {
    if (!b) return;
    if (b->renderer) {
        // A renderer holder can exist without its renderer when that second allocation failed. Its
        // ops are set only after the renderer is made, so they are read only when there is one.
        if (b->renderer->renderer) b->renderer->ops->renderer_destroy(b->renderer->renderer);
        mem_free(b->renderer);
    }
    if (b->analyser) {
        // The analyser stays in its holder even when its unit trie failed to build, so it is
        // destroyed here with the rest.
        if (b->analyser->analyser) b->analyser->ops->analyser_destroy(b->analyser->analyser);
        mem_free(b->analyser);
    }
    if (b->tokenizer) {
        b->tokenizer->ops->tokenizer_destroy(b->tokenizer->state);
        mem_free(b->tokenizer);
    }
    mem_free(b);
}

// The tokenizer of the binding's language. Steps pushed on failure; the
// caller frees what was made.
static qx_status_t build_tokenizer(const language_info *info, language_binding *b) {
    // The object and its state are allocated separately; the single check below covers either
    // allocation failing.
    b->tokenizer = (tokenizer *)mem_calloc(1, sizeof(tokenizer));
    if (b->tokenizer) {
        b->tokenizer->ops = &TOKENIZER_OPS;
        b->tokenizer->state = (tokenizer_state *)mem_calloc(1, sizeof(tokenizer_state));
    }
    if (!b->tokenizer || !b->tokenizer->state) {
        tn_out_of_memory();
        // This extra step is pushed only when the object was made and its state was not, so the
        // error trail shows which of the two allocations failed.
        if (b->tokenizer) error_push_step(STEP_ALLOC_TOKENIZER_OBJECT);
        error_push_step(STEP_BUILD_TOKENIZER);
        return QX_STATUS_OUT_OF_MEMORY;
    }
    // The state keeps the `info` pointer itself rather than a copy of what it points to.
    b->tokenizer->state->language = b->language;
    b->tokenizer->state->info = info;
    return QX_STATUS_SUCCESS;
}

// The analyser with its rules in order and its unit-symbol trie. Steps pushed
// on failure; the caller frees what was made.
static qx_status_t build_analyser(const language_info *info, const language_rules *rules, language_binding *b) {
    b->analyser = (analyser_holder *)mem_calloc(1, sizeof(analyser_holder));
    if (!b->analyser) {
        tn_out_of_memory();
        error_push_step(STEP_BUILD_ANALYSER);
        return QX_STATUS_OUT_OF_MEMORY;
    }
    // The ops are set before the analyser is allocated; destroy reads them only when an analyser
    // is present.
    b->analyser->ops = rules->analyser;
    auto *a = (language_analyser *)mem_calloc(1, sizeof(language_analyser));
    if (!a) {
        tn_out_of_memory();
        error_push_step(rules->analyser_failure_id);
        error_push_step(STEP_BUILD_ANALYSER);
        return QX_STATUS_OUT_OF_MEMORY;
    }
    a->info = info;
    a->language = b->language;
    a->rule_class_count = (uint32_t)rules->rule_class_count;
    a->rule_class_order = rules->rule_class_order;
    a->tokenizer = b->tokenizer;
    a->rules = rules;
    // Rules can be ordered only after the class order and count above are in place.
    analyser_order_rules(a);
    // The analyser is stored before the trie is built, so a trie failure still leaves it to the
    // caller's cleanup.
    b->analyser->analyser = a;
    const qx_status_t st =
        unit_symbol_trie_build_n(b->language, rules->unit_symbols, rules->unit_symbol_count, &a->trie);
    if (st != QX_STATUS_SUCCESS) {
        // The trie's own status is returned unchanged, not turned into an out-of-memory status.
        // The trie build step is pushed only when the language's rules ask for it.
        if (rules->unit_trie_pushes_build_step) error_push_step(STEP_UNIT_TRIE_BUILD);
        error_push_step(STEP_ANALYSER_UNIT_TRIE);
        error_push_step(rules->analyser_failure_id);
        error_push_step(STEP_BUILD_ANALYSER);
    }
    return st;
}

// The renderer with its rules in order, over the binding's analyser. Steps
// pushed on failure; the caller frees what was made.
static qx_status_t build_renderer(const language_rules *rules, language_binding *b) {
    // A renderer is attempted only once its holder exists, so one null check covers both
    // allocations.
    b->renderer = (renderer_holder *)mem_calloc(1, sizeof(renderer_holder));
    language_renderer *r = b->renderer ? (language_renderer *)mem_calloc(1, sizeof(language_renderer)) : nullptr;
    if (!r) {
        tn_out_of_memory();
        error_push_step(rules->renderer_failure_id);
        error_push_step(STEP_BUILD_RENDERER);
        return QX_STATUS_OUT_OF_MEMORY;
    }
    r->rule_class_count = rules->rule_class_count;
    r->rule_class_order = rules->rule_class_order;
    r->rules = rules;
    // This reads the analyser that build_analyser stored, so build_analyser must already have run.
    // binding_build keeps that order.
    r->analyser = b->analyser->analyser;
    renderer_order_rules(r);
    b->renderer->renderer = r;
    b->renderer->ops = rules->renderer;
    return QX_STATUS_SUCCESS;
}

// Every failure after the binding is allocated goes through `fail`, which frees the partial
// binding; `*out` is then still null.
static qx_status_t binding_build(const language_info *info, language_binding **out) {
    *out = nullptr;
    auto *b = (language_binding *)mem_calloc(1, sizeof(language_binding));
    if (!b) {
        tn_out_of_memory();
        error_push_step(STEP_BUILD_LANGUAGE_BINDING);
        return QX_STATUS_OUT_OF_MEMORY;
    }
    auto fail = [&](qx_status_t st) {
        language_binding_destroy(b);
        error_push_step(STEP_BUILD_LANGUAGE_BINDING);
        return st;
    };
    // A null `info` passes a null code on to the lookup.
    qx_status_t st = norm_language_from_code(info ? info->code : nullptr, &b->language);
    if (st != QX_STATUS_SUCCESS) {
        error_push_step(STEP_LANGUAGE_FROM_CODE);
        return fail(st);
    }
    const language_rules *rules = language_rules_for(b->language);
    // The code named a known language, but this build carries no rules for it.
    if (!rules) {
        error_push(&ERR_TN_LANGUAGE_UNAVAILABLE, norm_language_code(b->language));
        return fail(QX_STATUS_INVALID_ARGUMENT);
    }
    // Each step runs only if every step before it succeeded. The order tokenizer, then analyser,
    // then renderer matches what each one copies from the step before it.
    st = character_tables_make();
    if (st == QX_STATUS_SUCCESS) st = build_tokenizer(info, b);
    if (st == QX_STATUS_SUCCESS) st = build_analyser(info, rules, b);
    if (st == QX_STATUS_SUCCESS) st = build_renderer(rules, b);
    if (st != QX_STATUS_SUCCESS) return fail(st);
    *out = b;
    return QX_STATUS_SUCCESS;
}

// The binding is not freed here; callers free it with language_binding_destroy. Build's failure
// path also calls this on a pipeline whose later fields are still zero from calloc.
void text_normalizer_destroy(text_normalizer *tn) {
    if (!tn) return;
    if (tn->segmenter) {
        if (tn->segmenter->state) tn->segmenter->ops->destroy(tn->segmenter->state);
        mem_free(tn->segmenter);
    }
    mem_free(tn->language);
    token_list_free(tn->history);
    token_list_free(tn->render_history);
    token_list_clear(&tn->aside);
    if (tn->pending) mem_free(tn->pending->text);
    mem_free(tn->pending);
    mem_free(tn->word_text);
    fed_log_free(&tn->log);
    drop_checkpoints(tn);
    mem_free(tn);
}

// Builds the binding first, then the pipeline over it. On any failure both are freed and both
// outputs are left null.
qx_status_t text_normalizer_build(const language_info *info, language_binding **binding_out,
                                  text_normalizer **pipeline_out) {
    *binding_out = nullptr;
    *pipeline_out = nullptr;
    language_binding *b = nullptr;
    qx_status_t st = binding_build(info, &b);
    if (st != QX_STATUS_SUCCESS) return st;
    // binding_build has already succeeded for this language, so `rules` is not null here.
    const language_rules *rules = language_rules_for(b->language);
    auto *tn = (text_normalizer *)mem_calloc(1, sizeof(text_normalizer));
    // `tn` may still be null here, which text_normalizer_destroy accepts.
    auto fail = [&](qx_status_t status) {
        text_normalizer_destroy(tn);
        language_binding_destroy(b);
        error_push_step(STEP_BUILD_NORMALIZER);
        error_push_step(STEP_ENABLE_NORMALIZATION);
        return status;
    };
    if (!tn) {
        tn_out_of_memory();
        return fail(QX_STATUS_OUT_OF_MEMORY);
    }
    tn->at_utterance_start = 1;
    // Set to -1 because no held stretch has yet been tried in vain; the other fields keep the
    // zeros from calloc.
    tn->settle_newest = -1;
    tn->binding = b;
    tn->rule_class_order = rules->rule_class_order;
    tn->rule_class_count = rules->rule_class_count;
    if (token_list_new(&tn->history) != QX_STATUS_SUCCESS || token_list_new(&tn->render_history) != QX_STATUS_SUCCESS) {
        error_push_step(STEP_BUILD_TOKEN_LIST);
        return fail(QX_STATUS_OUT_OF_MEMORY);
    }
    // The language sits in a heap cell of its own, copied from the binding.
    tn->language = (uint32_t *)mem_alloc(sizeof(uint32_t));
    if (!tn->language) {
        tn_out_of_memory();
        error_push_step(STEP_ALLOC_LANGUAGE_CELL);
        return fail(QX_STATUS_OUT_OF_MEMORY);
    }
    *tn->language = b->language;
    tn->segmenter = (segmenter *)mem_calloc(1, sizeof(segmenter));
    if (tn->segmenter) {
        // The language's own segmenter is used if it has one, otherwise the generic one. The state
        // is sized by whichever ops were chosen.
        tn->segmenter->ops = rules->segmenter ? rules->segmenter : &GENERIC_SEGMENTER_OPS;
        // Every segmenter's state starts with the tokenizer state.
        auto *state = (generic_segmenter_state *)mem_calloc(1, tn->segmenter->ops->state_size);
        if (state) state->tokenizer = b->tokenizer->state;
        tn->segmenter->state = state;
    }
    if (!tn->segmenter || !tn->segmenter->state) {
        tn_out_of_memory();
        error_push_step(rules->segmenter_failure_id);
        error_push_step(STEP_BUILD_SEGMENTER);
        return fail(QX_STATUS_OUT_OF_MEMORY);
    }
    // The pending holder starts with no text; the flush feeds its text only when some is set.
    tn->pending = (pending_text *)mem_calloc(1, sizeof(pending_text));
    if (!tn->pending) {
        tn_out_of_memory();
        return fail(QX_STATUS_OUT_OF_MEMORY);
    }
    // The mode is set only after every part has been made.
    tn->mode = 1;
    *binding_out = b;
    *pipeline_out = tn;
    return QX_STATUS_SUCCESS;
}

