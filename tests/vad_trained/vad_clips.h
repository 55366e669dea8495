// Shared helpers of the trained-detector tests: the committed clips under
// tests/data/vad and a few synthetic backgrounds.
#pragma once

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "tests/support/engine_fixture.h"

namespace vad_clips {

using engine_fixture::append;
using engine_fixture::silence;  // digital silence

// A committed clip under tests/data/vad; empty when it cannot be read.
inline std::vector<int16_t> read_wav(const char *name) {
    return engine_fixture::read_wav(engine_fixture::repo_path(std::string("tests/data/vad/") + name));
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

}  // namespace vad_clips
