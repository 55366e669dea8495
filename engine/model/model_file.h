// Whole model file: VELLITH, the five decoder values, LANGINF (checked
// against the VELLITH language code), VLGRAPH and VLWORDS, read front to
// back in one pass.
#pragma once

#include <stdint.h>
#include <stdio.h>

#include "base/include/qx_vellith.h"
#include "engine/model/language_info.h"
#include "engine/model/vellith.h"

struct decoding_graph;

typedef struct model_file {
    vellith_model acoustic;
    // graph weight scale, blank penalty, punctuation penalty, beam, output
    // beam; Q10 (value = integer / 1024)
    int16_t decoder_values[5];
    language_info *language;
    struct decoding_graph *graph;
    word_confidence *confidence;
} model_file;

// Reads the model from `file` (positioned at its start) into *out, which is
// cleared first. A failing section pushes its own records and then 204
// "Loading parameters failed with `%s`."; short decoder values push 202, a
// language mismatch 104, a graph reading a token the network does not
// output 211 with both numbers. On failure everything read is freed and *out is
// left cleared. The caller closes the file.
qx_status_t model_file_read(device_context *ctx, FILE *file, model_file *out);

// Frees every member and clears them.
void model_file_release(device_context *ctx, model_file *model);
