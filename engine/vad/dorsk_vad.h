// The macOS build's voice-activity object: the detector network of
// engine/vad/vad.h behind create, process and delete calls of its own.
#pragma once

#include <stdint.h>

#include "engine/frontend/logmel.h"
#include "base/include/qx_vellith.h"
#include "runtime/device.h"

enum { DORSK_TAG = 666 };

typedef struct dorsk_vad {
    int32_t tag;                    // DORSK_TAG
    logmel_extractor *front_end;
    device_context *context;        // one counted reference, owned by the object
    device_buffer **tensors;        // the 20 buffers of vad_buffer_table
    int32_t tensor_count;
} dorsk_vad;

// Takes over one reference to `context` in every case (a failure has
// dropped it). Clears the recurrent state.
qx_status_t dorsk_init(device_context *context, dorsk_vad **out);
// P(voice) of one 512-sample frame into *is_voiced (unchanged on failure;
// the front end is then as it was, so the frame can be given again).
qx_status_t dorsk_process(dorsk_vad *object, const int16_t *pcm, float *is_voiced);
// NULL does nothing; drops the context reference.
void dorsk_delete(dorsk_vad *object);
