// Error stack, logging and home directory.
#include <gtest/gtest.h>

#include <pthread.h>

#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "base/errors.h"
#include "base/memory.h"

namespace {

std::vector<std::string> fetch(qx_status_t *status_out = nullptr) {
    char **stack = nullptr;
    int32_t depth = -1;
    qx_status_t status = qx_get_error_stack(&stack, &depth);
    if (status_out) *status_out = status;
    std::vector<std::string> out;
    for (int32_t i = 0; i < depth; i++) out.emplace_back(stack[i]);
    qx_free_error_stack(stack);
    return out;
}

void drain() { fetch(); }

TEST(ErrorStack, MessagesReadInnermostFirstWithExactBytes) {
    drain();
    error_stack_begin_call();
    error_push(&ERR_ARG_NULL, "object");
    error_push(&ERR_UNKNOWN_TENSOR);
    error_push_step(STEP_ENGINE_INIT);
    error_push(&ERR_ENDPOINT_RANGE, "endpoint_duration_sec", -1.5, 0.032, 5.0);
    auto messages = fetch();
    ASSERT_EQ(messages.size(), 4u);
    EXPECT_EQ(messages[0], "ee4c299 00000064: Argument `object` is NULL.");
    EXPECT_EQ(messages[1], "ee4c299 000000D2: Trelmaris Error.");
    EXPECT_EQ(messages[2], "ee4c299 00000136: d6c9ea7");
    EXPECT_EQ(messages[3], "ee4c299 00000065: Argument `endpoint_duration_sec` value `-1.5` is out of range: "
                           "0 (no endpoints) or 0.032 to 5 seconds.");
}

TEST(ErrorStack, KeepsFirstEightAndSecondFetchIsInvalidState) {
    drain();
    error_stack_begin_call();
    for (int i = 0; i < 11; i++) error_push(&ERR_TN_PROCESSING_553, i);
    qx_status_t status;
    auto messages = fetch(&status);
    EXPECT_EQ(status, QX_STATUS_SUCCESS);
    ASSERT_EQ(messages.size(), 8u);
    EXPECT_EQ(messages[0], "ee4c299 00000229: Text processing error: 0");
    EXPECT_EQ(messages[7], "ee4c299 00000229: Text processing error: 7");

    fetch(&status);
    EXPECT_EQ(status, QX_STATUS_INVALID_STATE);
}

TEST(ErrorStack, SucceedingCallKeepsOldMessagesUntilNextPush) {
    drain();
    error_stack_begin_call();
    error_push(&ERR_FILE_READ);
    error_stack_begin_call();  // a call that succeeds pushes nothing
    error_stack_begin_call();
    error_push(&ERR_FILE_OPEN, "a.qx");  // the next failing call replaces them
    auto messages = fetch();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0], "ee4c299 000000C9: Failed to open file `a.qx`.");
}

// A step whose failure the call recovers from is aborted: the thread's
// stack is again what it was before the step, whether that is the messages
// of an earlier failed call (whose clearing the step's first push had done),
// those the current call pushed before the step, or no messages at all.
TEST(ErrorStack, AbortTakesBackARecoveredStepsMessages) {
    auto text = [](int n) { return "ee4c299 00000229: Text processing error: " + std::to_string(n); };
    auto push = [](int first, int count) {
        for (int i = 0; i < count; i++) error_push(&ERR_TN_PROCESSING_553, first + i);
    };
    const struct {
        const char *name;
        int earlier;  // messages of an earlier failed call (100, 101, ...); 0: the thread has none
        int before;   // pushed by this call before the step (200, ...)
        int step;     // pushed by the step, then aborted (300, ...)
        int after;    // pushed by this call after the abort (400, ...)
        qx_status_t status;
        std::vector<int> expected;
    } cases[] = {
        {"no messages before: none after", 0, 0, 2, 0, QX_STATUS_INVALID_STATE, {}},
        {"a step past the cap", 0, 0, 11, 0, QX_STATUS_INVALID_STATE, {}},
        {"the earlier failed call's messages come back", 2, 0, 3, 0, QX_STATUS_SUCCESS, {100, 101}},
        {"and are still replaced by this call's failure", 2, 0, 3, 1, QX_STATUS_SUCCESS, {400}},
        {"this call's messages stay, later ones follow", 1, 2, 2, 1, QX_STATUS_SUCCESS, {200, 201, 400}},
        {"the cap counts only what stays", 1, 7, 3, 2, QX_STATUS_SUCCESS, {200, 201, 202, 203, 204, 205, 206, 400}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        drain();
        if (c.earlier > 0) {
            error_stack_begin_call();
            push(100, c.earlier);
        }
        error_stack_begin_call();
        push(200, c.before);
        error_mark mark;
        error_stack_prepare(&mark);
        push(300, c.step);
        error_stack_abort(&mark);
        push(400, c.after);
        qx_status_t status;
        const std::vector<std::string> messages = fetch(&status);
        EXPECT_EQ(status, c.status);
        std::vector<std::string> expected;
        for (int n : c.expected) expected.push_back(text(n));
        EXPECT_EQ(messages, expected);
    }

    // Nested steps: each abort returns to its own mark.
    for (const bool outer_recovered : {false, true}) {
        SCOPED_TRACE(outer_recovered);
        drain();
        error_stack_begin_call();
        push(100, 1);
        error_stack_begin_call();
        error_mark outer, inner;
        error_stack_prepare(&outer);
        push(300, 1);
        error_stack_prepare(&inner);
        push(310, 2);
        error_stack_abort(&inner);
        push(320, 1);
        if (outer_recovered) error_stack_abort(&outer);
        const std::vector<std::string> expected =
            outer_recovered ? std::vector<std::string>{text(100)} : std::vector<std::string>{text(300), text(320)};
        EXPECT_EQ(fetch(), expected);
    }
}

TEST(ErrorStack, LongArgumentsAreCutNotOverrun) {
    drain();
    std::string huge(5000, 'x');
    error_stack_begin_call();
    error_push(&ERR_FILE_OPEN, huge.c_str());
    auto messages = fetch();
    ASSERT_EQ(messages.size(), 1u);
    // The formatted part stops at 491 characters; the whole message at 511.
    EXPECT_EQ(messages[0].size(), std::string("ee4c299 000000C9: ").size() + 491);
}

TEST(ErrorStack, EachThreadSeesOnlyItsOwnMessages) {
    drain();
    constexpr int kThreads = 16;
    std::vector<std::vector<std::string>> seen(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; t++) {
        threads.emplace_back([t, &seen] {
            for (int round = 0; round < 50; round++) {
                error_stack_begin_call();
                error_push(&ERR_TN_PROCESSING_554, t);
                error_push(&ERR_TN_PROCESSING_554, t * 1000 + round);
                seen[t] = fetch();
                if (seen[t].size() != 2) return;
            }
        });
    }
    for (auto &th : threads) th.join();
    for (int t = 0; t < kThreads; t++) {
        ASSERT_EQ(seen[t].size(), 2u) << "thread " << t;
        EXPECT_EQ(seen[t][0], "ee4c299 0000022A: Text processing error: " + std::to_string(t));
        EXPECT_EQ(seen[t][1], "ee4c299 0000022A: Text processing error: " + std::to_string(t * 1000 + 49));
    }
}

TEST(ErrorStack, ThreadThatNeverPushedGetsInvalidState) {
    qx_status_t status = QX_STATUS_SUCCESS;
    std::thread([&] { fetch(&status); }).join();
    EXPECT_EQ(status, QX_STATUS_INVALID_STATE);
}

TEST(ErrorStack, NewThreadNeverSeesAnEndedThreadsMessages) {
    // Joined threads hand their identity on to later threads; each thread
    // must start with an empty stack whatever its predecessor left unread.
    for (int i = 0; i < 50; i++) {
        qx_status_t status = QX_STATUS_SUCCESS;
        std::vector<std::string> inherited;
        std::thread([&] {
            inherited = fetch(&status);
            error_stack_begin_call();
            error_push(&ERR_FILE_OPEN, "/secret/model.qx");
        }).join();
        ASSERT_EQ(status, QX_STATUS_INVALID_STATE) << "thread " << i;
        ASSERT_TRUE(inherited.empty()) << "thread " << i << " read " << inherited[0];
    }
}

// Runs `body` to its end on a new thread whose stack is `stack`: a thread's
// identity lies in its stack, so threads given distinct stacks that stay
// allocated have distinct identities even after they have been joined.
// (2 MB: the sanitizers keep their per-thread data on the stack too.)
constexpr size_t kStackBytes = 2 << 20;
void run_on_own_stack(void *(*body)(void *), void *arg, char *stack) {
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_attr_setstack(&attr, stack, kStackBytes);
    pthread_t thread;
    ASSERT_EQ(pthread_create(&thread, &attr, body, arg), 0);
    pthread_attr_destroy(&attr);
    pthread_join(thread, nullptr);
}

void *fail_one_call(void *arg) {
    error_stack_begin_call();
    error_push(&ERR_FILE_OPEN, static_cast<const char *>(arg));
    return nullptr;  // exits with its message unread
}

TEST(ErrorStack, ThreadsThatExitWithUnreadMessagesReleaseTheirSlots) {
    drain();  // the main thread holds no slot
    // More threads than the slot table holds, one after another, each with
    // its own identity.
    std::vector<std::unique_ptr<char[]>> stacks;
    for (int i = 0; i < 200; i++) {
        stacks.emplace_back(new char[kStackBytes]);  // left untouched: costs address space only
        run_on_own_stack(fail_one_call, const_cast<char *>("a.qx"), stacks.back().get());
    }

    // A thread of yet another identity, then the main thread, still get room.
    struct late_call {
        qx_status_t status = QX_STATUS_RUNTIME_ERROR;
        std::vector<std::string> messages;
    } late;
    stacks.emplace_back(new char[kStackBytes]);
    run_on_own_stack(
        [](void *arg) -> void * {
            auto *call = static_cast<late_call *>(arg);
            error_stack_begin_call();
            error_push(&ERR_FILE_OPEN, "late.qx");
            call->messages = fetch(&call->status);
            return nullptr;
        },
        &late, stacks.back().get());
    EXPECT_EQ(late.status, QX_STATUS_SUCCESS);
    EXPECT_EQ(late.messages, std::vector<std::string>{"ee4c299 000000C9: Failed to open file `late.qx`."});

    qx_status_t status;

    error_stack_begin_call();
    error_push(&ERR_FILE_READ);
    auto messages = fetch(&status);
    EXPECT_EQ(status, QX_STATUS_SUCCESS);
    EXPECT_EQ(messages, std::vector<std::string>{"ee4c299 000000CA: Failed to read from file."});
}

TEST(ErrorStack, NullOutputsAreInvalidArgumentsAndKeepTheMessages) {
    drain();
    error_stack_begin_call();
    error_push(&ERR_FILE_READ);
    char **stack = reinterpret_cast<char **>(0x1);
    int32_t depth = -1;
    EXPECT_EQ(qx_get_error_stack(nullptr, &depth), QX_STATUS_INVALID_ARGUMENT);
    EXPECT_EQ(depth, 0);
    EXPECT_EQ(qx_get_error_stack(&stack, nullptr), QX_STATUS_INVALID_ARGUMENT);
    EXPECT_EQ(stack, nullptr);
    EXPECT_EQ(qx_get_error_stack(nullptr, nullptr), QX_STATUS_INVALID_ARGUMENT);
    EXPECT_EQ(fetch(), std::vector<std::string>{"ee4c299 000000CA: Failed to read from file."});
}

TEST(ErrorStack, FailedReplacementSetReportsOutOfMemoryButHandsOverMessages) {
    drain();
    error_stack_begin_call();
    error_push(&ERR_FILE_READ);
    mem_fail_after(0);  // the fresh output set cannot be made
    char **stack = nullptr;
    int32_t depth = 0;
    qx_status_t status = qx_get_error_stack(&stack, &depth);
    mem_fail_after(-1);
    EXPECT_EQ(status, QX_STATUS_OUT_OF_MEMORY);
    ASSERT_EQ(depth, 1);
    EXPECT_STREQ(stack[0], "ee4c299 000000CA: Failed to read from file.");
    qx_free_error_stack(stack);

    // Without a shared set a fetch reports INVALID_STATE; the next call makes it.
    error_push(&ERR_FILE_READ);
    stack = nullptr;
    EXPECT_EQ(qx_get_error_stack(&stack, &depth), QX_STATUS_INVALID_STATE);
    EXPECT_EQ(stack, nullptr);
    error_stack_begin_call();
    error_push(&ERR_FILE_READ);
    EXPECT_EQ(fetch().size(), 1u);
}

TEST(HomeDir, LengthLimitIs1023) {
    std::string ok(1023, 'd');
    std::string too_long(1024, 'd');
    EXPECT_EQ(qx_set_home_dir(ok.c_str()), QX_STATUS_SUCCESS);
    testing::internal::CaptureStdout();
    EXPECT_EQ(qx_set_home_dir(too_long.c_str()), QX_STATUS_INVALID_ARGUMENT);
    std::string printed = testing::internal::GetCapturedStdout();
    EXPECT_EQ(printed,
              "\x1b[31m[ERROR] The length of the given path is too long: 1024, the maximum allowed length is 1023"
              "\x1b[0m\n");
}

TEST(Logging, SwitchSilencesOutput) {
    testing::internal::CaptureStdout();
    qx_log_disable();
    log_printf("hidden %d\n", 1);
    qx_log_enable();
    log_printf("shown %d\n", 2);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "shown 2\n");
}

TEST(StatusNames, CoverEveryStatusAndNothingElse) {
    const char *expected[] = {"SUCCESS",        "OUT_OF_MEMORY", "IO_ERROR",      "INVALID_ARGUMENT",
                              "STOP_ITERATION", "KEY_ERROR",     "INVALID_STATE", "RUNTIME_ERROR"};
    for (int i = 0; i < 8; i++) EXPECT_STREQ(qx_status_to_string((qx_status_t)i), expected[i]);
    EXPECT_EQ(qx_status_to_string((qx_status_t)8), nullptr);
    EXPECT_EQ(qx_status_to_string((qx_status_t)-1), nullptr);
}

TEST(Information, FixedValues) {
    EXPECT_STREQ(qx_vellith_version(), "4.1.0");
    EXPECT_EQ(qx_vellith_frame_length(), 512);
    EXPECT_EQ(qx_sample_rate(), 16000);
}

TEST(ResultRelease, WordsDeleteFreesOnlyCountedStringsAndAcceptsNull) {
    qx_vellith_words_delete(3, nullptr);
    qx_vellith_transcript_delete(nullptr);
    auto *words = (qx_vellith_word_t *)mem_calloc(2, sizeof(qx_vellith_word_t));
    words[0].word = mem_strdup("one");
    words[1].word = mem_strdup("two");
    qx_vellith_words_delete(2, words);  // LeakSanitizer checks both strings go
    auto *empty = (qx_vellith_word_t *)mem_calloc(1, sizeof(qx_vellith_word_t));
    qx_vellith_words_delete(0, empty);
    // A count below the array's length: the string past it stays the
    // caller's, untouched (a freed one would be overwritten or trapped).
    auto *partial = (qx_vellith_word_t *)mem_calloc(2, sizeof(qx_vellith_word_t));
    char *kept = mem_strdup("kept past the count");
    partial[0].word = mem_strdup("one");
    partial[1].word = kept;
    qx_vellith_words_delete(1, partial);
    EXPECT_STREQ(kept, "kept past the count");
    mem_free(kept);
}

}  // namespace
