// The engine's gating with the shipped voice-activity weights (no scripted
// probability): speech followed by silence finalises the utterance once the
// last 156 frames are all below 0.3, and with an endpoint duration the
// endpoint flag rises after the speech, not during it.
#include <gtest/gtest.h>

#include <stdio.h>

#include <algorithm>
#include <string>
#include <vector>

#include "engine/decoder/decoder.h"
#include "engine/engine.h"
#include "tests/support/engine_fixture.h"
#include "tests/support/stream_support.h"
#include "tests/vad_trained/vad_clips.h"

namespace {

class TrainedGate : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        qx_log_disable();
        model_path = new std::string(engine_fixture::write_tone_model());
    }
    static void TearDownTestSuite() {
        remove(model_path->c_str());
        delete model_path;
    }
    void TearDown() override { qx_vellith_delete(engine); }

    // One frame; returns the endpoint flag (false when not asked for).
    bool process(const int16_t *frame, bool want_endpoint) {
        char *text = nullptr;
        int32_t n = 0;
        qx_vellith_word_t *words = nullptr;
        bool endpoint = false;
        EXPECT_EQ(qx_vellith_process(engine, frame, &text, &n, &words, want_endpoint ? &endpoint : nullptr),
                  QX_STATUS_SUCCESS);
        qx_vellith_transcript_delete(text);
        qx_vellith_words_delete(n, words);
        return endpoint;
    }

    bool window_is_empty() const {
        return std::all_of(engine->silence_window, engine->silence_window + engine->silence_window_length,
                           [](float v) { return v == 0.0f; });
    }

    static std::string *model_path;
    qx_vellith_t *engine = nullptr;
};
std::string *TrainedGate::model_path;

std::vector<int16_t> whole_frames(std::vector<int16_t> audio) {
    audio.resize(audio.size() / 512 * 512);
    return audio;
}

TEST_F(TrainedGate, SilenceAfterSpeechFinalisesOnce) {
    for (const char *name : {"speech_en.wav", "speech_ko_noisy.wav"}) {
        SCOPED_TRACE(name);
        qx_vellith_delete(engine);
        engine = nullptr;
        ASSERT_EQ(qx_vellith_init(model_path->c_str(), "cpu:1", 0.0f, false, false, &engine), QX_STATUS_SUCCESS);
        std::vector<int16_t> audio = whole_frames(vad_clips::read_wav(name));
        const int speech_frames = (int)(audio.size() / 512);
        ASSERT_GT(speech_frames, 30);
        vad_clips::append(audio, vad_clips::silence(6.0));
        std::vector<int> finalised_at;
        for (int i = 0; (size_t)(i + 1) * 512 <= audio.size(); i++) {
            const int32_t before = decoder_frame_count(engine->decoder);
            process(audio.data() + (size_t)i * 512, false);
            // A finalisation empties the 5-second window and decodes at least
            // one whole chunk of silence.
            if (window_is_empty()) {
                EXPECT_GE(decoder_frame_count(engine->decoder) - before, engine->calls_per_chunk);
                finalised_at.push_back(i);
            }
        }
        // The first silent frame is `speech_frames`, so 156 quiet frames end
        // near speech_frames + 155: a few frames earlier when the last sounds
        // of the clip are already quiet, a few later for the hangover. A
        // detector that missed the speech would finalise at frame 155.
        ASSERT_EQ(finalised_at.size(), 1u);
        EXPECT_GE(finalised_at[0], speech_frames + 155 - 5);
        EXPECT_LE(finalised_at[0], speech_frames + 155 + 10);
    }
}

TEST_F(TrainedGate, EndpointRisesAfterSpeech) {
    // 0.5 s: a window of 15 frames.
    ASSERT_EQ(qx_vellith_init(model_path->c_str(), "cpu:1", 0.5f, false, false, &engine), QX_STATUS_SUCCESS);
    ASSERT_EQ(engine->endpoint_window_length, 15);
    // A tone the test model hears as a word, then speech, then silence.
    std::vector<int16_t> audio = whole_frames(engine_fixture::tone(engine_fixture::kToneHi, 0.4));
    vad_clips::append(audio, whole_frames(vad_clips::read_wav("speech_en.wav")));
    const int speech_end = (int)(audio.size() / 512);
    vad_clips::append(audio, vad_clips::silence(3.0));
    qx_test::stream_options options;
    options.pad_last = false;
    options.flush = false;
    options.want_endpoint = true;
    const qx_test::stream_output out = qx_test::stream_audio(engine, audio, options);
    ASSERT_EQ(out.status, QX_STATUS_SUCCESS);
    const std::vector<bool> &flags = out.endpoints;
    // Never during the tone and the speech; raised within the window length
    // (plus a few frames of hangover) after the speech, and kept in the silence.
    const auto first = std::find(flags.begin(), flags.end(), true);
    ASSERT_NE(first, flags.end());
    const int raised = (int)(first - flags.begin());
    EXPECT_GE(raised, speech_end + 14 - 5);
    EXPECT_LE(raised, speech_end + 14 + 10);
    EXPECT_TRUE(std::all_of(first, flags.end(), [](bool f) { return f; }));
}

}  // namespace
