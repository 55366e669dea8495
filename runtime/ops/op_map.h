// Mapping helpers shared by the generic operator implementations: operands
// are mapped before the computation and unmapped in reverse order after it.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "base/errors.h"
#include "runtime/ops.h"

namespace qx_ops {

// Host view of an operand: the mapped start plus a sign-extended byte offset.
template <typename T>
static inline T *at(void *base, int32_t byte_offset) {
    return (T *)((char *)base + (ptrdiff_t)byte_offset);
}

// The host views of one computation. Buffers are mapped one by one and
// unmapped in reverse order by unmap_all() or at the end of the scope. A GPU
// device's map_host can fail (no memory for the host copy, a failed copy, a
// lost device): from the first failure on nothing more is mapped, ok() is
// false, and the buffers already mapped are unmapped without write-back,
// since nothing valid was computed. Only buffers whose mapping succeeded are
// ever unmapped, so nested mapping counts stay right.
class operand_maps {
public:
    explicit operand_maps(device_context *ctx) : ctx_(ctx) {}
    ~operand_maps() { unmap_all(); }
    operand_maps(const operand_maps &) = delete;
    operand_maps &operator=(const operand_maps &) = delete;

    // An input: read, never written back.
    void *in(device_buffer *buf) { return map(buf, true, false); }
    // An output overwritten wherever it is used: not read, written back.
    void *out(device_buffer *buf) { return map(buf, false, true); }
    // An output whose unwritten bytes must survive: read and written back.
    void *inout(device_buffer *buf) { return map(buf, true, true); }

    // NULL after a failure (this one or an earlier one). A failed mapping
    // always leaves a record: the device's own, or one added here when the
    // device pushed none.
    void *map(device_buffer *buf, bool read, bool write_back) {
        if (failed_) return nullptr;
        const uint32_t pushes = error_push_count();
        void *p = count_ < kMaxMapped ? ctx_map(ctx_, buf, read) : nullptr;
        if (!p) {
            if (error_push_count() == pushes) error_push_step(qx_status_to_string(QX_STATUS_RUNTIME_ERROR));
            failed_ = true;
            return nullptr;
        }
        mapped_[count_++] = {buf, write_back};
        return p;
    }

    bool ok() const { return !failed_; }

    // The status of a failed mapping; its record is already on the stack.
    static qx_status_t failure() { return QX_STATUS_RUNTIME_ERROR; }

    // Unmaps everything still mapped, newest first. A write-back that the
    // device reports as failed (it pushes a record) makes the result
    // QX_STATUS_RUNTIME_ERROR, as the buffer then lacks the computed bytes.
    qx_status_t unmap_all() {
        const uint32_t pushes = error_push_count();
        while (count_ > 0) {
            const entry &e = mapped_[--count_];
            ctx_unmap(ctx_, e.buf, e.write_back && !failed_);
        }
        if (failed_) return failure();
        return error_push_count() == pushes ? QX_STATUS_SUCCESS : QX_STATUS_RUNTIME_ERROR;
    }

private:
    // Two more than an operator's operands: the quantised product maps its
    // operands and two working buffers together.
    static constexpr int kMaxMapped = OP_MAX_TENSORS + 2;
    struct entry {
        device_buffer *buf;
        bool write_back;
    };

    device_context *ctx_;
    entry mapped_[kMaxMapped];
    int count_ = 0;
    bool failed_ = false;
};

}  // namespace qx_ops
