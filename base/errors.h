// Error catalogue, per-thread error stack and logging.
//
// Every failure site pushes one record onto the calling thread's stack and
// returns a status; each enclosing step pushes its own record on top, so a
// fetched stack reads from the innermost cause out to the API call.
#pragma once

#include <stdarg.h>
#include <stdint.h>

#include "base/include/qx_vellith.h"
#include "base/step_ids.h"

typedef struct error_record {
    uint32_t code;
    const char *format;  // NULL: the message reads "Trelmaris Error."
} error_record;

// Catalogue (several records may share a code).
extern const error_record ERR_ARG_NULL;          // 100 "Argument `%s` is NULL."
extern const error_record ERR_ENDPOINT_RANGE;    // 101 "Argument `%s` value `%g` is out of range: 0 (no endpoints) or %g to %g seconds."
extern const error_record ERR_ARG_INVALID;       // 101 "Argument `%s` is invalid."
extern const error_record ERR_LANG_MISMATCH;     // 104
extern const error_record ERR_FILE_FORMAT;       // 105
extern const error_record ERR_FILE_VERSION;      // 106
extern const error_record ERR_NO_CONTEXT;        // 110, no text
extern const error_record ERR_INVARIANT;         // 111, no text
extern const error_record ERR_ENGINE_BUSY;       // 112 "`%s` refused: the engine is in use by another thread."
extern const error_record ERR_OUT_OF_MEMORY;     // 200
extern const error_record ERR_FILE_OPEN;         // 201 "Failed to open file `%s`."
extern const error_record ERR_FILE_READ;         // 202 "Failed to read from file."
extern const error_record ERR_PARAM_READ;        // 202 "Failed to read parameter from file."
// 202 "Model file ends before its sections do: %s ends at byte %lld, the
// file at byte %lld.": the part of the file named, where it would end, and
// the file's size.
extern const error_record ERR_FILE_CUT;
extern const error_record ERR_LOAD_PARAMS;       // 204 "Loading parameters failed with `%s`."
extern const error_record ERR_UNKNOWN_TENSOR;    // 210, no text
extern const error_record ERR_STEP_FAILED;       // 300 (0x12c), no text
extern const error_record ERR_STEP;              // 310 "%s": step identifier or status name
extern const error_record ERR_NO_TEXT_311;       // 311, no text
extern const error_record ERR_TN_PHONEME;        // 543
extern const error_record ERR_TN_PRONUNCIATION;  // 544
extern const error_record ERR_TN_CHARACTER;      // 552
extern const error_record ERR_TN_PROCESSING_553; // 553 "Text processing error: %d"
extern const error_record ERR_TN_PROCESSING_554; // 554 "Text processing error: %d"
extern const error_record ERR_LIST_DEVICES;      // 800, no text
extern const error_record ERR_OPERATOR;          // 801 "Failed to %s operator"
extern const error_record ERR_DEVICE_STRING;     // 802 "%s is not a valid device string"
extern const error_record ERR_DEVICE_ALLOC;      // 803 "Failed to allocate, out of memory."
extern const error_record ERR_BUFFER_ALLOC;      // 804 "Failed to allocate, out of memory."
extern const error_record ERR_GPU_COMMUNICATE;   // 820 "Failed to communicate with device."
extern const error_record ERR_GPU_INDEX;         // 821 "GPU device index `%d` is out of range. Found `%d` available GPU devices."
extern const error_record ERR_GPU_DRIVER;        // 822
extern const error_record ERR_GPU_INCOMPATIBLE;  // 823 "Selected GPU device is incompatible with the library."
extern const error_record ERR_GPU_ALLOC;         // 825 "Failed to alloc memory."
extern const error_record ERR_GPU_COPY_TO;       // 826 "Failed to copy memory to device."
extern const error_record ERR_GPU_COPY_FROM;     // 827 "Failed to copy memory from device."
extern const error_record ERR_GPU_KERNEL;        // 828 "Failed to execute gpu kernel."
extern const error_record ERR_GPU_STREAM;        // 829 "Failed to create gpu stream."
extern const error_record ERR_D3D12_COMMUNICATE; // 840 (0x348) "Failed to communicate with device."
extern const error_record ERR_D3D12_ALLOC;       // 841 (0x349) "Failed to alloc memory."
extern const error_record ERR_D3D12_NO_BYTECODE; // 842 (0x34A) "... built without shader bytecode."
extern const error_record ERR_D3D12_LOST;        // 843 (0x34B) "The Direct3D 12 device was lost ..."
// 211 "Model file is invalid: %s.": a count, size or shape in a model file
// that cannot be loaded safely (the text names the field).
extern const error_record ERR_MODEL_INVALID;

// Stack geometry.
enum {
    ERROR_STACK_SLOTS = 128,
    ERROR_STACK_DEPTH = 8,
    ERROR_MESSAGE_SIZE = 512,
    ERROR_FORMAT_AREA = 492,
};

// One message of a thread's stack: the context and value of error_push_at
// (kept, never shown) and the text.
typedef struct error_stack_entry {
    const char *context;
    int32_t value;
    char text[ERROR_MESSAGE_SIZE];
} error_stack_entry;

void error_push(const error_record *record, ...);
void error_push_at(const char *context, int32_t value, const error_record *record, ...);
void error_push_va(const char *context, int32_t value, const error_record *record, va_list args);

// Pushes code 310 with a step identifier (a STEP_ name of base/step_ids.h)
// or a status name.
void error_push_step(const char *step_id);

// Pushes the calling thread has made so far, also those dropped because the
// stack was full: comparing two readings tells whether a callee that reports
// no status of its own (a device's map_host) pushed a record. Kept for the
// calls the thread began with error_stack_begin_call.
uint32_t error_push_count(void);

// Marks the calling thread's messages to be cleared by its next push, at the
// start of a call. False when the thread has no room for its push count (out
// of memory, on its first call): a call that runs operators then fails with
// OUT_OF_MEMORY before it does anything.
bool error_stack_begin_call(void);

// The calling thread's stack as it stands: its slot (-1: none yet), the
// clear-pending flag and the messages.
typedef struct error_mark {
    int32_t slot;
    uint8_t clear_pending;
    int32_t count;
    error_stack_entry entries[ERROR_STACK_DEPTH];
} error_mark;

// A call that recovers from a failed step and succeeds must not leave the
// step's messages behind: the stack holds those of the thread's last failed
// call. Prepare before the step (the stack as it stands goes into the mark);
// when its failure is recovered, abort: the thread's stack is again as it
// was at the mark, the messages the step's first push cleared and the
// clear-pending flag included, and a slot first claimed by the step is
// released. A step whose failure stands commits by leaving the mark unused.
// error_push_count keeps counting. Marks nest (abort the inner one first); a
// mark is only aborted on the thread that took it.
void error_stack_prepare(error_mark *mark);
void error_stack_abort(const error_mark *mark);

// Releases the shared output set (also runs at unload).
void error_stack_at_exit(void);

// printf-style output to stdout while logging is on; no newline is added.
void log_printf(const char *format, ...) __attribute__((format(printf, 1, 2)));
