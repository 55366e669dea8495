// TEMPORARY: stand-ins for the engine lifecycle until the engine lands.
// Delete this file when engine/ defines these functions. Nothing else uses it.
#include "engine/errors.h"
#include "engine/include/qx_vellith.h"

extern "C" {

// Every call fails: any requested handle is set to null first, then a file-open error naming the
// model path (empty when null) and a step string are pushed before the I/O status returns.
QX_API qx_status_t qx_vellith_init(const char *model_path, const char *, float, bool, bool,
                                   qx_vellith_t **object) {
    error_stack_begin_call();
    if (object) *object = nullptr;
    error_push(&ERR_FILE_OPEN, model_path ? model_path : "");
    error_push_step("0000000");
    return QX_STATUS_IO_ERROR;
}

// Does nothing, so the null handle init leaves may be passed here.
QX_API void qx_vellith_delete(qx_vellith_t *) {}

QX_API qx_status_t qx_vellith_process(qx_vellith_t *, const int16_t *, char **transcript, int32_t *num_words,
                                      qx_vellith_word_t **words, bool *is_endpoint) {
    // Each given out-pointer is cleared before the error, so callers find null or zero rather than
    // earlier values.
    if (transcript) *transcript = nullptr;
    if (num_words) *num_words = 0;
    if (words) *words = nullptr;
    if (is_endpoint) *is_endpoint = false;
    error_stack_begin_call();
    error_push(&ERR_ARG_NULL, "object");
    return QX_STATUS_INVALID_ARGUMENT;
}

QX_API qx_status_t qx_vellith_flush(qx_vellith_t *, char **transcript, int32_t *num_words,
                                    qx_vellith_word_t **words) {
    // Flush clears its outputs the same way and reports the same null-object error as process.
    if (transcript) *transcript = nullptr;
    if (num_words) *num_words = 0;
    if (words) *words = nullptr;
    error_stack_begin_call();
    error_push(&ERR_ARG_NULL, "object");
    return QX_STATUS_INVALID_ARGUMENT;
}

}  // extern "C"
