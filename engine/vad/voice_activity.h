// The engine's voice-activity detector: one per engine, giving P(voice) for
// every 512-sample frame. Every build runs the network of vad.h; the macOS
// build reaches it through its own object (dorsk_vad.h). The choice is made
// in voice_activity.cpp alone, so the engine's objects are the same on every
// platform.
#pragma once

#include <stdint.h>

#include "base/include/qx_vellith.h"
#include "runtime/device.h"

typedef struct engine_voice_activity engine_voice_activity;

// Takes over the caller's reference on `context` in every case (a failure
// has already dropped it) and clears the recurrent state.
qx_status_t voice_activity_open(device_context *context, engine_voice_activity **out);
// P(voice) of one frame into *p_voice; on failure the status of the failing
// step. A failure leaves the detector's front end as it was, so the frame can
// be given again (one in or after the network run may have moved the
// recurrent state).
qx_status_t voice_activity_frame(engine_voice_activity *detector, const int16_t *pcm, float *p_voice);
// NULL does nothing; drops the context reference.
void voice_activity_close(engine_voice_activity *detector);
