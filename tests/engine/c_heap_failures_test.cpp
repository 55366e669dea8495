// Out of memory below the library's allocation seam: each allocation of the
// C library fails in turn (tests/support/c_heap_failures.h), the library's
// own through it as well as those the C library makes for itself, such as a
// thread's bookkeeping on its first use of the normaliser, the model file's
// stream and the buffer a line is read into. Each failing call runs on a
// thread of its own. It fails with OUT_OF_MEMORY, or goes on unharmed; the
// process never ends, and the words heard, with their times and
// confidences, are those heard undisturbed. Two streams of the tone model:
// "one percent", which the normaliser holds back whole until the flush
// delivers "1%", and "percent two percent", whose first word a process call
// delivers ("Percent") and whose "2%" the flush. The same roads run again
// in a C program that loads the library with dlopen, as the Node addon is
// loaded (tests/support/c_heap_loaded_host.c).
#include <gtest/gtest.h>

#include <fcntl.h>
#include <spawn.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/wait.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <ostream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "base/include/qx_vellith.h"
#include "tests/support/allocation_failures.h"
#include "tests/support/c_heap_failures.h"
#include "tests/support/engine_fixture.h"
#include "tests/support/error_stack.h"
#include "textnorm/item_pool.h"

namespace {

struct heard_word {
    std::string text;
    float start, end, confidence;
    bool operator==(const heard_word &o) const {
        return text == o.text && start == o.start && end == o.end && confidence == o.confidence;
    }
};

void PrintTo(const heard_word &w, std::ostream *os) {
    *os << w.text << "@" << w.start << "-" << w.end << "/" << w.confidence;
}

std::string joined(const std::vector<std::string> &messages) {
    std::string s;
    for (const std::string &m : messages) s += (s.empty() ? "" : " | ") + m;
    return s;
}

// One call, made on a thread of its own with C allocation `k` (counted from
// the call's start) failing: its status, whether the failure happened, its
// words and, when it failed, its error stack. The checks run after the
// allocations are disarmed.
struct armed_call {
    qx_status_t status = QX_STATUS_SUCCESS;
    bool fired = false;
    bool outputs_cleared = true;  // a failed call left its outputs empty
    std::vector<heard_word> words;
    std::vector<std::string> stack;
};

// The call: the engine, then text, word count and words to fill.
using engine_call = std::function<qx_status_t(char **, int32_t *, qx_vellith_word_t **)>;

armed_call call_on_new_thread(int64_t k, const engine_call &call) {
    armed_call r;
    std::thread([&] {
        char *text = nullptr;
        int32_t n = 0;
        qx_vellith_word_t *words = nullptr;
        c_heap_fail_after(k);
        r.status = call(&text, &n, &words);
        r.fired = c_heap_failure_fired() != 0;
        c_heap_fail_after(-1);
        if (r.status != QX_STATUS_SUCCESS) {
            r.outputs_cleared = text == nullptr && n == 0 && words == nullptr;
            r.stack = error_stack_messages();
        }
        for (int32_t i = 0; i < n; i++)
            r.words.push_back({words[i].word, words[i].start_sec, words[i].end_sec, words[i].confidence});
        qx_vellith_transcript_delete(text);
        qx_vellith_words_delete(n, words);
    }).join();
    return r;
}

engine_call process_call(qx_vellith_t *e, const int16_t *frame) {
    return [=](char **text, int32_t *n, qx_vellith_word_t **words) {
        return qx_vellith_process(e, frame, text, n, words, nullptr);
    };
}

engine_call flush_call(qx_vellith_t *e) {
    return [=](char **text, int32_t *n, qx_vellith_word_t **words) { return qx_vellith_flush(e, text, n, words); };
}

qx_vellith_t *normalising_engine(const std::string &model) {
    qx_vellith_t *e = nullptr;
    EXPECT_EQ(qx_vellith_init(model.c_str(), "cpu:1", 0.0f, false, true, &e), QX_STATUS_SUCCESS)
        << joined(error_stack_messages());
    return e;
}

// The calls numbered `from` up to `to` (frame i's process call is call i,
// the flush the one after the last frame) on the calling thread, nothing
// failing; their words.
std::vector<heard_word> hear_calls(qx_vellith_t *e, const std::vector<int16_t> &audio, size_t from, size_t to) {
    std::vector<heard_word> words;
    const size_t frames = audio.size() / 512;
    for (size_t i = from; i < to; i++) {
        char *text = nullptr;
        int32_t n = 0;
        qx_vellith_word_t *got = nullptr;
        const qx_status_t status =
            (i < frames ? process_call(e, &audio[512 * i]) : flush_call(e))(&text, &n, &got);
        EXPECT_EQ(status, QX_STATUS_SUCCESS) << "call " << i << ": " << joined(error_stack_messages());
        for (int32_t w = 0; w < n; w++)
            words.push_back({got[w].word, got[w].start_sec, got[w].end_sec, got[w].confidence});
        qx_vellith_transcript_delete(text);
        qx_vellith_words_delete(n, got);
    }
    return words;
}

// A stream of the tone model: its model file, its audio, what it hears
// undisturbed and which process calls deliver words.
struct tone_stream {
    std::string model;
    std::vector<int16_t> audio;
    std::vector<heard_word> undisturbed;
    std::vector<size_t> delivering;  // process calls (frame numbers) that deliver words

    tone_stream(const std::vector<std::string> &words, std::vector<int16_t> samples) : audio(std::move(samples)) {
        engine_fixture::tone_model_options options;
        options.words = words;
        model = engine_fixture::write_tone_model(options);
        qx_vellith_t *e = normalising_engine(model);
        const size_t frames = audio.size() / 512;
        for (size_t i = 0; i <= frames; i++) {
            const std::vector<heard_word> got = hear_calls(e, audio, i, i + 1);
            if (!got.empty() && i < frames) delivering.push_back(i);
            undisturbed.insert(undisturbed.end(), got.begin(), got.end());
        }
        qx_vellith_delete(e);
    }
    ~tone_stream() { remove(model.c_str()); }
    size_t frames() const { return audio.size() / 512; }
};

// The first tone, the second, the first again: "percent two percent".
std::vector<int16_t> first_second_first_short() {
    using namespace engine_fixture;
    std::vector<int16_t> audio = silence(0.3);
    for (double hz : {kToneHi, kToneYo, kToneHi}) {
        append(audio, tone(hz, 0.4));
        append(audio, silence(0.3));
    }
    append(audio, silence(0.2));
    return audio;
}

class CHeapFailures : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        qx_log_disable();
        one_percent_ = new tone_stream({"one", "percent"}, engine_fixture::first_then_second());
        percent_two_ = new tone_stream({"percent", "two"}, first_second_first_short());
    }
    static void TearDownTestSuite() {
        delete one_percent_;
        delete percent_two_;
    }
    static tone_stream *one_percent_, *percent_two_;
};
tone_stream *CHeapFailures::one_percent_;
tone_stream *CHeapFailures::percent_two_;

std::vector<std::string> texts(const std::vector<heard_word> &words) {
    std::vector<std::string> t;
    for (const heard_word &w : words) t.push_back(w.text);
    return t;
}

// The sweeps below compare with these: were a stream to hear nothing, every
// comparison would pass on empty lists.
TEST_F(CHeapFailures, UndisturbedStreamsHearTheirWords) {
    EXPECT_EQ(texts(one_percent_->undisturbed), (std::vector<std::string>{"1%"}));
    EXPECT_TRUE(one_percent_->delivering.empty());
    EXPECT_EQ(texts(percent_two_->undisturbed), (std::vector<std::string>{"Percent", "2%"}));
    EXPECT_EQ(percent_two_->delivering.size(), 1u);
}

// A stream through a fresh engine in which call `armed` runs on a thread of
// its own with C allocation `k` failing, the others on this thread with
// nothing failing. After a failed call the stream goes on with the next
// frame, which does what the failed call left undone; a failed flush is
// made again.
struct swept_stream {
    bool fired = false;
    std::vector<heard_word> words;
    std::vector<size_t> failed;  // the calls that failed
    std::string faults;          // what a failed call did wrong
};

swept_stream stream_failing(const std::string &model, const std::vector<int16_t> &audio, size_t armed, int64_t k) {
    swept_stream out;
    qx_vellith_t *e = normalising_engine(model);
    const size_t frames = audio.size() / 512;
    for (size_t i = 0; i <= frames; i++) {
        if (i != armed) {
            const std::vector<heard_word> got = hear_calls(e, audio, i, i + 1);
            out.words.insert(out.words.end(), got.begin(), got.end());
            continue;
        }
        const armed_call r = call_on_new_thread(k, i < frames ? process_call(e, &audio[512 * i]) : flush_call(e));
        out.fired = r.fired;
        out.words.insert(out.words.end(), r.words.begin(), r.words.end());
        if (r.status == QX_STATUS_SUCCESS) continue;
        out.failed.push_back(i);
        if (r.status != QX_STATUS_OUT_OF_MEMORY) out.faults += " status " + std::to_string((int)r.status);
        if (!r.outputs_cleared) out.faults += " outputs left";
        const std::string stack_fault = qx_test::out_of_memory_stack_fault(r.stack);
        if (!stack_fault.empty()) out.faults += " " + stack_fault + ": " + joined(r.stack);
        if (i == frames) {  // the flush made again
            const std::vector<heard_word> got = hear_calls(e, audio, i, i + 1);
            out.words.insert(out.words.end(), got.begin(), got.end());
        }
    }
    qx_vellith_delete(e);
    return out;
}

// Every C allocation of the given calls of a stream fails in turn, one per
// stream, the failing call on a thread of its own: the thread's first call,
// so its first use of the normaliser where the call delivers words. The
// number of streams in which the call failed.
int64_t sweep_calls(const tone_stream &stream, const std::vector<size_t> &calls) {
    int64_t failures = 0;
    for (size_t call : calls) {
        for (int64_t k = 0;; k++) {
            const swept_stream s = stream_failing(stream.model, stream.audio, call, k);
            const std::string where = "call " + std::to_string(call) + ", allocation " + std::to_string(k);
            if (!s.fired) {
                EXPECT_TRUE(s.failed.empty()) << where;
                EXPECT_EQ(s.words, stream.undisturbed) << where;
                break;
            }
            failures += s.failed.empty() ? 0 : 1;
            EXPECT_TRUE(s.failed.empty() || s.failed == std::vector<size_t>{call})
                << where << ": " << ::testing::PrintToString(s.failed);
            EXPECT_EQ(s.faults, "") << where;
            EXPECT_EQ(s.words, stream.undisturbed) << where;
        }
    }
    return failures;
}

// Every call of "one percent", and the process calls of "percent two
// percent" that deliver words.
TEST_F(CHeapFailures, EveryAllocationOfEveryCallOnAThreadOfItsOwn) {
    std::vector<size_t> every;
    for (size_t call = 0; call <= one_percent_->frames(); call++) every.push_back(call);
    EXPECT_GT(sweep_calls(*one_percent_, every), 0);
    ASSERT_FALSE(percent_two_->delivering.empty());
    EXPECT_GT(sweep_calls(*percent_two_, percent_two_->delivering), 0);
}

// Every C allocation of init with normalisation on fails in turn, each init
// on a thread of its own. It fails for want of memory, never reading as a
// file that cannot be opened or read, and leaves no engine; or it goes on
// past the failure and its engine hears as any other.
TEST_F(CHeapFailures, EveryAllocationOfInitOnAThreadOfItsOwn) {
    const tone_stream &stream = *one_percent_;
    int64_t failures = 0;
    for (int64_t k = 0;; k++) {
        qx_vellith_t *e = (qx_vellith_t *)0x1;
        std::vector<std::string> stack;
        bool fired = false;
        qx_status_t status = QX_STATUS_SUCCESS;
        std::thread([&] {
            c_heap_fail_after(k);
            status = qx_vellith_init(stream.model.c_str(), "cpu:1", 0.0f, false, true, &e);
            fired = c_heap_failure_fired() != 0;
            c_heap_fail_after(-1);
            if (status != QX_STATUS_SUCCESS) stack = error_stack_messages();
        }).join();
        const std::string where = "allocation " + std::to_string(k) + ": " + joined(stack);
        if (status == QX_STATUS_SUCCESS) {
            EXPECT_EQ(hear_calls(e, stream.audio, 0, stream.frames() + 1), stream.undisturbed) << where;
            qx_vellith_delete(e);
            if (!fired) break;
            continue;
        }
        failures++;
        EXPECT_TRUE(fired) << where;
        EXPECT_EQ(status, QX_STATUS_OUT_OF_MEMORY) << where;
        // Only a failure while the device is made leaves the engine pointer as it was.
        EXPECT_TRUE(e == nullptr || e == (qx_vellith_t *)0x1) << where;
    }
    EXPECT_GT(failures, 0);
}

// ---- The library loaded with dlopen (c_heap_loaded_host): what it holds
// per thread then comes from the C runtime at a thread's first use, and a
// failure there must fail the call like any other.

// One run of the host: its k (-1: nothing failing), whether the failure
// fired, the calls that failed (init is -1), what a failed call did wrong,
// and the words heard.
struct host_run {
    int64_t k = 0;
    bool fired = false;
    bool device_failed = false;  // init failed making its device
    std::vector<long> failed;
    std::string faults;
    std::vector<heard_word> words;
};

struct host_result {
    int status = -1;  // exit status; -1 when it did not exit
    int signal = 0;
    std::string err;
    std::vector<host_run> runs;
};

std::string slurp(const std::string &path) {
    std::ifstream f(path, std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

// Runs `program` with `args`, standard input empty, its output into the
// files `out` and `err`; its exit status or signal.
void spawn_program(const std::string &program, const std::vector<std::string> &args, char *const *envp,
                   const std::string &in, const std::string &out, const std::string &err, int *status,
                   int *signal) {
    std::string name = program;
    std::vector<std::string> words = args;
    std::vector<char *> argv = {&name[0]};
    for (std::string &w : words) argv.push_back(&w[0]);
    argv.push_back(nullptr);
    posix_spawn_file_actions_t files;
    posix_spawn_file_actions_init(&files);
    posix_spawn_file_actions_addopen(&files, 0, in.empty() ? "/dev/null" : in.c_str(), O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&files, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&files, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    pid_t pid = 0;
    int raw = 0;
    *status = -1;
    *signal = 0;
    if (posix_spawn(&pid, program.c_str(), &files, nullptr, argv.data(), envp) == 0 && waitpid(pid, &raw, 0) == pid) {
        if (WIFEXITED(raw)) *status = WEXITSTATUS(raw);
        if (WIFSIGNALED(raw)) *signal = WTERMSIG(raw);
    }
    posix_spawn_file_actions_destroy(&files);
}

// The host over the stream's model and audio on `road` (its arguments after
// the audio file), with `environment` as its environment.
host_result run_loaded_host(const tone_stream &stream, const std::vector<std::string> &road,
                            std::vector<std::string> environment = {}) {
    const std::string audio = engine_fixture::temp_path("qx_heap_audio"),
                      out = engine_fixture::temp_path("qx_heap_host_out"),
                      err = engine_fixture::temp_path("qx_heap_host_err");
    std::ofstream(audio, std::ios::binary)
        .write((const char *)stream.audio.data(), (std::streamsize)(stream.audio.size() * sizeof(int16_t)));
    std::vector<std::string> args = {QX_LIBRARY_FILE, stream.model, audio};
    args.insert(args.end(), road.begin(), road.end());
    std::vector<char *> envp;
    for (std::string &e : environment) envp.push_back(&e[0]);
    envp.push_back(nullptr);
    host_result r;
    spawn_program(QX_LOADED_HOST, args, envp.data(), "", out, err, &r.status, &r.signal);
    r.err = slurp(err);
    std::istringstream lines(slurp(out));
    std::vector<std::string> stack;
    bool failure_open = false;  // a failed call whose messages are being read
    // A failed process call's or flush's messages (init's are not held to
    // the rule here, as in the init sweep above).
    auto end_failure = [&] {
        if (!failure_open) return;
        failure_open = false;
        // The device step's record (code 300) outermost: the device was not made.
        if (r.runs.back().failed.back() < 0 && !stack.empty())
            r.runs.back().device_failed = stack.back().find(" 0000012C: ") != std::string::npos;
        const std::string fault = qx_test::out_of_memory_stack_fault(stack);
        if (r.runs.back().failed.back() >= 0 && !fault.empty())
            r.runs.back().faults += " " + fault + ": " + joined(stack);
        stack.clear();
    };
    for (std::string line; std::getline(lines, line);) {
        std::istringstream in(line);
        std::string kind;
        in >> kind;
        if (kind == "run") {
            end_failure();
            r.runs.emplace_back();
            in >> r.runs.back().k;
        } else if (r.runs.empty()) {
            continue;
        } else if (kind == "failed") {
            end_failure();
            long call = 0;
            int status = 0;
            in >> call >> status;
            r.runs.back().failed.push_back(call);
            failure_open = true;
            if (status != QX_STATUS_OUT_OF_MEMORY) r.runs.back().faults += " status " + std::to_string(status);
        } else if (kind == "message") {
            stack.push_back(line.substr(8));
        } else if (kind == "word") {
            heard_word w;
            in >> w.start >> w.end >> w.confidence;
            in.get();
            std::getline(in, w.text);
            r.runs.back().words.push_back(w);
        } else if (kind == "fired") {
            end_failure();
            int fired = 0;
            in >> fired;
            r.runs.back().fired = fired != 0;
        }
    }
    end_failure();
    for (const std::string &path : {audio, out, err}) remove(path.c_str());
    return r;
}

// The host's road ran to its end: its undisturbed run hears as the library
// linked in does; every run after it fails one of the calls `may_fail` with
// OUT_OF_MEMORY, or none, and hears the same (a failed init hears nothing);
// some run fails. The process never ends otherwise.
void expect_loaded_road(const host_result &r, const tone_stream &stream, const std::vector<long> &may_fail) {
    ASSERT_EQ(r.status, 0) << "signal " << r.signal << ", after run "
                           << (r.runs.empty() ? std::string("none") : std::to_string(r.runs.back().k))
                           << ", standard error: " << r.err;
    ASSERT_GE(r.runs.size(), 2u);
    EXPECT_EQ(r.runs[0].k, -1);
    EXPECT_TRUE(r.runs[0].failed.empty()) << r.runs[0].faults;
    EXPECT_EQ(r.runs[0].words, stream.undisturbed);
    EXPECT_FALSE(r.runs.back().fired);
    int64_t failures = 0;
    for (size_t i = 1; i < r.runs.size(); i++) {
        const host_run &run = r.runs[i];
        const std::string where = "allocation " + std::to_string(run.k);
        EXPECT_EQ(run.k, (int64_t)i - 1);
        EXPECT_EQ(run.faults, "") << where;
        EXPECT_LE(run.failed.size(), 1u) << where;
        for (long call : run.failed)
            EXPECT_NE(std::find(may_fail.begin(), may_fail.end(), call), may_fail.end()) << where << ": call " << call;
        failures += run.failed.empty() ? 0 : 1;
        const bool init_failed = run.failed == std::vector<long>{-1};
        EXPECT_EQ(run.words, init_failed ? std::vector<heard_word>{} : stream.undisturbed) << where;
    }
    EXPECT_GT(failures, 0);
}

// A thread's first call on an engine made on another thread: the stream's
// first frame, the call that delivers "Percent", and the flush.
TEST_F(CHeapFailures, LoadedWithDlopenAThreadsFirstCall) {
    const tone_stream &stream = *percent_two_;
    ASSERT_FALSE(stream.delivering.empty());
    for (size_t call : {(size_t)0, stream.delivering[0], stream.frames()}) {
        SCOPED_TRACE("call " + std::to_string(call));
        expect_loaded_road(run_loaded_host(stream, {"process", std::to_string(call)}), stream, {(long)call});
    }
}

// Init on every CPU device from one thread to eight. The C library's cache
// of thread stacks is off, so that each worker of a pool is a new thread
// whose bookkeeping the C library allocates, and fails in its turn: such a
// device fails init, which never waits for a worker that was not made.
// Each worker adds at least one allocation in which the device fails. The
// host tells the library it may run on 8 processors, so that each device
// makes the threads it names however many this process may run on.
TEST_F(CHeapFailures, LoadedWithDlopenInitOnAThreadOfItsOwn) {
    std::vector<int64_t> device_failures;
    for (int threads = 1; threads <= 8; threads++) {
        const std::string device = "cpu:" + std::to_string(threads);
        SCOPED_TRACE(device);
        const host_result r = run_loaded_host(*one_percent_, {"init", device, "8"},
                                              {"GLIBC_TUNABLES=glibc.pthread.stack_cache_size=0"});
        expect_loaded_road(r, *one_percent_, {-1});
        device_failures.push_back(std::count_if(r.runs.begin(), r.runs.end(),
                                                [](const host_run &run) { return run.device_failed; }));
        EXPECT_GE(device_failures.back() - device_failures.front(), threads - 1);
    }
}

// A cpu:4 engine: its init and its first chunks' calls, in which the pool's
// threads take their first tasks.
TEST_F(CHeapFailures, LoadedWithDlopenAPoolStartingItsThreads) {
    const long calls = 8;
    std::vector<long> may_fail = {-1};
    for (long call = 0; call < calls; call++) may_fail.push_back(call);
    expect_loaded_road(run_loaded_host(*one_percent_, {"pool", std::to_string(calls)}), *one_percent_, may_fail);
}

// A thread's item pool goes back to the C library when the thread ends:
// threads that take and give back an item one after another leave next to
// nothing behind, where each would leave its pool and its kept block.
TEST(CHeapItemPools, AThreadsPoolGoesWithTheThread) {
    auto one_item = [] { std::thread([] { tn_item_free(tn_item_alloc(TN_ITEM_TOKEN)); }).join(); };
    one_item();  // whatever is made once a process
    const int64_t live = c_heap_live();
    for (int i = 0; i < 32; i++) one_item();
    EXPECT_LT(c_heap_live() - live, 16);
}

// A run of qx-textnorm with `args` over `input` with C allocation `k`
// failing (counted from its start; -1: none), and the number of C
// allocations it made.
struct tool_run {
    int status = -1;  // exit status; -1 when it did not exit
    int signal = 0;   // the signal that ended it
    std::string out, err;
    int64_t allocations = -1;
};

tool_run run_textnorm(const std::vector<std::string> &args, const std::string &input, int64_t k) {
    const std::string in = engine_fixture::temp_path("qx_heap_in"), out = engine_fixture::temp_path("qx_heap_out"),
                      err = engine_fixture::temp_path("qx_heap_err"),
                      count = engine_fixture::temp_path("qx_heap_count");
    std::ofstream(in, std::ios::binary) << input;
    std::string fail = "QX_FAIL_C_ALLOCATION=" + std::to_string(k), to = "QX_C_ALLOCATIONS_TO=" + count,
                preload = "LD_PRELOAD=" QX_C_HEAP_FAILURES;
    char *envp[] = {&fail[0], &to[0], &preload[0], nullptr};
    tool_run r;
    spawn_program(QX_TEXTNORM, args, envp, in, out, err, &r.status, &r.signal);
    r.out = slurp(out);
    r.err = slurp(err);
    const std::string counted = slurp(count);
    if (!counted.empty()) r.allocations = strtoll(counted.c_str(), nullptr, 10);
    for (const std::string &path : {in, out, err, count}) remove(path.c_str());
    return r;
}

// qx-textnorm with each C allocation failing in turn around its first line
// (and a lexicon's): the buffers getline reads them into, the first word's
// items (the thread's first use of the normaliser), the output. It prints
// the line's normal form and exits 0, or says what failed and exits 1: a
// read that failed is no end of the input or of the lexicon, and nothing
// ends the program otherwise.
TEST(CHeapFailuresTool, TextnormAroundItsFirstLine) {
    const std::string lexicon = engine_fixture::temp_path("qx_heap_lexicon");
    std::ofstream(lexicon, std::ios::binary) << "0 casas\n1 perros\n";
    struct sweep {
        std::vector<std::string> args;
        std::string line, heard;
        // The arguments of a run whose allocations all come before those
        // swept (the lexicon is read after the normaliser is built).
        std::vector<std::string> before;
    };
    const sweep sweeps[] = {
        {{"--lang", "en"}, "TWENTY ONE PERCENT\n", "21%\t21%@1-3\n", {"--lang", "en"}},
        {{"--lang", "es", "--forward", "--lexicon", lexicon},
         "21 casas\n",
         "VEINTIUNA CASAS\tVEINTIUNA@1-1 CASAS@2-2\n",
         {"--lang", "es", "--forward"}},
    };
    for (const sweep &c : sweeps) {
        SCOPED_TRACE(c.args[1]);
        const tool_run without_input = run_textnorm(c.before, "", -1);
        const tool_run undisturbed = run_textnorm(c.args, c.line, -1);
        ASSERT_EQ(undisturbed.status, 0) << undisturbed.err;
        ASSERT_EQ(undisturbed.out, c.heard);
        // A run without input ends with its read and what follows it: a few
        // allocations, well within its last 16.
        const int64_t before_reading = 16;
        ASSERT_GT(without_input.allocations, before_reading);
        ASSERT_GT(undisturbed.allocations, without_input.allocations);
        for (int64_t k = without_input.allocations - before_reading; k < undisturbed.allocations; k++) {
            const tool_run r = run_textnorm(c.args, c.line, k);
            const std::string where = "allocation " + std::to_string(k) + ": exit " + std::to_string(r.status) +
                                      ", signal " + std::to_string(r.signal) + ", standard error: " + r.err;
            if (r.status == 0) {
                EXPECT_EQ(r.out, undisturbed.out) << where;
                EXPECT_EQ(r.err, "") << where;
                continue;
            }
            EXPECT_EQ(r.status, 1) << where;
            // Nothing, or the empty line of a line that failed.
            EXPECT_TRUE(r.out.empty() || r.out == "\n") << where << ", standard output: " << r.out;
            EXPECT_EQ(r.err.rfind("qx-textnorm: ", 0), 0u) << where;
        }
    }
    remove(lexicon.c_str());
}

}  // namespace
