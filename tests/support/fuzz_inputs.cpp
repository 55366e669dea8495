// Bodies of the fuzz targets (see fuzz_inputs.h).
#include "tests/support/fuzz_inputs.h"

#include <stdio.h>
#include <string.h>
#include <unistd.h>

#include <vector>

#include "engine/decoder/decoder.h"
#include "engine/decoder/graph.h"
#include "engine/decoder/step.h"
#include "base/errors.h"
#include "base/include/qx_vellith.h"
#include "engine/model/language_info.h"
#include "engine/model/model_section.h"
#include "engine/model/vellith.h"
#include "runtime/cpu/cpu_device.h"
#include "tests/support/engine_fixture.h"
#include "tests/support/model_support.h"
#include "tools/model_writer/model_writer.h"

namespace qxfuzz {

namespace {

// Releases the transcript and the word array of one call; callers reach this only after that call
// returned success.
void release_results(char *text, int32_t n, qx_vellith_word_t *words) {
    qx_vellith_transcript_delete(text);
    qx_vellith_words_delete(n, words);
}

// Drops the calling thread's error messages so they do not pile up.
void clear_errors() {
    // Taking the stack and freeing it discards the messages, so repeated inputs in one process do
    // not add up on the thread's stack.
    char **stack = nullptr;
    int32_t depth = 0;
    if (qx_get_error_stack(&stack, &depth) == QX_STATUS_SUCCESS) qx_free_error_stack(stack);
}

// The tone model with punctuation, written at first use and removed at exit.
struct tone_model_file {
    std::string path;
    tone_model_file() {
        engine_fixture::tone_model_options o;
        o.punctuation = true;
        path = engine_fixture::write_tone_model(o);
    }
    ~tone_model_file() { remove(path.c_str()); }
};

}  // namespace

void model_file(const uint8_t *data, size_t size) {
    // One path per process, built from the pid and computed once; every input overwrites the same
    // file, and it is removed after each input.
    static const std::string path = [] {
        const char *dir = getenv("TMPDIR");
        return std::string(dir && *dir ? dir : "/tmp") + "/qx_fuzz_" + std::to_string(getpid()) + ".qx";
    }();
    FILE *f = fopen(path.c_str(), "wb");
    if (!f) return;
    // A short write or a failed close skips the input without starting an engine.
    const bool written = fwrite(data, 1, size, f) == size;
    if (fclose(f) != 0 || !written) return;
    qx_log_disable();
    qx_vellith_t *e = nullptr;
    // In the order pcm also uses: endpoint after 0.5 s, punctuation on, text normalisation off,
    // one CPU thread.
    if (qx_vellith_init(path.c_str(), "cpu:1", 0.5f, true, false, &e) == QX_STATUS_SUCCESS) {
        std::vector<int16_t> frame(512);
        // A fixed pattern derived from the sample index, so every loaded model receives the same
        // 512-sample frame, the frame length pcm uses too.
        for (size_t i = 0; i < frame.size(); i++) frame[i] = (int16_t)((i * 2654435761u) >> 20);
        char *text = nullptr;
        int32_t n = 0;
        qx_vellith_word_t *words = nullptr;
        bool endpoint = false;
        if (qx_vellith_process(e, frame.data(), &text, &n, &words, &endpoint) == QX_STATUS_SUCCESS)
            release_results(text, n, words);
        if (qx_vellith_flush(e, &text, &n, &words) == QX_STATUS_SUCCESS) release_results(text, n, words);
        qx_vellith_delete(e);
    }
    clear_errors();
    remove(path.c_str());
}

void network_section(const uint8_t *data, size_t size) {
    device_context *ctx = nullptr;
    // If the context cannot be created the input is skipped; the context is released only after
    // the model that used it.
    if (cpu_context_create_for_test(1, -1, &ctx) != QX_STATUS_SUCCESS) return;
    FILE *f = qxtest::memory_file(std::vector<uint8_t>(data, data + size));
    if (f) {
        vellith_model m;
        // The model starts zeroed, and vellith_model_release runs on it whatever
        // model_section_read returned.
        memset(&m, 0, sizeof m);
        model_section_read(&VELLITH_SECTION, ctx, f, &m);
        vellith_model_release(ctx, &m);
        fclose(f);
    }
    device_context_release(ctx);
    clear_errors();
}

void language_section(const uint8_t *data, size_t size) {
    FILE *f = qxtest::memory_file(std::vector<uint8_t>(data, data + size));
    if (!f) return;
    language_info *l = nullptr;
    // A language section is read without a device context; the record is freed only when the read
    // succeeded.
    if (model_section_read(&LANGINF_SECTION, nullptr, f, &l) == QX_STATUS_SUCCESS) langinf_free(l);
    fclose(f);
    clear_errors();
}

void graph_payload(const uint8_t *data, size_t size) {
    // The language record of the writer's models: symbols "a", "s2".. with
    // "." and "?" as punctuation and sentence ends.
    static const std::vector<uint8_t> language_bytes = qxmw::language_payload(qxmw::default_language("en", 16));
    language_info *language = nullptr;
    if (langinf_parse_payload((const char *)language_bytes.data(), (int64_t)language_bytes.size(), &language) !=
        QX_STATUS_SUCCESS)
        return;
    decoding_graph *graph = nullptr;
    if (graph_parse_payload(data, (int64_t)size, language, &graph) == QX_STATUS_SUCCESS) {
        // The decoder gets one output per token up to the highest the graph uses; graphs needing
        // more than 4096 outputs skip decoding, which bounds the score buffer at 2 * 4096 floats.
        const int32_t outputs = graph_max_token(graph) + 1;
        const decoder_values values = {1.0f, 0.0f, 0.0f, 8.0f, -1.0f};
        beam_decoder *d = nullptr;
        if (outputs <= 4096 && beam_decoder_create(graph, language, &values, 1, outputs, &d) == QX_STATUS_SUCCESS) {
            // Two frames: the first output likely, the rest shared evenly.
            std::vector<float> scores((size_t)outputs * 2, -2.0f);
            scores[0] = scores[(size_t)outputs] = -0.1f;
            decoded_words w{};
            const frame_clock clock = frame_clock_decoder_time(2);
            if (decoder_advance(d, scores.data(), 2, &clock, nullptr, &w) == QX_STATUS_SUCCESS) decoded_words_clear(&w);
            beam_decoder_free(d);
        }
        graph_free(graph);
    }
    langinf_free(language);
    clear_errors();
}

void pcm(const uint8_t *data, size_t size) {
    // The model is written on the first call, even when that input is empty.
    static const tone_model_file model;
    if (size == 0) return;
    static const float endpoint_seconds[4] = {0.0f, 0.1f, 0.5f, 2.0f};
    // Example: options 0x0D (binary 1101) turns punctuation on, leaves normalisation off and picks
    // endpoint_seconds[3] = 2.0 s.
    const uint8_t options = data[0];
    qx_log_disable();
    qx_vellith_t *e = nullptr;
    const bool punctuation = options & 1, normalisation = options & 2;
    if (qx_vellith_init(model.path.c_str(), "cpu:1", endpoint_seconds[(options >> 2) & 3], punctuation, normalisation,
                        &e) != QX_STATUS_SUCCESS) {
        // An engine that fails to start consumes the input; its messages are cleared before
        // returning.
        clear_errors();
        return;
    }
    // The remaining bytes form samples two at a time; an odd last byte is ignored, and a one-byte
    // input reaches only the final flush.
    const size_t samples = (size - 1) / 2;
    std::vector<int16_t> frame(512);
    char *text = nullptr;
    int32_t n = 0;
    qx_vellith_word_t *words = nullptr;
    for (size_t at = 0; at < samples; at += frame.size()) {
        for (size_t i = 0; i < frame.size(); i++) {
            const size_t k = at + i;
            // Low byte first: data bytes 0x34, 0x12 give the sample 0x1234; positions past the
            // last sample in the final frame are zero.
            frame[i] = k < samples ? (int16_t)(uint16_t)(data[1 + 2 * k] | data[2 + 2 * k] << 8) : 0;
        }
        bool endpoint = false;
        if (qx_vellith_process(e, frame.data(), &text, &n, &words, &endpoint) == QX_STATUS_SUCCESS)
            release_results(text, n, words);
        // An endpoint flushes mid-stream, so later frames run on the engine after a flush.
        if (endpoint && qx_vellith_flush(e, &text, &n, &words) == QX_STATUS_SUCCESS) release_results(text, n, words);
    }
    // The closing flush runs whether or not the last frame reported an endpoint.
    if (qx_vellith_flush(e, &text, &n, &words) == QX_STATUS_SUCCESS) release_results(text, n, words);
    qx_vellith_delete(e);
    clear_errors();
}

// The names match the function names; only an unknown name returns false.
bool run(const std::string &name, const uint8_t *data, size_t size) {
    if (name == "model_file") model_file(data, size);
    else if (name == "pcm") pcm(data, size);
    else if (name == "network_section") network_section(data, size);
    else if (name == "language_section") language_section(data, size);
    else if (name == "graph_payload") graph_payload(data, size);
    else return false;
    return true;
}

}  // namespace qxfuzz
