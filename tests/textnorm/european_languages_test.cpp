// What the five European rule sets share: building their normalisers, and
// rulings that hold alike in every language. Each behaviour is one table with
// a row per language.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/errors.h"
#include "engine/include/qx_vellith.h"
#include "engine/memory.h"
#include "tests/textnorm/normalizer_harness.h"

namespace {

using tn_harness::Normalizer;
using tn_harness::Result;
using tn_harness::words_of;

// The messages of the calling thread's error stack, joined by new lines.
std::string error_stack_text() {
    char **stack = nullptr;
    int32_t depth = 0;
    std::string all;
    if (qx_get_error_stack(&stack, &depth) != QX_STATUS_SUCCESS) return all;
    for (int32_t i = 0; i < depth; i++) all += std::string(stack[i]) + "\n";
    qx_free_error_stack(stack);
    return all;
}

// Every allocation of a language's build fails once in turn; the failures of
// its analyser and of its renderer name that language's own sites.
TEST(EuropeanLanguages, BuildFailuresNameTheLanguagesSites) {
    struct Row {
        const char *code, *analyser, *renderer;
    };
    for (const Row &row : std::vector<Row>{{"de", "3af6f6b", "71b6510"},
                                           {"fr", "05a6665", "db69bb8"},
                                           {"es", "42110a4", "fa4a563"},
                                           {"it", "2677890", "c7077e8"},
                                           {"pt", "73d7874", "5f3d6cb"}}) {
        std::string failures;
        for (int64_t k = 0;; k++) {
            error_stack_begin_call();
            mem_fail_after(k);
            qx_status_t status;
            {
                Normalizer n(row.code);
                status = n.status();
            }
            const bool fired = mem_failure_fired();
            mem_fail_after(-1);
            if (!fired) {
                ASSERT_EQ(status, QX_STATUS_SUCCESS) << row.code;
                break;
            }
            if (status != QX_STATUS_SUCCESS) failures += error_stack_text();
        }
        EXPECT_NE(failures.find(row.analyser), std::string::npos) << row.code << "\n" << failures;
        EXPECT_NE(failures.find(row.renderer), std::string::npos) << row.code << "\n" << failures;
        // English's sites belong to English alone.
        EXPECT_EQ(failures.find("0f1fc3c"), std::string::npos) << row.code;
        EXPECT_EQ(failures.find("0751ca7"), std::string::npos) << row.code;
    }
}

}  // namespace
