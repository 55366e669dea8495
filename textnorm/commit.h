// Commit rules: which pending tokens no later word can change.
#pragma once

#include "base/include/qx_vellith.h"
#include "textnorm/token.h"

#ifdef __cplusplus
extern "C" {
#endif

struct text_normalizer;

qx_status_t text_normalizer_commit(struct text_normalizer *tn, token_list **out);
bool is_number_comma(const norm_token *token);

#ifdef __cplusplus
}
#endif
