// Writes the seed inputs of every fuzz target into <dir>/<target>/: the demo
// model and small writer-made models (every weight kind, 0 to 2 layers, odd
// and narrow shapes) as whole files, and their VELLITH and LANGINF sections
// and VLGRAPH payloads for the section targets; for the audio target, the
// tone model's tones and silence under several option bytes.
//
//   qx_fuzz_seeds DEMO_MODEL OUT_DIR
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "tests/support/engine_fixture.h"
#include "tools/model_writer/model_writer.h"

namespace {

bool write_file(const std::string &path, const std::vector<uint8_t> &bytes) {
    FILE *f = fopen(path.c_str(), "wb");
    if (!f) return false;
    const bool ok = fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    return fclose(f) == 0 && ok;
}

std::vector<uint8_t> read_file(const std::string &path) {
    std::vector<uint8_t> bytes;
    FILE *f = fopen(path.c_str(), "rb");
    if (!f) return bytes;
    uint8_t buf[65536];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, f)) > 0) bytes.insert(bytes.end(), buf, buf + n);
    fclose(f);
    return bytes;
}

int32_t i32_at(const std::vector<uint8_t> &b, size_t at) {
    int32_t v = 0;
    if (at + 4 <= b.size()) memcpy(&v, &b[at], 4);
    return v;
}

// Splits a model file into its sections: VELLITH, LANGINF, VLGRAPH (the
// 10 decoder bytes after VELLITH skipped). Empty when the framing is off.
bool split(const std::vector<uint8_t> &file, std::vector<uint8_t> *network, std::vector<uint8_t> *language,
           std::vector<uint8_t> *graph_payload) {
    size_t at = 0;
    std::vector<uint8_t> *parts[3] = {network, language, graph_payload};
    for (int k = 0; k < 3; k++) {
        const int32_t size = i32_at(file, at);
        if (size < 16 || at + (size_t)size > file.size()) return false;
        const size_t from = k == 2 ? at + 16 : at;
        parts[k]->assign(file.begin() + (long)from, file.begin() + (long)(at + (size_t)size));
        at += (size_t)size + (k == 0 ? 10 : 0);
    }
    return true;
}

// Inputs of the audio target: an option byte, then the samples (little endian).
bool write_pcm_seeds(const std::string &dir) {
    using namespace engine_fixture;
    // "hi", "yo" and "." in 0.8 s: short inputs keep the runs fast.
    std::vector<int16_t> tones = silence(0.05);
    for (double hz : {kToneHi, kToneYo, kToneDot}) {
        append(tones, tone(hz, 0.15));
        append(tones, silence(0.1));
    }
    const struct {
        uint8_t options;
        std::vector<int16_t> samples;
    } seeds[] = {
        {0x00, tones},                   // plain
        {0x07, tones},                   // punctuation, normalisation, 0.1 s endpoints
        {0x0d, tones},                   // punctuation, 2 s endpoints
        {0x08, silence(0.2)},            // quiet, 0.5 s endpoints
        {0x02, tone(kToneHi, 0.1, 32767)},  // loud and clipped
    };
    int index = 0;
    for (const auto &seed : seeds) {
        std::vector<uint8_t> bytes = {seed.options};
        for (int16_t v : seed.samples) {
            bytes.push_back((uint8_t)((uint16_t)v & 0xff));
            bytes.push_back((uint8_t)((uint16_t)v >> 8));
        }
        if (!write_file(dir + "/seed" + std::to_string(index++), bytes)) return false;
    }
    return true;
}

}  // namespace

int main(int argc, char **argv) {
    if (argc != 3) {
        fprintf(stderr, "usage: qx_fuzz_seeds DEMO_MODEL OUT_DIR\n");
        return 2;
    }
    const std::string out = argv[2];
    const char *targets[] = {"model_file", "network_section", "language_section", "graph_payload", "pcm"};
    mkdir(out.c_str(), 0755);
    for (const char *t : targets) mkdir((out + "/" + t).c_str(), 0755);

    std::vector<std::vector<uint8_t>> files;
    const std::vector<uint8_t> demo = read_file(argv[1]);
    if (demo.empty()) {
        fprintf(stderr, "cannot read %s\n", argv[1]);
        return 1;
    }
    files.push_back(demo);
    struct shape {
        qxmw::weight_kind kind;
        int32_t layers, width, inner, heads, head_width, rows_per_call, features, calls, cache;
    } shapes[] = {
        {qxmw::weight_kind::dense, 1, 24, 4, 2, 3, 1, 13, 2, 0},
        {qxmw::weight_kind::dense, 2, 16, 2, 1, 1, 2, 5, 3, 4},
        {qxmw::weight_kind::quantised, 1, 32, 8, 1, 16, 2, 8, 2, 3},
        {qxmw::weight_kind::mixed, 1, 80, 8, 1, 16, 2, 40, 2, 0},
        {qxmw::weight_kind::dense, 0, 16, 8, 1, 2, 1, 16, 1, 0},
    };
    uint64_t seed = 1;
    for (const shape &s : shapes) {
        qxmw::model_options o;
        o.kind = s.kind;
        o.layers = s.layers;
        o.width = s.width;
        o.ffn_inner = s.inner;
        o.heads = s.heads;
        o.head_width = s.head_width;
        o.rows_per_call = s.rows_per_call;
        o.features = s.features;
        o.calls_per_chunk = s.calls;
        o.cache_frames = s.cache;
        o.outputs = 16;
        o.bits = 3;
        o.mixed_widths = {1, 4};
        o.vectors = s.kind == qxmw::weight_kind::mixed;
        o.seed = seed++;
        files.push_back(qxmw::model_file_bytes(qxmw::random_model(o)));
    }
    int index = 0;
    for (const std::vector<uint8_t> &f : files) {
        const std::string name = "/seed" + std::to_string(index++);
        std::vector<uint8_t> network, language, graph;
        if (!split(f, &network, &language, &graph)) {
            fprintf(stderr, "seed %d: sections do not split\n", index - 1);
            return 1;
        }
        // The demo model's network is large; the section target gets the
        // writer-made networks only.
        const bool ok = write_file(out + "/model_file" + name, f) &&
                        (index == 1 || write_file(out + "/network_section" + name, network)) &&
                        write_file(out + "/language_section" + name, language) &&
                        write_file(out + "/graph_payload" + name, graph);
        if (!ok) {
            fprintf(stderr, "cannot write seeds under %s\n", out.c_str());
            return 1;
        }
    }
    if (!write_pcm_seeds(out + "/pcm")) {
        fprintf(stderr, "cannot write seeds under %s/pcm\n", out.c_str());
        return 1;
    }
    return 0;
}
