// Dumps the engine's front-end features for a file of utterances, exactly as
// the engine computes them: a fresh extractor per utterance, 512-sample frames
// (the last one completed with zeros), two 40-value rows per frame, then zero
// frames up to a whole chunk and one more chunk of zero frames, as utterance
// finalisation feeds them.
//
//   demo_model_features IN.audio OUT.feats CHUNK_FRAMES
//
// IN.audio: records {int32 sample count; int16 samples at 16 kHz}.
// OUT.feats: records {int32 frames; int16 frames x 80 values in Q10}.
#include <stdio.h>
#include <stdlib.h>

#include <vector>

#include "engine/frontend/logmel.h"
#include "tools/standard_output.h"

int main(int argc, char **argv) {
    if (argc != 4) {
        fprintf(stderr, "usage: %s IN.audio OUT.feats CHUNK_FRAMES\n", argv[0]);
        return 2;
    }
    const int chunk = atoi(argv[3]);
    FILE *in = fopen(argv[1], "rb");
    FILE *out = fopen(argv[2], "wb");
    if (!in || !out || chunk < 1) {
        fprintf(stderr, "cannot open files or bad chunk size\n");
        return 1;
    }
    logmel_extractor *x = nullptr;
    if (logmel_create(&x) != QX_STATUS_SUCCESS) return 1;
    std::vector<int16_t> samples, feats;
    int32_t count = 0;
    long records = 0;
    while (fread(&count, 4, 1, in) == 1) {
        if (count < 0) return 1;
        const size_t frames = ((size_t)count + 511) / 512;
        const size_t padded = ((frames + chunk - 1) / chunk + 1) * (size_t)chunk;
        samples.assign(padded * 512, 0);
        if (fread(samples.data(), 2, (size_t)count, in) != (size_t)count) {
            fprintf(stderr, "truncated input\n");
            return 1;
        }
        logmel_reset(x);
        feats.assign(padded * 80, 0);
        for (size_t f = 0; f < padded * 2; f++)
            if (logmel_compute(x, samples.data() + f * 256, feats.data() + f * 40) != QX_STATUS_SUCCESS) return 1;
        const int32_t rows = (int32_t)padded;
        fwrite(&rows, 4, 1, out);
        fwrite(feats.data(), 2, feats.size(), out);
        records++;
    }
    logmel_free(x);
    fclose(in);
    if (!close_written_file(out, "demo_model_features", argv[2])) return 1;
    fprintf(stderr, "%ld utterances\n", records);
    return 0;
}
