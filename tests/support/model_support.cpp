// In-memory model files and error-stack capture for model tests.
#include "tests/support/model_support.h"

#include <stdlib.h>
#include <string.h>

#include "engine/errors.h"
#include "engine/include/qx_vellith.h"

namespace qxtest {

FILE *memory_file(const std::vector<uint8_t> &bytes) {
    FILE *f = tmpfile();
    if (!f) return nullptr;
    if (!bytes.empty() && fwrite(bytes.data(), 1, bytes.size(), f) != bytes.size()) {
        fclose(f);
        return nullptr;
    }
    rewind(f);
    return f;
}

std::vector<error_entry> take_errors() {
    std::vector<error_entry> out;
    char **stack = nullptr;
    int32_t depth = 0;
    if (qx_get_error_stack(&stack, &depth) != QX_STATUS_SUCCESS || !stack) return out;
    for (int32_t i = 0; i < depth; i++) {
        const char *m = stack[i];
        const char *space = strchr(m, ' ');
        error_entry e{0, ""};
        if (space) {
            e.code = (uint32_t)strtoul(space + 1, nullptr, 16);
            const char *colon = strstr(space, ": ");
            if (colon) e.text = colon + 2;
        }
        out.push_back(e);
    }
    qx_free_error_stack(stack);
    return out;
}

std::string describe(const std::vector<error_entry> &errors) {
    std::string s;
    for (const auto &e : errors) {
        if (!s.empty()) s += " | ";
        s += std::to_string(e.code) + ":" + e.text;
    }
    return s;
}

}  // namespace qxtest
