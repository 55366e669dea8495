// Log-mel front end: pre-emphasis, 512-point Hann frame, real FFT through a
// 256-point complex FFT, 40 triangular mel filters and an integer Q10 log.
#include "engine/frontend/logmel.h"

#include <string.h>

#include "engine/frontend/logmel_tables.h"
#include "base/memory.h"

namespace {

constexpr float kPreEmphasis = 0.97f;
constexpr float kSplitScale = 0.001953125f;  // 2^-9
constexpr float kLogInputScale = 8589934592.0f;  // 2^33
constexpr float kLogSaturation = 9223372036854775808.0f;  // 2^63

// Scratch of one call, in floats: frame, FFT (interleaved complex), power,
// then two blocks of pre-emphasised samples (the block in hand and the one
// before it).
constexpr int kFrameFloats = QX_LOGMEL_FRAME;
constexpr int kFftFloats = 2 * QX_LOGMEL_FFT_SIZE;
constexpr int kPowerFloats = QX_LOGMEL_BINS + 7;  // padded to a multiple of 8
constexpr size_t kScratchFloats = kFrameFloats + kFftFloats + kPowerFloats + 2 * LOGMEL_HOP;

// In-place radix-2 decimation-in-time FFT of 256 complex points whose input
// is already in bit-reversed order. Twiddles e^(-j 2 pi t / 256).
void fft256(float *z) {
    for (int span = 1; span < QX_LOGMEL_FFT_SIZE; span <<= 1) {
        const int stride = (QX_LOGMEL_FFT_SIZE / 2) / span;  // twiddle step t per butterfly
        for (int group = 0; group < QX_LOGMEL_FFT_SIZE; group += 2 * span) {
            for (int k = 0; k < span; k++) {
                const int t = k * stride;
                const float c = QX_LOGMEL_SINE[2 * t + 128];
                const float s = QX_LOGMEL_SINE[2 * t];
                float *a = z + 2 * (group + k);
                float *b = z + 2 * (group + k + span);
                const float tr = b[0] * c + b[1] * s;
                const float ti = b[1] * c - b[0] * s;
                b[0] = a[0] - tr;
                b[1] = a[1] - ti;
                a[0] = a[0] + tr;
                a[1] = a[1] + ti;
            }
        }
    }
}

// Q10 base-10 logarithm of a filter sum, relative to 2^30, with 308 per
// doubling; only integer normalisation and one table look-up.
int16_t log_q10(float sum) {
    const float s = sum * kLogInputScale;
    uint64_t v;
    int32_t e;
    if (s >= kLogSaturation) {
        v = (1ull << 62) - 1;
        e = -1;
    } else {
        if (!(s >= 1.0f)) return -32768;  // truncates to 0 (also guards NaN)
        const uint64_t E = (uint64_t)(int64_t)s;
        if (E > (1ull << 30) - 1) {
            v = E >> 1;
            e = -1;
        } else {
            v = E;
            e = 0;
        }
        // Shift until 2^61 <= v < 2^62.
        if (v < (1ull << 61)) {
            const int shift = __builtin_clzll(v) - 2;
            v <<= shift;
            e += shift;
        }
    }
    const int k = (int)((v + (1ull << 51)) >> 52) - 512;
    int32_t out = QX_LOGMEL_LOG_TABLE[k] - 308 * e;
    if (out < -32768) out = -32768;
    if (out > 32767) out = 32767;
    return (int16_t)out;
}

// 1. Pre-emphasis of one block after the sample `previous`.
void emphasise(int16_t previous, const int16_t *x, float *e) {
    e[0] = (float)x[0] - kPreEmphasis * (float)previous;
    for (int n = 1; n < LOGMEL_HOP; n++) e[n] = (float)x[n] - kPreEmphasis * (float)x[n - 1];
}

// 2-8. One block's 40 log-mel values: the frame is the previous block's
// pre-emphasised samples, then this block's. `scratch` holds the frame, the
// FFT and the power spectrum.
void analyse_block(const float *history, const float *emphasised, float *scratch, int16_t out[LOGMEL_BANDS]) {
    float *frame = scratch;
    float *z = frame + kFrameFloats;
    float *power = z + kFftFloats;
    memcpy(frame, history, LOGMEL_HOP * sizeof(float));
    memcpy(frame + LOGMEL_HOP, emphasised, LOGMEL_HOP * sizeof(float));

    // 3. Symmetric Hann window from its stored first half.
    for (int n = 0; n < LOGMEL_HOP; n++) {
        frame[n] *= QX_LOGMEL_WINDOW[n];
        frame[QX_LOGMEL_FRAME - 1 - n] *= QX_LOGMEL_WINDOW[n];
    }

    // 4. Pack the real frame as 256 complex points in bit-reversed order, FFT.
    for (int i = 0; i < QX_LOGMEL_FFT_SIZE; i++) {
        const int d = QX_LOGMEL_BITREV[i];
        z[d] = frame[2 * i];
        z[d + 1] = frame[2 * i + 1];
    }
    fft256(z);

    // 5-6. Split into the 257 bins of the 512-point real DFT (scaled by 2^-9)
    // and take their power.
    {
        const float re0 = (z[0] + z[1]) * kSplitScale;
        const float re256 = (z[0] - z[1]) * kSplitScale;
        power[0] = re0 * re0;
        power[256] = re256 * re256;
    }
    for (int k = 1; k < QX_LOGMEL_FFT_SIZE; k++) {
        const float R = z[2 * k], I = z[2 * k + 1];
        const float Rm = z[2 * (256 - k)], Im = z[2 * (256 - k) + 1];
        const float c = QX_LOGMEL_SINE[k + 128];
        const float s = QX_LOGMEL_SINE[k];
        const float re = (Rm + R + c * (I + Im) + s * (Rm - R)) * kSplitScale;
        const float im = (I - Im + c * (Rm - R) - s * (I + Im)) * kSplitScale;
        power[k] = re * re + im * im;
    }

    // 7-8. Triangular mel filters with incrementally accumulated weights, then
    // the Q10 logarithm of each sum.
    for (int i = 0; i < LOGMEL_BANDS; i++) {
        const int start = QX_MEL_BOUNDARIES[i];
        const int centre = QX_MEL_BOUNDARIES[i + 1];
        const int end = QX_MEL_BOUNDARIES[i + 2];
        float sum = 0.0f;
        float weight = 0.0f;
        for (int j = start; j < centre; j++) {
            sum += power[j] * weight;
            weight += QX_MEL_RISING[i];
        }
        for (int j = centre; j < end; j++) {
            sum += power[j] * weight;
            weight -= QX_MEL_FALLING[i];
        }
        out[i] = log_q10(sum);
    }
}

}  // namespace

qx_status_t logmel_create(logmel_extractor **out) {
    auto *extractor = (logmel_extractor *)mem_calloc(1, sizeof(logmel_extractor));
    if (!extractor) return QX_STATUS_OUT_OF_MEMORY;
    auto *history = (logmel_history *)mem_calloc(1, sizeof(logmel_history));
    if (!history) {
        mem_free(extractor);
        return QX_STATUS_OUT_OF_MEMORY;
    }
    auto *buffer = (float *)mem_aligned_alloc(32, LOGMEL_HOP * sizeof(float));
    if (!buffer) {
        mem_free(history);
        mem_free(extractor);
        return QX_STATUS_OUT_OF_MEMORY;
    }
    memset(buffer, 0, LOGMEL_HOP * sizeof(float));
    history->length = LOGMEL_HOP;
    history->buffer = buffer;
    extractor->hop = LOGMEL_HOP;
    extractor->previous_sample = 0;
    extractor->history = history;
    *out = extractor;
    return QX_STATUS_SUCCESS;
}

qx_status_t logmel_compute(logmel_extractor *extractor, const int16_t samples[LOGMEL_HOP],
                           int16_t out[LOGMEL_BANDS]) {
    const qx_status_t status = logmel_compute_ahead(extractor, samples, 1, out);
    if (status == QX_STATUS_SUCCESS) logmel_advance(extractor, samples, 1);
    return status;
}

qx_status_t logmel_compute_ahead(const logmel_extractor *extractor, const int16_t *samples, int32_t blocks,
                                 int16_t *out) {
    if (blocks <= 0) return QX_STATUS_SUCCESS;
    auto *scratch = (float *)mem_aligned_alloc(32, kScratchFloats * sizeof(float));
    if (!scratch) return QX_STATUS_OUT_OF_MEMORY;
    const float *history = extractor->history->buffer;
    int16_t previous = extractor->previous_sample;
    for (int32_t b = 0; b < blocks; b++) {
        // Block b is framed after block b - 1's pre-emphasised samples, which
        // the extractor's history stands for at block 0.
        float *emphasised = scratch + kFrameFloats + kFftFloats + kPowerFloats + (b & 1) * LOGMEL_HOP;
        const int16_t *x = samples + (size_t)b * LOGMEL_HOP;
        emphasise(previous, x, emphasised);
        analyse_block(history, emphasised, scratch, out + (size_t)b * LOGMEL_BANDS);
        history = emphasised;
        previous = x[LOGMEL_HOP - 1];
    }
    mem_free(scratch);
    return QX_STATUS_SUCCESS;
}

void logmel_advance(logmel_extractor *extractor, const int16_t *samples, int32_t blocks) {
    if (blocks <= 0) return;
    const int16_t *last = samples + (size_t)(blocks - 1) * LOGMEL_HOP;
    const int16_t previous = blocks > 1 ? last[-1] : extractor->previous_sample;
    emphasise(previous, last, extractor->history->buffer);
    extractor->previous_sample = last[LOGMEL_HOP - 1];
}

void logmel_reset(logmel_extractor *extractor) {
    extractor->previous_sample = 0;
    memset(extractor->history->buffer, 0, (size_t)extractor->history->length * sizeof(float));
}

void logmel_free(logmel_extractor *extractor) {
    if (!extractor) return;
    if (extractor->history) {
        mem_free(extractor->history->buffer);
        mem_free(extractor->history);
    }
    mem_free(extractor);
}
