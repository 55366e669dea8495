// Small exported functions: information, result release and device listing.
#include <string.h>

#include "base/errors.h"
#include "base/memory.h"
#include "runtime/device.h"

QX_API const char *qx_vellith_version(void) { return "4.1.0"; }
// At the 16000 Hz sample rate below, a frame of 512 samples lasts 512 / 16000 = 32 ms.
QX_API int32_t qx_vellith_frame_length(void) { return 512; }
QX_API int32_t qx_sample_rate(void) { return 16000; }

QX_API void qx_free(void *p) { mem_free(p); }

QX_API void qx_vellith_transcript_delete(char *transcript) { mem_free(transcript); }

// Frees each word's string, then the array itself; a null array returns at once, and num_words
// must not exceed the array's length.
QX_API void qx_vellith_words_delete(int32_t num_words, qx_vellith_word_t *words) {
    if (!words) return;
    for (int32_t i = 0; i < num_words; i++) mem_free(words[i].word);
    mem_free(words);
}

QX_API void qx_vellith_free_hardware_devices(char **hardware_devices, int32_t num_hardware_devices) {
    if (!hardware_devices) return;
    for (int32_t i = 0; i < num_hardware_devices; i++) mem_free(hardware_devices[i]);
    mem_free(hardware_devices);
}

enum { LISTED_KINDS = 5 };

// Hands each kind's list back to that kind's own free_device_names and nulls the slot, so a second
// call frees nothing twice.
static void free_kind_lists(char **names[LISTED_KINDS], const int32_t counts[LISTED_KINDS]) {
    for (int kind = 0; kind < LISTED_KINDS; kind++) {
        const device_ops *ops = DEVICE_OPS[kind];
        if (names[kind] && ops && ops->free_device_names) ops->free_device_names(names[kind], counts[kind]);
        names[kind] = nullptr;
    }
}

// On success the caller owns the copied names and releases them with
// qx_vellith_free_hardware_devices; when no kind lists anything, the outputs stay null and 0.
QX_API qx_status_t qx_vellith_list_hardware_devices(char ***hardware_devices, int32_t *num_hardware_devices) {
    error_stack_begin_call();
    if (!hardware_devices) {
        error_push(&ERR_ARG_NULL, "hardware_devices");
        return QX_STATUS_INVALID_ARGUMENT;
    }
    if (!num_hardware_devices) {
        error_push(&ERR_ARG_NULL, "num_hardware_devices");
        return QX_STATUS_INVALID_ARGUMENT;
    }
    *hardware_devices = nullptr;
    *num_hardware_devices = 0;

    char **names[LISTED_KINDS] = {};
    int32_t counts[LISTED_KINDS] = {};
    int64_t total = 0;
    for (int kind = 0; kind < LISTED_KINDS; kind++) {
        const device_ops *ops = DEVICE_OPS[kind];
        if (!ops || !ops->list_devices) continue;
        // A kind that lists nothing because its driver is missing may say so
        // on the stack; the listing goes on and succeeds without it.
        error_mark mark;
        // Errors pushed by a kind that still succeeds are dropped by the abort below; a failure
        // keeps them under ERR_LIST_DEVICES.
        error_stack_prepare(&mark);
        qx_status_t status = ops->list_devices(&names[kind], &counts[kind]);
        if (status != QX_STATUS_SUCCESS) {
            error_push(&ERR_LIST_DEVICES);
            // The failing kind's output is dropped, not freed, before the other kinds' lists are
            // released.
            names[kind] = nullptr;
            free_kind_lists(names, counts);
            return status;
        }
        error_stack_abort(&mark);
        // A negative count adds nothing to the total.
        if (counts[kind] > 0) total += counts[kind];
    }
    if (total == 0) {
        free_kind_lists(names, counts);
        return QX_STATUS_SUCCESS;
    }

    // Null names are skipped, so copied can fall below total: counts of 2 and 3 with one null name
    // give total 5 and copied 4.
    char **out = (char **)mem_calloc((size_t)total, sizeof(char *));
    int32_t copied = 0;
    bool failed = out == nullptr;
    for (int kind = 0; kind < LISTED_KINDS && !failed; kind++) {
        for (int32_t i = 0; i < counts[kind] && names[kind]; i++) {
            if (!names[kind][i]) continue;
            char *copy = mem_strdup(names[kind][i]);
            if (!copy) {
                failed = true;
                break;
            }
            out[copied++] = copy;
        }
    }
    free_kind_lists(names, counts);
    if (failed) {
        error_push(&ERR_OUT_OF_MEMORY);
        // Only the copied strings are freed, then the array.
        qx_vellith_free_hardware_devices(out, copied);
        return QX_STATUS_OUT_OF_MEMORY;
    }
    *hardware_devices = out;
    *num_hardware_devices = copied;
    return QX_STATUS_SUCCESS;
}
