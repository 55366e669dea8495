// Shared helpers of the trained-detector tests: the committed clips under
// tests/data/vad and a few synthetic backgrounds.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace vad_clips {

// The clip's samples (16 kHz mono 16-bit WAV); empty when it cannot be read.
inline std::vector<int16_t> read_wav(const char *name) {
    std::string path = __FILE__;
    path = path.substr(0, path.rfind('/')) + "/../data/vad/" + name;
    std::vector<int16_t> samples;
    FILE *f = std::fopen(path.c_str(), "rb");
    if (!f) return samples;
    std::vector<uint8_t> b;
    uint8_t chunk[4096];
    size_t n;
    while ((n = std::fread(chunk, 1, sizeof chunk, f)) > 0) b.insert(b.end(), chunk, chunk + n);
    std::fclose(f);
    auto le32 = [&](size_t at) { return (uint32_t)(b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (b[at + 3] << 24)); };
    for (size_t at = 12; at + 8 <= b.size();) {
        const uint32_t size = le32(at + 4);
        if (std::memcmp(&b[at], "data", 4) == 0) {
            const size_t count = std::min<size_t>(size, b.size() - at - 8) / 2;
            samples.resize(count);
            std::memcpy(samples.data(), &b[at + 8], count * 2);
            break;
        }
        at += 8 + size + (size & 1);
    }
    return samples;
}

inline std::vector<int16_t> digital_silence(double seconds) {
    return std::vector<int16_t>((size_t)(seconds * 16000), 0);
}

// Uniform white noise of the given RMS from a fixed generator.
inline std::vector<int16_t> white_noise(double seconds, double rms, uint32_t seed = 1) {
    std::vector<int16_t> x((size_t)(seconds * 16000));
    uint32_t s = seed;
    for (int16_t &v : x) {
        s = s * 1664525u + 1013904223u;
        const double u = (s >> 8) / 16777216.0 * 2.0 - 1.0;  // uniform in [-1, 1): RMS 1/sqrt(3)
        v = (int16_t)std::lround(u * rms * std::sqrt(3.0));
    }
    return x;
}

// Mains hum: 50 Hz and a few harmonics.
inline std::vector<int16_t> hum(double seconds, double amplitude) {
    std::vector<int16_t> x((size_t)(seconds * 16000));
    for (size_t i = 0; i < x.size(); i++) {
        const double t = i / 16000.0;
        double v = 0;
        for (int h = 1; h <= 5; h++) v += std::sin(2 * M_PI * 50.0 * h * t) / h;
        x[i] = (int16_t)std::lround(amplitude * v / 2.0);
    }
    return x;
}

inline void append(std::vector<int16_t> &to, const std::vector<int16_t> &more) {
    to.insert(to.end(), more.begin(), more.end());
}

}  // namespace vad_clips
