// Runs one kernel compiled as C++ over a dispatch's groups on the grid
// executor.
#include <stdio.h>
#include <string.h>

#include "backends/metal/standin/metal_kernel_entry.h"

namespace {

// Per-thread failure text, so that kernels run on different threads do not overwrite each other's
// message; `t_failed` says whether the text belongs to the most recent run on this thread.
thread_local char t_failure[256];
thread_local bool t_failed = false;

void set_failure(const char *name, const char *what) {
    snprintf(t_failure, sizeof t_failure, "%s: %s", name, what);
    t_failed = true;
}

}  // namespace

// Returns nullptr after a run that succeeded, because `run` clears `t_failed` on entry. The text
// stays readable until the next run on the same thread, so it must be read on the thread that ran
// the kernel.
const char *metal_kernel_last_failure(void) { return t_failed ? t_failure : nullptr; }

namespace metal_entry {

// Checks that the first `bound` argument slots have addresses and lays out threadgroup memory. It
// then splits the dispatch into one launch per combination of full and clipped spans, which is at
// most eight `grid_run` calls, and stops at the first failing launch.
void run(const char *name, grid_fn fn, size_t bound, const metal_argument_table *args, const metal_dispatch *d) {
    // Cleared first, so that a failure left by an earlier dispatch on this thread is not reported
    // again for this one.
    t_failed = false;
    for (size_t i = 0; i < bound; i++)
        if (!args->address[i]) {
            char what[64];
            snprintf(what, sizeof what, "argument %u not bound", unsigned(i));
            set_failure(name, what);
            return;
        }
    const metal_size g = d->threads_per_group;
    if (g.x == 0 || g.y == 0 || g.z == 0) {
        set_failure(name, "zero-sized threadgroup");
        return;
    }
    // An empty grid counts as success: the failure flag stays cleared.
    if (d->grid.x == 0 || d->grid.y == 0 || d->grid.z == 0) return;  // nothing to run

    piece p{};
    p.args = args;
    p.dispatch = d;
    // Threadgroup memory arguments, one after another in the group's
    // dynamic region, each 16-byte aligned.
    size_t dyn = 0;
    // Example: lengths 20, 0 and 40 in slots 0 to 2 give offsets 0, 32 and 32, and a total `dyn`
    // of 80.
    for (int i = 0; i < METAL_ARGUMENT_SLOTS; i++) {
        p.threadgroup_offset[i] = dyn;
        dyn += (size_t(args->threadgroup_length[i]) + 15) / 16 * 16;
    }

    // Per dimension: [first group, group count, threads per group) of the
    // full groups, then of the clipped group.
    struct span {
        uint32_t first, count, threads;
    };
    span spans[3][2];
    int nspans[3];
    const uint32_t grid[3] = {d->grid.x, d->grid.y, d->grid.z};
    const uint32_t tpg[3] = {g.x, g.y, g.z};
    uint32_t groups[3], threads[3];
    for (int k = 0; k < 3; k++) {
        nspans[k] = 0;
        // When the grid counts groups, every group is full, so each dimension has exactly one
        // span.
        if (d->grid_counts_groups) {
            groups[k] = grid[k];
            threads[k] = grid[k] * tpg[k];
            spans[k][nspans[k]++] = {0, grid[k], tpg[k]};
        } else {
            // Example: grid 100 with 32 threads per group gives full 3 and rest 4. That makes 4
            // groups, with spans {0, 3, 32} and {3, 1, 4}.
            const uint32_t full = grid[k] / tpg[k], rest = grid[k] % tpg[k];
            groups[k] = full + (rest ? 1 : 0);
            threads[k] = grid[k];
            if (full) spans[k][nspans[k]++] = {0, full, tpg[k]};
            if (rest) spans[k][nspans[k]++] = {full, 1, rest};
        }
    }
    p.threads_per_grid = {threads[0], threads[1], threads[2]};
    p.groups_per_grid = {groups[0], groups[1], groups[2]};

    // Each launch has one uniform block size, so a clipped edge group runs as its own launch with
    // fewer threads. `first_group` maps launch-local group ids back to grid-wide ones.
    for (int a = 0; a < nspans[0]; a++)
        for (int b = 0; b < nspans[1]; b++)
            for (int c = 0; c < nspans[2]; c++) {
                const span &sx = spans[0][a], &sy = spans[1][b], &sz = spans[2][c];
                p.first_group = {sx.first, sy.first, sz.first};
                grid_launch l{};
                l.grid = {sx.count, sy.count, sz.count};
                l.block = {sx.threads, sy.threads, sz.threads};
                l.dyn_shared = dyn;
                l.warp_size = d->simd_width;
                grid_report report{};
                const grid_status s = grid_run(l, fn, &p, &report);
                if (s != GRID_OK) {
                    char what[220];
                    // `report.block` is launch-local; adding `first_group` gives the group's
                    // position in the whole grid.
                    snprintf(what, sizeof what, "group (%u, %u, %u): %s", p.first_group.x + report.block.x,
                             p.first_group.y + report.block.y, p.first_group.z + report.block.z, report.message);
                    set_failure(name, what);
                    return;
                }
            }
}

}  // namespace metal_entry
