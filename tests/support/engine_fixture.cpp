/*
 * Builds synthetic 16 kHz audio and a small tone-detecting model file for end-to-end tests.
 * write_tone_model runs each reference tone through the log-mel front end and takes the band with
 * the highest mean level as that tone's band. It sets each detector's threshold halfway between
 * the competing levels in that band. It then fills an input layer whose paired rows react above or
 * below a threshold, and an output layer that maps those rows to the blank and the tokens, and
 * writes the file with the model writer. tone, silence and append build the clips, write_wav and
 * read_wav store them as mono 16-bit PCM, and temp_path and repo_path name files.
 */
#include "tests/support/engine_fixture.h"

#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <algorithm>
#include <stdexcept>

#include "engine/frontend/logmel.h"
#include "tools/model_writer/graph_writer.h"
#include "tools/model_writer/model_writer.h"

namespace engine_fixture {
namespace {

// Mean log-mel features (in log10 units) of a steady signal.
std::vector<float> mean_features(const std::vector<int16_t> &samples) {
    logmel_extractor *x = nullptr;
    if (logmel_create(&x) != 0) throw std::runtime_error("logmel_create");
    std::vector<float> sum(LOGMEL_BANDS, 0.0f);
    int32_t rows = 0;
    // The loop steps one hop at a time and stops once less than a full hop remains, so trailing
    // samples short of a hop are never computed.
    for (size_t at = 0; at + LOGMEL_HOP <= samples.size(); at += LOGMEL_HOP) {
        int16_t mel[LOGMEL_BANDS];
        logmel_compute(x, samples.data() + at, mel);
        // The first two hops still go through logmel_compute but are left out of the sum and of
        // rows, so only frames after the onset shape the mean.
        if (at < 2 * LOGMEL_HOP) continue;  // skip the onset
        // The extractor's int16 output is read as 1024 per log10 unit, so a value of 2048 adds 2.0
        // to the band's sum.
        for (int i = 0; i < LOGMEL_BANDS; i++) sum[i] += mel[i] / 1024.0f;
        rows++;
    }
    logmel_free(x);
    for (auto &v : sum) v /= (float)rows;
    return sum;
}

// max_element returns the first maximum, so a tie goes to the lower band index.
int32_t loudest_band(const std::vector<float> &f) {
    return (int32_t)(std::max_element(f.begin(), f.end()) - f.begin());
}

}  // namespace

// The sample count truncates seconds * 16000, so 0.4 s gives 6400 samples; each sample is the sine
// rounded to the nearest integer by lrint.
std::vector<int16_t> tone(double hz, double seconds, double amplitude) {
    std::vector<int16_t> out((size_t)(seconds * 16000.0));
    for (size_t i = 0; i < out.size(); i++) out[i] = (int16_t)lrint(amplitude * sin(2.0 * M_PI * hz * i / 16000.0));
    return out;
}

std::vector<int16_t> silence(double seconds) { return std::vector<int16_t>((size_t)(seconds * 16000.0), 0); }

void append(std::vector<int16_t> &to, const std::vector<int16_t> &more) { to.insert(to.end(), more.begin(), more.end()); }

// In samples: 16000 + 6400 + 9600 + 6400 + 9600 + 6400 + 16000 = 70400.
std::vector<int16_t> first_second_first() {
    std::vector<int16_t> audio = silence(1.0);
    append(audio, tone(kToneHi, 0.4));
    append(audio, silence(0.6));
    append(audio, tone(kToneYo, 0.4));
    append(audio, silence(0.6));
    append(audio, tone(kToneHi, 0.4));
    append(audio, silence(1.0));
    return audio;
}

// In samples: 4800 + 6400 + 4800 + 6400 + 8000 = 30400.
std::vector<int16_t> first_then_second() {
    std::vector<int16_t> audio = silence(0.3);
    append(audio, tone(kToneHi, 0.4));
    append(audio, silence(0.3));
    append(audio, tone(kToneYo, 0.4));
    append(audio, silence(0.5));
    return audio;
}

std::string write_tone_model(const tone_model_options &o) {
    // Each reference tone is 0.5 s long, so its mean is taken over the frames after the skipped
    // onset.
    const std::vector<float> hi = mean_features(tone(kToneHi, 0.5));
    const std::vector<float> yo = mean_features(tone(kToneYo, 0.5));
    const std::vector<float> dot = mean_features(tone(kToneDot, 0.5));
    const int32_t band_hi = loudest_band(hi), band_yo = loudest_band(yo), band_dot = loudest_band(dot);
    // Each detector row reads one band only, so two tones in one band would leave no way to tell
    // them apart; such a layout is rejected here.
    if (band_hi == band_yo || band_hi == band_dot || band_yo == band_dot) throw std::runtime_error("tones share a band");
    // Each detector fires halfway between its band with and without its tone
    // (the other tone being the loudest competitor; silence is far lower).
    const float t_hi = 0.5f * (hi[band_hi] + yo[band_hi]);
    // Example: if "yo" averages 3.0 in its band and "hi" averages 1.0 there, the "yo" threshold is
    // 2.0.
    const float t_yo = 0.5f * (yo[band_yo] + hi[band_yo]);
    // Two other tones compete in the "." band, so the larger of their levels is the one the
    // threshold has to clear.
    const float t_dot = 0.5f * (dot[band_dot] + std::max(hi[band_dot], yo[band_dot]));

    // P front-end rows of F bands are stacked into one frame of D = 80 inputs, and the input layer
    // is D by D, so most of its rows stay all zero.
    constexpr int32_t F = 40, P = 2, D = P * F;  // the model width holds a whole stacked frame
    qxmw::model_spec m;
    m.calls_per_chunk = o.calls_per_chunk;
    m.normalizer.a.assign(F, 0.0f);
    m.normalizer.b.assign(F, 1.0f);
    // Input rows: +/-(band - threshold) of both front-end rows of a frame.
    qxmw::tensor_spec input;
    input.tag = 0;
    input.name = "input";
    input.rows = D;
    input.cols = P * F;
    input.values.assign((size_t)D * P * F, 0.0f);
    input.bias.assign(D, 0.0f);
    // Row `row` weights the band by `sign` in each of the P stacked rows and gets bias
    // -sign*P*threshold, so it yields sign*(sum of the band - P*threshold). Example: threshold 2.0
    // and band values 2.5 and 2.7 give +1.2 in the positive row and -1.2 in the negative row.
    auto detect = [&](int32_t row, int32_t band, float threshold, float sign) {
        for (int32_t r = 0; r < P; r++) input.values[(size_t)row * P * F + r * F + band] = sign;
        input.bias[row] = -sign * P * threshold;
    };
    // Rows 0 and 1 form the "hi" pair and rows 2 and 3 the "yo" pair; rows 4 and 5 form the "."
    // pair only with punctuation, and all other rows keep zero weights and bias.
    detect(0, band_hi, t_hi, 1.0f);
    detect(1, band_hi, t_hi, -1.0f);
    detect(2, band_yo, t_yo, 1.0f);
    detect(3, band_yo, t_yo, -1.0f);
    if (o.punctuation) {
        detect(4, band_dot, t_dot, 1.0f);
        detect(5, band_dot, t_dot, -1.0f);
    }
    m.input = input;
    m.input_norm.a.assign(D, 1.0f);
    m.input_norm.b.assign(D, 0.0f);

    // One output for the blank plus one per tone token: 3 outputs, or 4 with punctuation.
    const int32_t V = o.punctuation ? 4 : 3;
    qxmw::tensor_spec out;
    out.tag = 0;
    out.name = "output";
    out.rows = V;
    out.cols = D;
    out.values.assign((size_t)V * D, 0.0f);
    out.bias.assign(V, 0.0f);
    const float gain = 2.0f;
    const int32_t detectors = o.punctuation ? 3 : 2;
    // The blank reads the negative rows 1, 3 and (with punctuation) 5, each weighted
    // gain/detectors. With two detectors each weight is 1.0, and the blank's total weight is 2.0,
    // the same as one token's.
    for (int32_t k = 0; k < detectors; k++) out.values[0 * D + 2 * k + 1] = gain / detectors;  // blank: no tone
    // Each token reads only the positive row of its own detector, with weight gain.
    out.values[1 * D + 0] = gain;      // token 1: the "hi" tone
    out.values[2 * D + 2] = gain;      // token 2: the "yo" tone
    if (o.punctuation) out.values[3 * D + 4] = gain;  // output 3: the "." tone
    m.output = out;

    m.code = o.language;
    m.language.code = o.language;
    m.language.name = "English";
    m.language.symbols = {"h", "y"};
    m.language.word_spacing = o.word_spacing ? 1 : 0;
    if (o.punctuation) {
        m.language.symbols.push_back(".");
        m.language.punctuation = {"."};
        m.language.sentence_end = {"."};
    }
    qxmw::graph_spec g;
    g.words = o.words;
    // Word index 0 goes with token 1 and word index 1 with token 2, matching output rows 1 and 2
    // and the two entries of o.words.
    g.pronunciations = {{0, {1}}, {1, {2}}};
    g.ngrams = {{{0}, 8, 0}, {{1}, 8, 0}};
    m.graph_payload = qxmw::graph_payload(g);

    // An empty option path means a newly created empty temp file, which write_model_file then
    // fills; a write failure throws and returns no path.
    const std::string path = o.path.empty() ? temp_path("qx_tone_model") : o.path;
    if (!qxmw::write_model_file(path, m)) throw std::runtime_error("write_model_file");
    return path;
}

// The name is dir/stem_pid_XXXXXX. mkstemp replaces the six X characters and creates the file, and
// the descriptor is closed at once, so the file stays in place for the caller. If snprintf
// truncates the name to 511 characters and cuts off the X suffix, mkstemp fails and this throws.
std::string temp_path(const std::string &stem) {
    const char *dir = getenv("TMPDIR");
    char name[512];
    snprintf(name, sizeof name, "%s/%s_%d_XXXXXX", dir && *dir ? dir : "/tmp", stem.c_str(), (int)getpid());
    int fd = mkstemp(name);
    if (fd < 0) throw std::runtime_error("mkstemp");
    close(fd);
    return name;
}

void write_wav(const std::string &path, const std::vector<int16_t> &samples) {
    FILE *f = fopen(path.c_str(), "wb");
    if (!f) throw std::runtime_error("cannot write " + path);
    auto u32 = [&](uint32_t v) { fwrite(&v, 4, 1, f); };
    auto u16 = [&](uint16_t v) { fwrite(&v, 2, 1, f); };
    // Two bytes per sample: 1 s = 16000 samples gives 32000 data bytes and a RIFF size of 32036,
    // the 36 covering the rest of the 44-byte header after the first 8 bytes.
    const uint32_t bytes = (uint32_t)samples.size() * 2;
    fwrite("RIFF", 1, 4, f);
    u32(36 + bytes);
    fwrite("WAVEfmt ", 1, 8, f);
    // In order: fmt chunk size 16, PCM format 1, one channel, 16000 Hz, byte rate 32000 (16000 * 1
    // channel * 2 bytes), block align 2, 16 bits per sample.
    u32(16);
    u16(1);
    u16(1);
    u32(16000);
    u32(32000);
    u16(2);
    u16(16);
    fwrite("data", 1, 4, f);
    u32(bytes);
    fwrite(samples.data(), 2, samples.size(), f);
    fclose(f);
}

// Reads the whole file into memory, then walks the chunks that follow the 12-byte RIFF header
// until the first "data" chunk. A file with no data chunk yields an empty vector, as does a file
// that cannot be opened.
std::vector<int16_t> read_wav(const std::string &path) {
    std::vector<int16_t> samples;
    FILE *f = fopen(path.c_str(), "rb");
    if (!f) return samples;
    std::vector<uint8_t> b;
    uint8_t chunk[4096];
    size_t n;
    while ((n = fread(chunk, 1, sizeof chunk, f)) > 0) b.insert(b.end(), chunk, chunk + n);
    fclose(f);
    // Assembles the size from bytes in little-endian order, whatever the host's byte order.
    auto le32 = [&](size_t at) { return (uint32_t)(b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (b[at + 3] << 24)); };
    for (size_t at = 12; at + 8 <= b.size();) {
        const uint32_t size = le32(at + 4);
        if (memcmp(&b[at], "data", 4) == 0) {
            // The count is capped by the bytes actually present, so a truncated file gives only
            // the samples it holds; an odd last byte is dropped by the division by 2.
            const size_t count = std::min<size_t>(size, b.size() - at - 8) / 2;
            samples.resize(count);
            memcpy(samples.data(), &b[at + 8], count * 2);
            break;
        }
        // Chunk bodies are padded to an even length, so a chunk of size 5 moves on by 8 + 5 + 1 =
        // 14 bytes.
        at += 8 + (size_t)size + (size & 1);
    }
    return samples;
}

std::string repo_path(const std::string &relative) {
    // The checkout's root as the build names it (__FILE__ may be relative to
    // the build directory, e.g. when a compiler cache rewrites paths).
    return std::string(QX_SOURCE_DIR) + "/" + relative;
}

}  // namespace engine_fixture
