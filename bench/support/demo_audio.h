// Files of this checkout for the benchmark programs: paths from the source
// root and the samples of the demo clips (16-bit mono WAV).
#pragma once

#include <stdint.h>
#include <stdio.h>
#include <string.h>

#include <algorithm>
#include <string>
#include <vector>

namespace qx_bench {

inline std::string repo_path(const std::string &relative) {
    const std::string here = __FILE__;  // <root>/bench/support/demo_audio.h
    return here.substr(0, here.rfind("bench/")) + relative;
}

// The samples of the "data" chunk; empty when the file cannot be read.
inline std::vector<int16_t> read_wav_samples(const std::string &path) {
    std::vector<uint8_t> b;
    if (FILE *f = fopen(path.c_str(), "rb")) {
        uint8_t chunk[4096];
        size_t n;
        while ((n = fread(chunk, 1, sizeof chunk, f)) > 0) b.insert(b.end(), chunk, chunk + n);
        fclose(f);
    }
    auto le32 = [&](size_t at) { return (uint32_t)(b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (b[at + 3] << 24)); };
    for (size_t at = 12; at + 8 <= b.size();) {
        const uint32_t size = le32(at + 4);
        if (memcmp(&b[at], "data", 4) == 0) {
            std::vector<int16_t> s(std::min<size_t>(size, b.size() - at - 8) / 2);
            memcpy(s.data(), &b[at + 8], s.size() * 2);
            return s;
        }
        at += 8 + (size_t)size + (size & 1);
    }
    return {};
}

}  // namespace qx_bench
