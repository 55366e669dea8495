// Helpers shared by the Korean written-to-spoken rule files (internal linkage
// only).
#pragma once

#include <stdint.h>

#include "base/containers.h"
#include "base/memory.h"
#include "textnorm/cjk/korean/korean.h"
#include "textnorm/rule_support.h"

namespace {

constexpr auto below = weighs_below_in<KO_TAG_WEIGHTS>;

// Number words of a digit string; failures push the two reading sites.
qx_status_t words_of(const char *digits, int64_t mode, qx_string *out) {
    char *w = nullptr;
    qx_status_t st = number_to_words_run(ko_number_to_words, digits, mode, &w);
    if (st != QX_STATUS_SUCCESS) return fail(st, STEP_READ_NUMBER);
    qx_string_take(out, w);
    return QX_STATUS_SUCCESS;
}

}  // namespace
