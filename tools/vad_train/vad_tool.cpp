// The library's voice-activity pieces over 16 kHz mono 16-bit WAV files, for
// training and evaluating the detector's weights.
//
//   vad_tool features IN.wav OUT.i16
//       The detector's input per 512-sample frame: the two 40-value log-mel
//       rows (Q10) of the library's front end, 80 int16 per frame.
//   vad_tool probs [--weights FILE] [--threads N] [--mask M] IN.wav... OUT_DIR|OUT.f32
//       P(voice) per frame from the library's detector (a fresh detector per
//       file), float32 per frame. Without --weights the compiled-in weights
//       run; with it, the weights file (the rows 8 to 19 concatenated). With
//       several inputs the last argument is a directory and each output is
//       named after its input with ".f32".
// A trailing partial frame is dropped.
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "engine/frontend/logmel.h"
#include "engine/vad/vad.h"
#include "engine/vad/vad_weights.h"
#include "runtime/cpu/cpu_device.h"
#include "runtime/device.h"
#include "tools/standard_output.h"

namespace {

bool read_file(const std::string &path, std::vector<uint8_t> &bytes) {
    FILE *f = std::fopen(path.c_str(), "rb");
    if (!f) return false;
    uint8_t chunk[65536];
    size_t n;
    while ((n = std::fread(chunk, 1, sizeof chunk, f)) > 0) bytes.insert(bytes.end(), chunk, chunk + n);
    bool ok = !std::ferror(f);
    std::fclose(f);
    return ok;
}

// Writes `size` bytes to `path`; false after saying why they could not be.
bool write_file(const std::string &path, const void *data, size_t size) {
    errno = 0;
    FILE *f = std::fopen(path.c_str(), "wb");
    if (f) std::fwrite(data, 1, size, f);
    return close_written_file(f, "vad_tool", path.c_str());
}

uint32_t le32(const uint8_t *p) { return p[0] | (p[1] << 8) | (p[2] << 16) | ((uint32_t)p[3] << 24); }
uint16_t le16(const uint8_t *p) { return (uint16_t)(p[0] | (p[1] << 8)); }

// The samples of a RIFF/WAVE file of 16-bit mono PCM at 16 kHz.
bool read_wav(const std::string &path, std::vector<int16_t> &samples) {
    std::vector<uint8_t> b;
    if (!read_file(path, b) || b.size() < 12 || std::memcmp(b.data(), "RIFF", 4) != 0 ||
        std::memcmp(b.data() + 8, "WAVE", 4) != 0) {
        std::fprintf(stderr, "vad_tool: %s is not a WAV file\n", path.c_str());
        return false;
    }
    bool format_ok = false;
    size_t at = 12;
    while (at + 8 <= b.size()) {
        const uint32_t size = le32(b.data() + at + 4);
        const size_t body = at + 8;
        const size_t avail = b.size() - body;
        if (std::memcmp(b.data() + at, "fmt ", 4) == 0 && size >= 16 && avail >= 16) {
            const uint8_t *f = b.data() + body;
            format_ok = le16(f) == 1 && le16(f + 2) == 1 && le32(f + 4) == 16000 && le16(f + 14) == 16;
        } else if (std::memcmp(b.data() + at, "data", 4) == 0) {
            if (!format_ok) break;
            const size_t n = (size < avail ? size : avail) / 2;
            samples.resize(n);
            for (size_t i = 0; i < n; i++) samples[i] = (int16_t)le16(b.data() + body + 2 * i);
            return true;
        }
        at = body + size + (size & 1);
    }
    std::fprintf(stderr, "vad_tool: %s is not 16 kHz mono 16-bit PCM\n", path.c_str());
    return false;
}

int run_features(const std::string &in, const std::string &out) {
    std::vector<int16_t> pcm;
    if (!read_wav(in, pcm)) return 1;
    logmel_extractor *ex = nullptr;
    if (logmel_create(&ex) != QX_STATUS_SUCCESS) return 1;
    const size_t frames = pcm.size() / VAD_FRAME_SAMPLES;
    std::vector<int16_t> feats(frames * 2 * LOGMEL_BANDS);
    for (size_t t = 0; t < frames; t++)
        for (int half = 0; half < 2; half++)
            if (logmel_compute(ex, pcm.data() + t * VAD_FRAME_SAMPLES + half * LOGMEL_HOP,
                               feats.data() + (2 * t + half) * LOGMEL_BANDS) != QX_STATUS_SUCCESS) {
                logmel_free(ex);
                return 1;
            }
    logmel_free(ex);
    if (!write_file(out, feats.data(), feats.size() * sizeof(int16_t))) return 1;
    return 0;
}

// A copy of the detector's table whose constant rows come from a weights file.
struct FileTable {
    device_buffer rows[VAD_BUFFER_COUNT];
    void *storage = nullptr;
    ~FileTable() { std::free(storage); }
    bool load(const std::string &path) {
        std::vector<uint8_t> bytes;
        if (!read_file(path, bytes) || bytes.size() != (size_t)QX_VAD_WEIGHT_BYTES) {
            std::fprintf(stderr, "vad_tool: %s is not a %d-byte weights file\n", path.c_str(),
                         (int)QX_VAD_WEIGHT_BYTES);
            return false;
        }
        std::memcpy(rows, vad_buffer_table, sizeof rows);
        // Each row 32-byte aligned, like the compiled-in arrays.
        size_t total = 0;
        for (int i = QX_VAD_FIRST_WEIGHT_ROW; i < VAD_BUFFER_COUNT; i++) total += (rows[i].size + 31) / 32 * 32;
        storage = std::aligned_alloc(32, total);
        if (!storage) return false;
        size_t at = 0, from = 0;
        for (int i = QX_VAD_FIRST_WEIGHT_ROW; i < VAD_BUFFER_COUNT; i++) {
            uint8_t *dst = (uint8_t *)storage + at;
            std::memcpy(dst, bytes.data() + from, rows[i].size);
            rows[i].data = dst;
            from += rows[i].size;
            at += (rows[i].size + 31) / 32 * 32;
        }
        return true;
    }
};

std::string output_for(const std::string &in, const std::string &dir) {
    size_t slash = in.rfind('/');
    std::string base = slash == std::string::npos ? in : in.substr(slash + 1);
    size_t dot = base.rfind('.');
    if (dot != std::string::npos) base.resize(dot);
    return dir + "/" + base + ".f32";
}

int run_probs(int argc, char **argv) {
    std::string weights;
    int threads = 1, mask = -1;
    int i = 0;
    for (; i < argc && std::strncmp(argv[i], "--", 2) == 0; i += 2) {
        if (i + 1 >= argc) return 2;
        if (std::strcmp(argv[i], "--weights") == 0)
            weights = argv[i + 1];
        else if (std::strcmp(argv[i], "--threads") == 0)
            threads = std::atoi(argv[i + 1]);
        else if (std::strcmp(argv[i], "--mask") == 0)
            mask = (int)std::strtol(argv[i + 1], nullptr, 0);
        else
            return 2;
    }
    const int inputs = argc - i - 1;
    if (inputs < 1) return 2;
    FileTable file_table;
    const device_buffer *table = vad_buffer_table;
    if (!weights.empty()) {
        if (!file_table.load(weights)) return 1;
        table = file_table.rows;
    }
    const std::string last = argv[argc - 1];
    for (int k = 0; k < inputs; k++) {
        const std::string in = argv[i + k];
        const std::string out = inputs == 1 ? last : output_for(in, last);
        std::vector<int16_t> pcm;
        if (!read_wav(in, pcm)) return 1;
        device_context *ctx = nullptr;
        voice_activity_detector *vad = nullptr;
        if (cpu_context_create_for_test(threads, mask, &ctx) != QX_STATUS_SUCCESS ||
            vad_create_from_table(ctx, table, &vad) != QX_STATUS_SUCCESS) {
            std::fprintf(stderr, "vad_tool: cannot make the detector\n");
            return 1;
        }
        const size_t frames = pcm.size() / VAD_FRAME_SAMPLES;
        std::vector<float> p(frames);
        for (size_t t = 0; t < frames; t++)
            if (vad_process(vad, pcm.data() + t * VAD_FRAME_SAMPLES, &p[t]) != QX_STATUS_SUCCESS) {
                vad_destroy(vad);
                return 1;
            }
        vad_destroy(vad);
        if (!write_file(out, p.data(), p.size() * sizeof(float))) return 1;
    }
    return 0;
}

int usage() {
    std::fprintf(stderr,
                 "usage: vad_tool features IN.wav OUT.i16\n"
                 "       vad_tool probs [--weights FILE] [--threads N] [--mask M] IN.wav... OUT_DIR|OUT.f32\n");
    return 2;
}

}  // namespace

int main(int argc, char **argv) {
    if (argc == 4 && std::strcmp(argv[1], "features") == 0) return run_features(argv[2], argv[3]);
    if (argc >= 4 && std::strcmp(argv[1], "probs") == 0) {
        int r = run_probs(argc - 2, argv + 2);
        return r == 2 ? usage() : r;
    }
    return usage();
}
