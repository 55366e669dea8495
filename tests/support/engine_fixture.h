// A tiny recogniser whose network listens for two tones: the mel band of the
// first tone becomes token 1 (word "hi"), the band of the second token 2
// (word "yo"), anything else the blank. It runs the whole road (front end,
// network, decoder, words) on synthetic audio with known answers.
#pragma once

#include <stdint.h>

#include <string>
#include <vector>

namespace engine_fixture {

constexpr double kToneHi = 600.0;   // Hz, heard as "hi"
constexpr double kToneYo = 2400.0;  // Hz, heard as "yo"
constexpr double kToneDot = 1200.0; // Hz, heard as "." (punctuation models only)

struct tone_model_options {
    int32_t calls_per_chunk = 4;
    bool punctuation = false;  // adds "." as output 3, a punctuation mark, heard at kToneDot
    std::string path;          // empty: a fresh file under the temp directory
    std::string language = "en";  // the model's two-letter language code
    std::vector<std::string> words = {"hi", "yo"};  // the words of the first and the second tone
    bool word_spacing = true;  // false: words are written without blanks between them
};

// A fresh, empty file under the temp directory (TMPDIR or /tmp) whose name
// starts with `stem`, unique to this run: parallel runs never share one.
std::string temp_path(const std::string &stem);

// Writes the model file and returns its path.
std::string write_tone_model(const tone_model_options &options = {});

std::vector<int16_t> tone(double hz, double seconds, double amplitude = 8000.0);
std::vector<int16_t> silence(double seconds);
void append(std::vector<int16_t> &to, const std::vector<int16_t> &more);

// The first tone at 1.0 s, the second at 2.0 s, the first again at 3.0 s
// (0.4 s each), with 1.0 s of silence at both ends: 4.4 s in all.
std::vector<int16_t> first_second_first();

// The first tone at 0.3 s, the second at 1.0 s (0.4 s each), then 0.5 s of
// silence: 2.1 s in all.
std::vector<int16_t> first_then_second();

// A 16 kHz mono 16-bit PCM WAV file of the samples.
void write_wav(const std::string &path, const std::vector<int16_t> &samples);

// The samples of a WAV file's first "data" chunk (16-bit PCM assumed); empty
// when the file cannot be read.
std::vector<int16_t> read_wav(const std::string &path);

// A path inside this checkout, e.g. "tests/data/demo/percent.wav".
std::string repo_path(const std::string &relative);

}  // namespace engine_fixture
