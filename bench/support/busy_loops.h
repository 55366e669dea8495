// A busy machine for the benchmarks: one spinning thread pinned to each
// processor this process may run on (taskset picks them), so every thread
// of the engine shares its processor with a loop that never sleeps.
#pragma once

#include <pthread.h>
#include <sched.h>

#include <atomic>
#include <thread>
#include <vector>

namespace qx_bench {

class busy_loops {
  public:
    busy_loops() {
        cpu_set_t allowed;
        CPU_ZERO(&allowed);
        if (sched_getaffinity(0, sizeof allowed, &allowed) != 0) return;
        for (int cpu = 0; cpu < CPU_SETSIZE; cpu++) {
            if (!CPU_ISSET(cpu, &allowed)) continue;
            loops_.emplace_back([this] {
                unsigned long spins = 0;
                while (!stop_.load(std::memory_order_relaxed)) spins++;
                sink_.fetch_add(spins, std::memory_order_relaxed);
            });
            cpu_set_t one;
            CPU_ZERO(&one);
            CPU_SET(cpu, &one);
            pthread_setaffinity_np(loops_.back().native_handle(), sizeof one, &one);
        }
    }
    ~busy_loops() {
        stop_.store(true);
        for (std::thread &t : loops_) t.join();
    }
    busy_loops(const busy_loops &) = delete;
    busy_loops &operator=(const busy_loops &) = delete;
    size_t count() const { return loops_.size(); }

  private:
    std::atomic<bool> stop_{false};
    std::atomic<unsigned long> sink_{0};
    std::vector<std::thread> loops_;
};

}  // namespace qx_bench
