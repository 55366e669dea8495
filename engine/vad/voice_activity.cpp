// The platform's voice-activity object behind the engine's detector calls.
#include "engine/vad/voice_activity.h"

#if QX_PLATFORM_MACOS
#include "engine/vad/dorsk_vad.h"
// On macOS the engine's opaque handle is a dorsk_vad, and the three macros send open, frame and
// close to its calls.
typedef dorsk_vad platform_detector;
#define platform_open dorsk_init
#define platform_frame dorsk_process
#define platform_close dorsk_delete
#else
#include "engine/vad/vad.h"
// Elsewhere the handle is the voice_activity_detector itself, with no wrapper record.
typedef voice_activity_detector platform_detector;
#define platform_open vad_create
#define platform_frame vad_process
#define platform_close vad_destroy
#endif

qx_status_t voice_activity_open(device_context *context, engine_voice_activity **out) {
    // Starts as NULL so that *out stays NULL when the open call never writes it, as vad_create
    // does for a NULL context.
    platform_detector *d = nullptr;
    const qx_status_t status = platform_open(context, &d);
    *out = reinterpret_cast<engine_voice_activity *>(d);
    return status;
}

qx_status_t voice_activity_frame(engine_voice_activity *detector, const int16_t *pcm, float *p_voice) {
    // The handle is cast straight back to the platform object that open handed out.
    return platform_frame(reinterpret_cast<platform_detector *>(detector), pcm, p_voice);
}

void voice_activity_close(engine_voice_activity *detector) {
    platform_close(reinterpret_cast<platform_detector *>(detector));
}
