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

#include "base/memory.h"

namespace qx_test {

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
