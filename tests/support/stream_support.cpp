/*
 * Drives an engine through the public streaming calls. stream_audio cuts the audio into frames of
 * qx_vellith_frame_length samples and passes each to qx_vellith_process, through run_call when one
 * is set; take then appends each successful call's text and words to one stream_output and frees
 * them. A failed call records its frame and, if it is the first failure, its status, then stops or
 * goes on as the options say; flush runs last. heard_with_times builds an engine, streams without
 * padding and renders the result as one comparable string.
 */
#include "tests/support/stream_support.h"

namespace qx_test {

namespace {

// Takes ownership of the text and words from one successful call: it copies them into out, then
// frees both through the library's delete calls, so the caller must not use them afterwards.
void take(stream_output &out, char *text, int32_t n, qx_vellith_word_t *words) {
    out.transcript += text ? text : "<null>";
    for (int32_t i = 0; i < n; i++)
        out.words.push_back({words[i].word, words[i].start_sec, words[i].end_sec, words[i].confidence});
    qx_vellith_transcript_delete(text);
    qx_vellith_words_delete(n, words);
}

}  // namespace

stream_output stream_audio(qx_vellith_t *engine, const std::vector<int16_t> &audio, const stream_options &options) {
    stream_output out;
    const size_t frame = (size_t)qx_vellith_frame_length();
    std::vector<int16_t> buf(frame);
    for (size_t at = 0; at < audio.size(); at += frame) {
        // A partial last frame, e.g. 1000 samples with frame 400 at offset 800, is dropped unless
        // pad_last is set; with it, samples past the end are filled with zeros.
        if (at + frame > audio.size() && !options.pad_last) break;
        for (size_t i = 0; i < frame; i++) buf[i] = at + i < audio.size() ? audio[at + i] : 0;
        char *text = nullptr;
        int32_t n = 0;
        qx_vellith_word_t *words = nullptr;
        bool endpoint = false;
        const std::function<qx_status_t()> call = [&] {
            return qx_vellith_process(engine, buf.data(), &text, &n, &words,
                                      options.want_endpoint ? &endpoint : nullptr);
        };
        const qx_status_t status = options.run_call ? options.run_call(at / frame, call) : call();
        if (status != QX_STATUS_SUCCESS) {
            // Only the first failure's status is kept; later failures still add their frame index.
            if (out.status == QX_STATUS_SUCCESS) out.status = status;
            out.failed_frames.push_back(at / frame);
            if (!options.go_on) return out;
            continue;
        }
        take(out, text, n, words);
        if (options.want_endpoint) out.endpoints.push_back(endpoint);
    }
    if (options.flush) {
        char *text = nullptr;
        int32_t n = 0;
        qx_vellith_word_t *words = nullptr;
        const qx_status_t status = qx_vellith_flush(engine, &text, &n, &words);
        if (status == QX_STATUS_SUCCESS) take(out, text, n, words);
        else if (out.status == QX_STATUS_SUCCESS) out.status = status;
    }
    return out;
}

std::string heard_with_times(const std::string &model, const char *device, const std::vector<int16_t> &audio) {
    qx_vellith_t *engine = nullptr;
    if (qx_vellith_init(model.c_str(), device, 0.0f, false, false, &engine) != QX_STATUS_SUCCESS) return "<init>";
    stream_options options;
    options.pad_last = false;
    const stream_output out = stream_audio(engine, audio, options);
    qx_vellith_delete(engine);
    std::string heard = out.transcript;
    for (const stream_word &w : out.words)
        heard += " [" + w.text + "@" + std::to_string(int(w.start * 1000)) + "-" + std::to_string(int(w.end * 1000)) + "]";
    if (out.status != QX_STATUS_SUCCESS) heard += "<status " + std::to_string(int(out.status)) + ">";
    return heard;
}

}  // namespace qx_test
