// The trained constants of the voice-activity network (buffer rows 8 to 19),
// defined in the generated vad_weights.cpp (tools/vad_weights).
//
// A weights file is the rows' bytes concatenated in row order (78,082 bytes;
// int16 values little-endian). Arrays are 32-byte aligned like CPU buffers.
#pragma once

#include <stdint.h>

// X(row, name, element type, element count, role)
#define QX_VAD_WEIGHT_ROWS(X)                                                      \
    X(8, QX_VAD_NORM_MEAN, int16_t, 40, "input normalisation means")               \
    X(9, QX_VAD_NORM_SCALE, int16_t, 40, "input normalisation scales (Q10)")       \
    X(10, QX_VAD_L1_INPUT_WEIGHTS, int8_t, 19200, "layer 1 input weights 240x80")   \
    X(11, QX_VAD_L1_INPUT_BIAS, int8_t, 240, "layer 1 bias")                       \
    X(12, QX_VAD_L1_RECURRENT_WEIGHTS, int8_t, 19200, "layer 1 recurrent weights") \
    X(13, QX_VAD_L1_RECURRENT_BIAS, int8_t, 240, "layer 1 recurrent bias")         \
    X(14, QX_VAD_L2_INPUT_WEIGHTS, int8_t, 19200, "layer 2 input weights 240x80")   \
    X(15, QX_VAD_L2_INPUT_BIAS, int8_t, 240, "layer 2 bias")                       \
    X(16, QX_VAD_L2_RECURRENT_WEIGHTS, int8_t, 19200, "layer 2 recurrent weights") \
    X(17, QX_VAD_L2_RECURRENT_BIAS, int8_t, 240, "layer 2 recurrent bias")         \
    X(18, QX_VAD_OUTPUT_WEIGHTS, int8_t, 160, "output weights 2x80")               \
    X(19, QX_VAD_OUTPUT_BIAS, int8_t, 2, "output bias")

enum {
    QX_VAD_FIRST_WEIGHT_ROW = 8,
    QX_VAD_WEIGHT_ROW_COUNT = 12,
    QX_VAD_WEIGHT_BYTES = 78082,
};

#define QX_VAD_DECLARE_ROW(row, name, type, count, role) extern const type name[count];
QX_VAD_WEIGHT_ROWS(QX_VAD_DECLARE_ROW)
#undef QX_VAD_DECLARE_ROW
