// In-memory model files and error-stack capture for model tests.
#include "tests/support/model_support.h"

#include <stdlib.h>
#include <sys/types.h>
#include <string.h>

#include <algorithm>

#include "base/errors.h"
#include "base/include/qx_vellith.h"

namespace qxtest {

namespace {

// A read-only stream over its own copy of the bytes, freed when closed.
struct memory_cookie {
    // The cookie owns a copy of the bytes, so the caller's vector may go away after memory_file
    // returns; pos never exceeds data.size().
    std::vector<uint8_t> data;
    size_t pos = 0;
};

ssize_t cookie_read(void *c, char *buf, size_t size) {
    auto *m = (memory_cookie *)c;
    // n is clamped to what remains, so a read at the end returns 0, which stdio treats as end of
    // file.
    const size_t n = std::min(size, m->data.size() - m->pos);
    if (n) memcpy(buf, m->data.data() + m->pos, n);
    m->pos += n;
    return (ssize_t)n;
}

int cookie_seek(void *c, off64_t *offset, int whence) {
    auto *m = (memory_cookie *)c;
    // Any whence other than SEEK_SET or SEEK_CUR counts from the end. A negative target fails, and
    // a target past the end is clamped: with 10 bytes, SEEK_END + 5 lands on 10.
    const int64_t base = whence == SEEK_SET ? 0 : whence == SEEK_CUR ? (int64_t)m->pos : (int64_t)m->data.size();
    const int64_t target = base + *offset;
    if (target < 0) return -1;
    m->pos = std::min((size_t)target, m->data.size());
    *offset = (off64_t)m->pos;
    return 0;
}

int cookie_close(void *c) {
    delete (memory_cookie *)c;
    return 0;
}

}  // namespace

FILE *memory_file(const std::vector<uint8_t> &bytes) {
    auto *cookie = new memory_cookie{bytes, 0};
    cookie_io_functions_t io = {cookie_read, nullptr, cookie_seek, cookie_close};
    FILE *f = fopencookie(cookie, "rb", io);
    // The cookie is deleted here only when fopencookie fails; otherwise cookie_close deletes it on
    // fclose.
    if (!f) delete cookie;
    return f;
}

std::vector<error_entry> take_errors() {
    std::vector<error_entry> out;
    char **stack = nullptr;
    int32_t depth = 0;
    if (qx_get_error_stack(&stack, &depth) != QX_STATUS_SUCCESS || !stack) return out;
    for (int32_t i = 0; i < depth; i++) {
        const char *m = stack[i];
        // The code is the hex number after the first space, and the text follows the first ": "
        // after it. "x 1a: bad" gives code 26 and text "bad"; a message with no space gives code 0
        // and empty text.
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
