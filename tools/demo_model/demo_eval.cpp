// Runs held-out utterances through the C API and scores them: word error
// rate per voice and condition, word-time error against known word spans, and
// the real-time factor of process + flush.
//
//   demo_model_eval MODEL.qx SPLIT.audio SPLIT.tsv [DEVICE] [-v] [-c WORDS.txt]
//
// -c writes one line per recognised word: utterance, word, 1 when the word
// occurs in the reference (else 0), confidence; for fitting the
// word-confidence weights.
//
// SPLIT.tsv lines: index, voice, condition, reference text [, word spans
// "start:end ..." in seconds]. Each utterance gets a fresh engine, so word
// times start at 0.
#include <ctype.h>
#include <errno.h>
#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

#include <algorithm>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "base/include/qx_vellith.h"
#include "tools/standard_output.h"

namespace {

// spans holds one (start, end) pair in seconds per listed word. They are compared with recognised
// words by position only.
struct utterance {
    std::string voice, condition;
    std::vector<std::string> ref;
    std::vector<std::pair<double, double>> spans;
};

// Splits on whitespace, keeps only letters, digits and apostrophes, and lower-cases them. A piece
// left empty is dropped, so "Don't, STOP!" gives don't and stop.
std::vector<std::string> split_words(const std::string &s) {
    std::vector<std::string> out;
    std::istringstream in(s);
    std::string w;
    while (in >> w) {
        std::string c;
        for (char ch : w)
            if (isalnum((unsigned char)ch) || ch == '\'') c += (char)tolower((unsigned char)ch);
        if (!c.empty()) out.push_back(c);
    }
    return out;
}

// Word-level Levenshtein distance kept in a single rolling row: d[j] is the cost of a's first i
// words against b's first j. diag holds the previous row's d[j-1] before it is overwritten. For
// example, a = [a b c] and b = [a c] gives 1.
size_t edit_distance(const std::vector<std::string> &a, const std::vector<std::string> &b) {
    std::vector<size_t> d(b.size() + 1);
    for (size_t j = 0; j <= b.size(); j++) d[j] = j;
    for (size_t i = 1; i <= a.size(); i++) {
        size_t diag = d[0];
        d[0] = i;
        for (size_t j = 1; j <= b.size(); j++) {
            const size_t up = d[j];
            d[j] = std::min({d[j] + 1, d[j - 1] + 1, diag + (a[i - 1] == b[j - 1] ? 0 : 1)});
            diag = up;
        }
    }
    return d[b.size()];
}

// Uses the monotonic clock, so a change of the wall clock cannot distort the measured time.
double now() {
    timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return t.tv_sec + t.tv_nsec * 1e-9;
}

// Totals per key: summed edit distances, reference words, utterances, and utterances with zero
// errors.
struct tally {
    size_t errors = 0, words = 0, utterances = 0, exact = 0;
};

}  // namespace

int main(int argc, char **argv) {
    if (argc < 4) {
        fprintf(stderr, "usage: %s MODEL.qx SPLIT.audio SPLIT.tsv [DEVICE] [-v]\n", argv[0]);
        return 2;
    }
    // A fourth argument that does not start with '-' is the device; otherwise "cpu:1" is used.
    const char *device = argc > 4 && argv[4][0] != '-' ? argv[4] : "cpu:1";
    bool verbose = false;
    FILE *conf = nullptr;
    const char *conf_path = nullptr;
    // Scanning starts at argv[4], so a device argument is compared too but matches neither flag.
    // "-c" takes the next argument as the output path.
    for (int i = 4; i < argc; i++) {
        verbose = verbose || strcmp(argv[i], "-v") == 0;
        if (strcmp(argv[i], "-c") == 0 && i + 1 < argc) conf = fopen(conf_path = argv[i + 1], "w");
    }
    if (conf_path && !conf) {
        fprintf(stderr, "demo_model_eval: cannot write %s: %s\n", conf_path, strerror(errno));
        return 1;
    }
    FILE *audio = fopen(argv[2], "rb");
    FILE *tsv = fopen(argv[3], "r");
    if (!audio || !tsv) {
        fprintf(stderr, "cannot open inputs\n");
        return 1;
    }
    qx_log_disable();
    // Each utterance is added under two keys, the condition alone and the condition plus voice.
    // std::map prints the rows sorted by key.
    std::map<std::string, tally> by_key;
    double busy = 0.0, seconds = 0.0, time_error_sum = 0.0, time_error_max = 0.0;
    size_t timed_words = 0, timed_within = 0;
    char line[8192];
    std::vector<int16_t> pcm;
    const int32_t frame = qx_vellith_frame_length();
    // The TSV and the audio file are read in step: each usable line takes the next audio record,
    // an int32 sample count followed by that many 16-bit samples. A line with fewer than four
    // fields is skipped without reading any audio.
    while (fgets(line, sizeof line, tsv)) {
        std::vector<std::string> fields;
        std::string cur;
        for (char *p = line; *p && *p != '\n'; p++) {
            if (*p == '\t') {
                fields.push_back(cur);
                cur.clear();
            } else {
                cur += *p;
            }
        }
        fields.push_back(cur);
        if (fields.size() < 4) continue;
        utterance u;
        u.voice = fields[1];
        u.condition = fields[2];
        u.ref = split_words(fields[3]);
        if (fields.size() > 4) {
            std::istringstream in(fields[4]);
            std::string s;
            while (in >> s) u.spans.push_back({atof(s.c_str()), atof(s.c_str() + s.find(':') + 1)});
        }
        int32_t count = 0;
        // A short read or a negative count ends the loop, and the totals cover only what was read
        // before it.
        if (fread(&count, 4, 1, audio) != 1 || count < 0) break;
        // Rounded up to whole frames and zero-padded, because each process call takes exactly one
        // frame. With a frame of 160 and a count of 1000, the buffer holds 1120 samples.
        pcm.assign(((size_t)count + frame - 1) / frame * frame, 0);
        if (fread(pcm.data(), 2, (size_t)count, audio) != (size_t)count) break;

        qx_vellith_t *e = nullptr;
        qx_status_t st = qx_vellith_init(argv[1], device, 0.0f, false, false, &e);
        if (st != QX_STATUS_SUCCESS) {
            fprintf(stderr, "init failed: %s\n", qx_status_to_string(st));
            return 1;
        }
        std::string text;
        std::vector<qx_vellith_word_t> words;
        std::vector<std::string> word_text;
        // Appends a returned transcript piece and its words, then hands both back to the library.
        // word_text copies each word's text into a std::string before the array goes to
        // qx_vellith_words_delete.
        auto take = [&](char *t, int32_t n, qx_vellith_word_t *w) {
            if (t) text += t;  // pieces carry their own spacing
            for (int32_t i = 0; i < n; i++) {
                words.push_back(w[i]);
                word_text.push_back(w[i].word);
            }
            qx_vellith_transcript_delete(t);
            qx_vellith_words_delete(n, w);
        };
        // The clock starts after init, so busy covers only process and flush.
        const double t0 = now();
        for (size_t at = 0; at < pcm.size(); at += (size_t)frame) {
            char *t = nullptr;
            int32_t n = 0;
            qx_vellith_word_t *w = nullptr;
            bool endpoint = false;
            st = qx_vellith_process(e, pcm.data() + at, &t, &n, &w, &endpoint);
            if (st != QX_STATUS_SUCCESS) {
                fprintf(stderr, "process failed: %s\n", qx_status_to_string(st));
                return 1;
            }
            take(t, n, w);
        }
        {
            char *t = nullptr;
            int32_t n = 0;
            qx_vellith_word_t *w = nullptr;
            // Output from the flush is taken the same way as the output of each frame.
            st = qx_vellith_flush(e, &t, &n, &w);
            if (st != QX_STATUS_SUCCESS) {
                fprintf(stderr, "flush failed: %s\n", qx_status_to_string(st));
                return 1;
            }
            take(t, n, w);
        }
        busy += now() - t0;
        // The audio length assumes 16000 samples per second and counts no padding.
        seconds += count / 16000.0;
        qx_vellith_delete(e);

        const std::vector<std::string> hyp = split_words(text);
        // A recognised word gets 1 when its first normalised piece occurs anywhere in the
        // reference, whatever its position. fields[0] is the index column.
        if (conf)
            for (size_t i = 0; i < words.size(); i++) {
                const std::vector<std::string> w = split_words(word_text[i]);
                const bool known = !w.empty() && std::find(u.ref.begin(), u.ref.end(), w[0]) != u.ref.end();
                fprintf(conf, "%s %zu %d %.9g\n", fields[0].c_str(), i, known ? 1 : 0, (double)words[i].confidence);
            }
        // err counts substitutions, insertions and deletions of the hypothesis against the
        // reference; WER is err over the number of reference words.
        const size_t err = edit_distance(u.ref, hyp);
        for (const std::string &key : {u.condition, u.condition + " " + u.voice}) {
            tally &t = by_key[key];
            t.errors += err;
            t.words += u.ref.size();
            t.utterances++;
            t.exact += err == 0;
        }
        // Times are scored only for an error-free hypothesis whose word count equals the number of
        // spans, so words[i] pairs with spans[i].
        if (!u.spans.empty() && err == 0 && words.size() == u.spans.size()) {
            for (size_t i = 0; i < words.size(); i++) {
                const double e1 = fabs(words[i].start_sec - u.spans[i].first);
                const double e2 = fabs(words[i].end_sec - u.spans[i].second);
                time_error_sum += e1 + e2;
                time_error_max = std::max({time_error_max, e1, e2});
                timed_words++;
                // A word counts as within only when both its start and its end are within 0.1 s.
                timed_within += e1 <= 0.1 && e2 <= 0.1;
                if (verbose)
                    printf("  %-12s %.3f-%.3f  true %.3f-%.3f\n", word_text[i].c_str(), words[i].start_sec, words[i].end_sec,
                           u.spans[i].first, u.spans[i].second);
            }
        }
        if (verbose || err)
            printf("%s %s %s\n  ref: %s\n  hyp: %s\n", err ? "ERR" : "ok ", u.voice.c_str(), u.condition.c_str(),
                   fields[3].c_str(), text.c_str());
    }
    printf("\n%-40s %8s %8s %8s %8s\n", "condition / voice", "utts", "words", "WER%", "exact%");
    for (const auto &kv : by_key)
        printf("%-40s %8zu %8zu %8.2f %8.1f\n", kv.first.c_str(), kv.second.utterances, kv.second.words,
               100.0 * kv.second.errors / std::max<size_t>(1, kv.second.words),
               100.0 * kv.second.exact / std::max<size_t>(1, kv.second.utterances));
    // Each word adds two errors, one for the start and one for the end, hence the divisor of 2 ×
    // timed_words.
    if (timed_words)
        printf("word times: %zu words, mean |error| %.3f s, max %.3f s, %.1f%% within 0.1 s (start and end)\n",
               timed_words, time_error_sum / (2.0 * timed_words), time_error_max, 100.0 * timed_within / timed_words);
    int status = 0;
    // A failed close of the word file sets the exit status to 1, but the summary is still printed.
    if (conf && !close_written_file(conf, "demo_model_eval", conf_path)) status = 1;
    // Busy time over audio time: 10 s of audio processed in 2 s prints 0.2, and values below 1 are
    // faster than real time.
    printf("real-time factor on %s: %.4f (%.1f s audio in %.2f s)\n", device, busy / seconds, seconds, busy);
    flush_standard_output("demo_model_eval", &status);
    return status;
}
