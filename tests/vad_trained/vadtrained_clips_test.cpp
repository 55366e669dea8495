// The shipped voice-activity weights on real audio: synthetic speech in
// several languages (one noisy) gives P(voice) > 0.5 on most frames;
// silence, low noise, hum and pink noise stay below the finalisation
// threshold 0.3; after speech the probability falls below it within a few
// frames; and the trained network gives identical probabilities at every
// processor level and thread count.
#include <gtest/gtest.h>

#include <vector>

#include "engine/vad/vad.h"
#include "runtime/cpu/cpu_device.h"
#include "tests/support/cpu_levels.h"
#include "tests/vad_trained/vad_clips.h"

namespace {

using vad_clips::append;

std::vector<float> run(const std::vector<int16_t> &audio, int32_t threads = 1, int32_t mask = -1) {
    device_context *ctx = nullptr;
    EXPECT_EQ(cpu_context_create_for_test(threads, mask, &ctx), QX_STATUS_SUCCESS);
    voice_activity_detector *vad = nullptr;
    EXPECT_EQ(vad_create(ctx, &vad), QX_STATUS_SUCCESS);
    std::vector<float> p;
    for (size_t at = 0; vad && at + VAD_FRAME_SAMPLES <= audio.size(); at += VAD_FRAME_SAMPLES) {
        float v = -1;
        EXPECT_EQ(vad_process(vad, audio.data() + at, &v), QX_STATUS_SUCCESS);
        p.push_back(v);
    }
    vad_destroy(vad);
    return p;
}

double fraction(const std::vector<float> &p, size_t from, size_t to, bool (*pred)(float)) {
    size_t n = 0;
    for (size_t i = from; i < to; i++) n += pred(p[i]);
    return to > from ? (double)n / (double)(to - from) : 0.0;
}

bool voiced(float p) { return p > 0.5f; }
bool quiet(float p) { return p < 0.3f; }

const char *const kSpeech[] = {"speech_en.wav", "speech_de.wav", "speech_ko_noisy.wav"};

TEST(VadTrained, SpeechClipsAreVoicedAlsoAfterNoise) {
    for (const char *name : kSpeech) {
        SCOPED_TRACE(name);
        const std::vector<int16_t> speech = vad_clips::read_wav(name);
        ASSERT_GT(speech.size(), 16000u);
        const size_t frames = speech.size() / VAD_FRAME_SAMPLES;
        // From a fresh detector, and after two seconds of pink noise (the
        // recurrent state then starts from a non-speech background).
        EXPECT_GE(fraction(run(speech), 0, frames, voiced), 0.8);
        std::vector<int16_t> audio = vad_clips::read_wav("pink_noise.wav");
        append(audio, vad_clips::read_wav("pink_noise.wav"));
        const size_t lead = audio.size() / VAD_FRAME_SAMPLES;
        audio.resize(lead * VAD_FRAME_SAMPLES);
        append(audio, speech);
        EXPECT_GE(fraction(run(audio), lead, lead + frames, voiced), 0.8);
    }
}

TEST(VadTrained, SilenceAndNoiseStayBelowTheFinalisationThreshold) {
    const struct {
        const char *name;
        std::vector<int16_t> audio;
    } cases[] = {
        {"digital silence", vad_clips::silence(4.0)},
        {"dither-level noise", vad_clips::white_noise(4.0, 1.0)},
        {"low noise", vad_clips::white_noise(4.0, 20.0)},
        {"mains hum", vad_clips::hum(4.0, 2000.0)},
        {"pink noise", vad_clips::read_wav("pink_noise.wav")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_FALSE(c.audio.empty());
        const std::vector<float> p = run(c.audio);
        EXPECT_GE(fraction(p, 0, p.size(), quiet), 0.95);
        EXPECT_EQ(fraction(p, 0, p.size(), voiced), 0.0);
    }
}

TEST(VadTrained, ProbabilityFallsSoonAfterSpeechEnds) {
    // What lets silence finalise an utterance: a few frames after the speech
    // every frame is below 0.3, in digital silence and in low noise.
    for (const char *name : kSpeech) {
        for (bool noisy : {false, true}) {
            SCOPED_TRACE(std::string(name) + (noisy ? " + low noise" : " + silence"));
            std::vector<int16_t> audio = vad_clips::read_wav(name);
            const size_t end = audio.size() / VAD_FRAME_SAMPLES;
            audio.resize(end * VAD_FRAME_SAMPLES);
            append(audio, noisy ? vad_clips::white_noise(3.0, 10.0) : vad_clips::silence(3.0));
            const std::vector<float> p = run(audio);
            EXPECT_EQ(fraction(p, end + 10, p.size(), quiet), 1.0);
        }
    }
}

// Each processor level a case of its own, run or skipped as the processor has it.
class VadTrainedLevels : public qx_test::cpu_level_test {};
QX_INSTANTIATE_CPU_LEVELS(VadTrainedLevels);

TEST_P(VadTrainedLevels, IdenticalToPortableAtEveryThreadCount) {
    std::vector<int16_t> audio = vad_clips::read_wav("speech_ko_noisy.wav");
    append(audio, vad_clips::white_noise(1.0, 30.0));
    append(audio, vad_clips::read_wav("speech_en.wav"));
    const std::vector<float> want = run(audio, 1, 0);  // portable
    ASSERT_FALSE(want.empty());
    for (int32_t threads : {1, 3}) EXPECT_EQ(run(audio, threads, mask()), want) << threads;
}

}  // namespace
