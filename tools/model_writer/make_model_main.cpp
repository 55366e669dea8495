// qx-make-model: writes a random model file.
//
//   qx-make-model OUT.qx [--width D] [--ffn H] [--heads N] [--head-width N]
//                 [--layers L] [--outputs V] [--chunk N] [--cache K]
//                 [--kind dense|named|quantised|mixed] [--bits B]
//                 [--widths 2,4,8] [--vectors] [--seed S] [--lang xx]
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>

#include "tools/model_writer/model_writer.h"

static void print_usage(FILE *to) {
    fprintf(to,
            "usage: qx-make-model OUT.qx [--width D] [--ffn H] [--heads N] [--head-width N] [--layers L]\n"
            "       [--outputs V] [--chunk N] [--cache K] [--kind dense|named|quantised|mixed] [--bits B]\n"
            "       [--widths W1,W2,...] [--vectors] [--seed S] [--lang xx]\n");
}

static int usage(void) {
    print_usage(stderr);
    return 2;
}

int main(int argc, char **argv) {
    for (int i = 1; i < argc; i++) {
        if (strcmp(argv[i], "--help") == 0 || strcmp(argv[i], "-h") == 0) {
            print_usage(stdout);
            return 0;
        }
    }
    if (argc < 2 || argv[1][0] == '-') return usage();
    qxmw::model_options o;
    for (int i = 2; i < argc; i++) {
        const std::string a = argv[i];
        if (a == "--vectors") {
            o.vectors = true;
            continue;
        }
        if (i + 1 >= argc) return usage();
        const char *v = argv[++i];
        if (a == "--width") o.width = atoi(v);
        else if (a == "--ffn") o.ffn_inner = atoi(v);
        else if (a == "--heads") o.heads = atoi(v);
        else if (a == "--head-width") o.head_width = atoi(v);
        else if (a == "--layers") o.layers = atoi(v);
        else if (a == "--outputs") o.outputs = atoi(v);
        else if (a == "--chunk") o.calls_per_chunk = atoi(v);
        else if (a == "--cache") o.cache_frames = atoi(v);
        else if (a == "--bits") o.bits = atoi(v);
        else if (a == "--seed") o.seed = strtoull(v, nullptr, 10);
        else if (a == "--lang") o.language = v;
        else if (a == "--widths") {
            o.mixed_widths.clear();
            for (const char *p = v; *p;) {
                o.mixed_widths.push_back(atoi(p));
                const char *comma = strchr(p, ',');
                if (!comma) break;
                p = comma + 1;
            }
        } else if (a == "--kind") {
            const std::string k = v;
            if (k == "dense") o.kind = qxmw::weight_kind::dense;
            else if (k == "named") o.kind = qxmw::weight_kind::named_dense;
            else if (k == "quantised") o.kind = qxmw::weight_kind::quantised;
            else if (k == "mixed") o.kind = qxmw::weight_kind::mixed;
            else return usage();
        } else {
            return usage();
        }
    }
    const bool quantised = o.kind == qxmw::weight_kind::quantised || o.kind == qxmw::weight_kind::mixed;
    const int32_t W = o.heads * o.head_width;
    if (o.width < 80 || o.ffn_inner < 1 || W < 1 || o.outputs < 2 || o.layers < 0 || o.calls_per_chunk < 1 ||
        o.bits < 1 || o.bits > 8 || o.head_width % 2 != 0 ||
        (quantised && (o.width % 16 || o.ffn_inner % 8 || W % 16 || o.outputs % 16))) {
        fprintf(stderr, "qx-make-model: inconsistent dimensions (width >= 80; quantised weights need width, "
                        "heads x head width and outputs multiples of 16 and ffn a multiple of 8)\n");
        return 2;
    }
    for (int32_t w : o.mixed_widths)
        if (w < 1 || w > 8) return usage();
    if (!qxmw::write_model_file(argv[1], qxmw::random_model(o))) {
        fprintf(stderr, "qx-make-model: cannot write %s\n", argv[1]);
        return 1;
    }
    return 0;
}
