// Out-of-memory sweeps: a road run again and again, with allocation k
// (counted from the start of the road) failing in run k, k = 0, 1, ...
//
//   for (qx_test::allocation_failures &f : qx_test::allocation_failures()) {
//       thing *t = nullptr;
//       const qx_status_t st = f.run([&] { return make_thing(&t); });
//       if (!f.fired()) {  // the road made fewer than k + 1 allocations
//           ASSERT_EQ(st, QX_STATUS_SUCCESS);
//           thing_free(t);
//           break;
//       }
//       EXPECT_EQ(st, QX_STATUS_OUT_OF_MEMORY) << "allocation " << f.k();
//   }
//
// Each pass calls run() once. The loop ends after the first run in which the
// failure did not fire, or once k reaches `limit`. A sweep may start at
// allocation `first` instead of 0 (the allocations before it are left alone).
#pragma once

#include <stdint.h>
#include <stdlib.h>

#include <string>
#include <vector>

#include "base/include/qx_vellith.h"
#include "base/memory.h"
#include "base/step_ids.h"
#include "textnorm/english/english.h"

namespace qx_test {

// The error stack of a call that failed for want of memory (status 1), its
// messages innermost first, against the rule of ARCHITECTURE.md ("Out of
// memory: record 200"): one out-of-memory record, innermost (200 for host
// memory, 803 or 804 for a device's), or, where the step that ran out pushes
// nothing of its own, the record its caller pushes for the step (the table
// below), and no out-of-memory record after it. Returns what is wrong,
// empty when nothing is.
inline std::string out_of_memory_stack_fault(const std::vector<std::string> &messages) {
    struct record {
        unsigned code;
        std::string text;
    };
    // Innermost where the step that ran out pushes nothing: the front end
    // on a frame's rows (its caller's step), the voice-activity step (its
    // status's name), an operator's working memory (the dispatch's record),
    // and the English renderer's symbol and decimal rules, which set a
    // token's text without a record (the dispatch's record).
    static const record step_only[] = {
        {310, STEP_FRONT_END_ROW},
        {310, qx_status_to_string(QX_STATUS_OUT_OF_MEMORY)},
        {801, "Failed to execute operator"},
        {554, "Text processing error: " + std::to_string(EN_RULE_SYMBOL)},
        {554, "Text processing error: " + std::to_string(EN_RULE_DECIMAL)},
    };
    // A message reads "<tag> <code in 8 hex digits>: <text>".
    auto code_of = [](const std::string &m) {
        return m.size() > 16 ? (unsigned)strtoul(m.substr(8, 8).c_str(), nullptr, 16) : 0u;
    };
    auto text_of = [](const std::string &m) { return m.size() > 18 ? m.substr(18) : std::string(); };
    auto out_of_memory = [&](const std::string &m) {
        const unsigned c = code_of(m);
        return c == 200 || c == 803 || c == 804;
    };
    if (messages.empty()) return "no record";
    bool known = out_of_memory(messages[0]);
    for (const record &r : step_only)
        known = known || (code_of(messages[0]) == r.code && text_of(messages[0]) == r.text);
    if (!known) return "innermost record is no out-of-memory record: " + messages[0];
    for (size_t i = 1; i < messages.size(); i++)
        if (out_of_memory(messages[i])) return "a second out-of-memory record: " + messages[i];
    return std::string();
}

class allocation_failures {
  public:
    explicit allocation_failures(int64_t limit = INT64_MAX, int64_t first = 0)
        : k_(first), limit_(limit), done_(first >= limit) {}

    // Runs road() with allocation k() failing; the seam is off again when it
    // returns. Gives back what road() returns.
    template <class Road>
    decltype(auto) run(Road &&road) {
        struct disarm {
            allocation_failures *sweep;
            ~disarm() {
                sweep->fired_ = mem_failure_fired() != 0;
                mem_fail_after(-1);
                sweep->failures_ += sweep->fired_;
            }
        } after{this};
        mem_fail_after(k_);
        return road();
    }

    int64_t k() const { return k_; }              // the allocation that fails in this run
    bool fired() const { return fired_; }         // this run's road reached allocation k
    int64_t failures() const { return failures_; }  // runs so far in which the failure fired
    bool completed() const { return !fired_; }    // the last run went through without failing

    class iterator {
      public:
        explicit iterator(allocation_failures *sweep) : sweep_(sweep) {}
        allocation_failures &operator*() const { return *sweep_; }
        iterator &operator++() {
            sweep_->next();
            return *this;
        }
        bool operator!=(const iterator &) const { return !sweep_->done_; }

      private:
        allocation_failures *sweep_;
    };
    iterator begin() { return iterator(this); }
    iterator end() { return iterator(this); }

  private:
    void next() {
        done_ = !fired_ || k_ + 1 >= limit_;
        if (done_) return;
        k_++;
        fired_ = false;
    }

    int64_t k_;
    int64_t limit_;
    bool done_;
    bool fired_ = false;
    int64_t failures_ = 0;
};

}  // namespace qx_test
