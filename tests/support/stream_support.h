// The streaming loop of the public API, shared by the engine tests: whole
// frames through qx_vellith_process, then qx_vellith_flush, collecting the
// text, the words and the endpoint flags.
#pragma once

#include <stdint.h>

#include <functional>
#include <string>
#include <vector>

#include "base/include/qx_vellith.h"

namespace qx_test {

struct stream_word {
    std::string text;
    float start, end, confidence;
};

struct stream_output {
    qx_status_t status = QX_STATUS_SUCCESS;  // of the first call that failed, else success
    std::string transcript;                 // every piece joined; "<null>" marks a missing one
    std::vector<stream_word> words;
    std::vector<bool> endpoints;            // per frame, when asked for
    std::vector<size_t> failed_frames;      // frames whose process call failed
};

struct stream_options {
    bool pad_last = true;        // complete a partial last frame with zeros (else drop it)
    bool flush = true;           // end with qx_vellith_flush
    bool want_endpoint = false;  // ask every process call for the endpoint flag
    bool go_on = false;          // stream on after a process call that failed
    // Runs the process call of frame `frame` (e.g. with an allocation
    // failing); unset, the call just runs.
    std::function<qx_status_t(size_t frame, const std::function<qx_status_t()> &call)> run_call;
};

// Stops at the first call that fails, unless told to go on; the results of
// the calls that succeeded stay.
stream_output stream_audio(qx_vellith_t *engine, const std::vector<int16_t> &audio, const stream_options &options = {});

// What an engine of `model` on `device` hears in the whole frames of
// `audio`: the transcript, then every word with its start and end in
// milliseconds (" [word@start-end]"), "<init>" when the engine cannot be
// made, "<status N>" after a failed call. Two devices that hear alike give
// the same string.
std::string heard_with_times(const std::string &model, const char *device, const std::vector<int16_t> &audio);

}  // namespace qx_test
