// Voice-activity detector: a small fixed-point recurrent network, stored as
// an operator program over 20 buffers, that gives P(voice) for every
// 512-sample frame. It runs on the engine's device context and keeps its
// recurrent state for its whole life.
#pragma once

#include <stdint.h>

#include "engine/frontend/logmel.h"
#include "base/include/qx_vellith.h"
#include "runtime/device.h"

enum {
    VAD_BUFFER_COUNT = 20,
    VAD_PROGRAM_WORDS = 110,
    VAD_START_PROGRAM_END = 16,  // words [0, 16) zero the recurrent state
    VAD_FRAME_SAMPLES = 512,
};

// The two buffers a caller reads or writes around the frame program.
enum {
    VAD_BUFFER_PROBABILITIES = 0,  // int32 Q31 (non-speech, speech), the program's result
    VAD_BUFFER_FEATURES = 1,       // int16, the frame's two log-mel rows, the program's input
};

typedef struct voice_activity_detector {
    logmel_extractor *extractor;
    device_context *context;   // the detector's own reference
    device_buffer **buffers;   // VAD_BUFFER_COUNT slots, from the device's alloc_raw
    int32_t buffer_count;
} voice_activity_detector;

// The network's tensors: rows without data are work buffers; rows with data
// and flag bit 0 (DEVICE_BUFFER_EXTERNAL) are constants, used in place on
// host devices and never freed.
extern const device_buffer vad_buffer_table[VAD_BUFFER_COUNT];
// VAD_PROGRAM_WORDS words. Words [0, 16): start program; words [16, 110):
// one frame.
extern const int32_t *const vad_program;

// Builds the detector on `context` and runs the start program. Takes over
// the caller's reference on the context in every case: on failure it has
// already been dropped. Returns 0, 1 (out of memory) or the executor's status.
qx_status_t vad_create(device_context *context, voice_activity_detector **out);

// One 512-sample frame: P(voice) in [0, 1]. Returns 0, 3 for NULL
// arguments, or the failing step's status. A failure leaves the front end as
// it was, so the frame can be given again; one in or after the network run
// (never an allocation on a host device) may have moved the recurrent state.
qx_status_t vad_process(voice_activity_detector *vad, const int16_t *pcm, float *p_voice);

// Frees the front end, the buffers and the record and drops the context
// reference. NULL does nothing.
void vad_destroy(voice_activity_detector *vad);

// Test seam: vad_create over another 20-row table of the same shapes (for
// example other weights). The table and its data must outlive the detector.
qx_status_t vad_create_from_table(device_context *context, const device_buffer *table,
                                  voice_activity_detector **out);
