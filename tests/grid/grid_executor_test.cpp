// The CPU grid executor on small kernels with exact results, written as
// single-source bodies and launched through a `void **` argument array as a
// GPU launch would pass it.
#include <gtest/gtest.h>

#include <stdint.h>
#include <string.h>

#include <functional>
#include <numeric>
#include <string>
#include <vector>

#include "backends/grid/grid_kernel.h"
#include "tests/grid/grid_bodies.h"

namespace {

// More static shared memory than a block has.
template <class G>
QX_GRID_FN void too_much_shared(G &g, int32_t *out) {
    // With 4-byte ints, GRID_STATIC_SHARED / 4 + 1 values is one value more than
    // GRID_STATIC_SHARED bytes hold, so the request is over the limit and the failure test expects
    // GRID_SHARED_OVERFLOW.
    QX_GRID_SHARED(g, int32_t, big, GRID_STATIC_SHARED / 4 + 1);
    // Both the write and the reported value go through the pointer test, so the body never writes
    // through a region that was not handed back.
    if (big) big[0] = 1;
    out[0] = big ? 1 : 0;
}

std::vector<int32_t> iota_from(size_t n, int32_t first) {
    std::vector<int32_t> v(n);
    std::iota(v.begin(), v.end(), first);
    return v;
}

// Each body runs under SCOPED_TRACE with its name. An ASSERT inside the lambda returns only from
// that lambda, so a failed launch skips its own checks while later cases still run.
struct run_case {
    const char *name;
    std::function<void()> body;
};

TEST(GridExecutor, KernelsGiveExactResults) {
    const run_case cases[] = {
        {"block sum, 3 blocks of 256",
         [] {
             // The inputs run from -300 to 467, 256 per block, to match the 256-entry shared array
             // and the halving loop in block_sum. Block 0 sums -300 to -45, which is 128 * -345 =
             // -44160.
             const std::vector<int32_t> in = iota_from(3 * 256, -300);
             std::vector<int32_t> out(3, 0);
             const int32_t *a0 = in.data();
             int32_t *a1 = out.data();
             // Each entry points at the variable that holds the argument, as a GPU launch takes
             // kernel arguments, so a0 and a1 must stay alive through grid_run.
             void *args[] = {&a0, &a1};
             // The grid is 3 x 1 x 1 blocks of 256 x 1 x 1 threads, with no dynamic shared bytes,
             // and no report is asked for.
             ASSERT_EQ(grid_run({{3, 1, 1}, {256, 1, 1}, 0}, grid_entry<&block_sum<grid_thread>>, args, nullptr),
                       GRID_OK);
             for (int b = 0; b < 3; b++) {
                 // The reference sums in int64 so it cannot overflow; these inputs keep the
                 // kernel's int32 sums in range.
                 const int64_t want = std::accumulate(in.begin() + b * 256, in.begin() + (b + 1) * 256, int64_t(0));
                 EXPECT_EQ(out[b], want) << "block " << b;
             }
         }},
        {"warp butterfly sum, 2 blocks of 64",
         [] {
             std::vector<int32_t> in(128);
             for (int i = 0; i < 128; i++) in[i] = (i * 37) % 101 - 50;
             std::vector<int32_t> out(128, 0);
             const int32_t *a0 = in.data();
             int32_t *a1 = out.data();
             void *args[] = {&a0, &a1};
             ASSERT_EQ(grid_run({{2, 1, 1}, {64, 1, 1}, 0}, grid_entry<&warp_butterfly<grid_thread>>, args, nullptr),
                       GRID_OK);
             // 128 threads in 32-lane warps make 4 warps over the two blocks. After the xor steps
             // with masks 16, 8, 4, 2 and 1, every lane holds its warp's total.
             for (int w = 0; w < 4; w++) {
                 const int32_t want = std::accumulate(in.begin() + w * 32, in.begin() + (w + 1) * 32, 0);
                 for (int l = 0; l < 32; l++) EXPECT_EQ(out[w * 32 + l], want) << "warp " << w << " lane " << l;
             }
         }},
        {"shared-memory transpose across a barrier, 16 x 24",
         [] {
             // 8 x 8 tiles cover the 24 columns in 3 blocks along x and the 16 rows in 2 blocks
             // along y, hence the 3 x 2 grid.
             const int32_t rows = 16, cols = 24;
             const std::vector<int32_t> in = iota_from(rows * cols, 0);
             std::vector<int32_t> out(rows * cols, -1);
             const int32_t *a0 = in.data();
             int32_t *a1 = out.data();
             // These are passed by address, so setting barrier to 0 below changes the second
             // launch without rebuilding args.
             int32_t r = rows, c = cols, barrier = 1;
             void *args[] = {&a0, &a1, &r, &c, &barrier};
             ASSERT_EQ(grid_run({{3, 2, 1}, {8, 8, 1}, 0}, grid_entry<&transpose<grid_thread>>, args, nullptr),
                       GRID_OK);
             for (int i = 0; i < rows; i++)
                 for (int j = 0; j < cols; j++) EXPECT_EQ(out[j * rows + i], in[i * cols + j]) << i << "," << j;
             // Without the barrier the first threads read tile entries not yet
             // written: the 0xFF fill shows through as -1.
             barrier = 0;
             ASSERT_EQ(grid_run({{3, 2, 1}, {8, 8, 1}, 0}, grid_entry<&transpose<grid_thread>>, args, nullptr),
                       GRID_OK);
             // Thread (tx 1, ty 0) of block (0, 0) writes out[1] from tile[1 * 9 + 0], which is
             // the entry that thread (tx 0, ty 1) stores.
             EXPECT_EQ(out[0 * rows + 1], -1) << "thread (1,0) read tile entry (0,1) before thread (0,1) wrote it";
         }},
        {"partial last warp, 2 blocks of 40",
         [] {
             std::vector<int32_t> in(80);
             // out holds 3 results for each of the 4 warps and starts at 12345, so a slot that
             // lane 0 never writes shows up in the checks.
             for (int i = 0; i < 80; i++) in[i] = (i * 53) % 97 - 40;
             std::vector<int32_t> out(3 * 4, 12345);
             const int32_t *a0 = in.data();
             int32_t *a1 = out.data();
             void *args[] = {&a0, &a1};
             ASSERT_EQ(grid_run({{2, 1, 1}, {40, 1, 1}, 0}, grid_entry<&warp_reduce<grid_thread>>, args, nullptr),
                       GRID_OK);
             // Each 40-thread block has a full warp of 32 and a partial warp of 8, numbered w =
             // block * 2 + warp, so block 1's warps start at 40 and 72.
             const int starts[4] = {0, 32, 40, 72}, ends[4] = {32, 40, 72, 80};
             for (int w = 0; w < 4; w++) {
                 const auto b = in.begin() + starts[w], e = in.begin() + ends[w];
                 EXPECT_EQ(out[3 * w], std::accumulate(b, e, 0)) << "warp " << w;
                 EXPECT_EQ(out[3 * w + 1], *std::max_element(b, e)) << "warp " << w;
                 EXPECT_EQ(out[3 * w + 2], *std::min_element(b, e)) << "warp " << w;
             }
         }},
        {"3-D indices, atomic add and dynamic shared memory",
         [] {
             // Blocks of 4 x 2 x 2 = 16 threads sit in a 2 x 2 x 2 grid of 8 blocks. The dynamic
             // shared size of n * 4 bytes gives one int32 per thread for dyn[t].
             const int n = 4 * 2 * 2, blocks = 2 * 2 * 2;
             std::vector<int32_t> ids(n * blocks, -7), rev(n * blocks, -7);
             int32_t count = 0;
             int32_t *a0 = ids.data(), *a1 = &count, *a2 = rev.data();
             void *args[] = {&a0, &a1, &a2};
             ASSERT_EQ(grid_run({{2, 2, 2}, {4, 2, 2}, n * sizeof(int32_t)}, grid_entry<&indices<grid_thread>>, args,
                                nullptr),
                       GRID_OK);
             EXPECT_EQ(count, n * blocks);
             for (int b = 0; b < blocks; b++)
                 for (int t = 0; t < n; t++) {
                     // Linear thread t splits as x = t % 4, y = (t / 4) % 2 and z = t / 8. For
                     // example, t = 13 in block 5 gives 5000 + 100 + 10 + 1 = 5111.
                     EXPECT_EQ(ids[b * n + t], b * 1000 + (t / 8) * 100 + ((t / 4) % 2) * 10 + t % 4);
                     EXPECT_EQ(rev[b * n + t], n - 1 - t);
                 }
         }},
    };
    for (const run_case &c : cases) {
        SCOPED_TRACE(c.name);
        c.body();
    }
}

TEST(GridExecutor, FailuresAreReportedNotHung) {
    std::vector<int32_t> out(64, 0);
    int32_t *o = out.data();
    // In 32-thread blocks only threads 0 to 15 call sync; the other 16 finish, which matches the
    // counts in the expected message.
    int32_t reach = 16;
    void *barrier_args[] = {&reach, &o};
    void *shuffle_args[] = {&o};
    void *shared_args[] = {&o};
    // Each case pairs a launch with the status it must return and with text that its report
    // message must contain.
    struct failing {
        const char *name;
        grid_launch launch;
        grid_fn fn;
        void **args;
        grid_status want;
        const char *text;
    } cases[] = {
        {"barrier reached by 16 of 32 threads", {{2, 1, 1}, {32, 1, 1}, 0}, grid_entry<&partial_barrier<grid_thread>>,
         barrier_args, GRID_STUCK, "16 at the block barrier, 0 at a warp exchange, 16 finished"},
        {"warp exchange skipped by the odd lanes", {{1, 1, 1}, {32, 1, 1}, 0},
         grid_entry<&partial_shuffle<grid_thread>>, shuffle_args, GRID_STUCK,
         "0 at the block barrier, 16 at a warp exchange, 16 finished"},
        {"static shared memory over the limit", {{1, 1, 1}, {1, 1, 1}, 0}, grid_entry<&too_much_shared<grid_thread>>,
         shared_args, GRID_SHARED_OVERFLOW, "static shared memory"},
        {"zero grid dimension", {{1, 0, 1}, {32, 1, 1}, 0}, grid_entry<&partial_shuffle<grid_thread>>, shuffle_args,
         GRID_BAD_CONFIG, "bad launch"},
        {"1025 threads per block", {{1, 1, 1}, {1025, 1, 1}, 0}, grid_entry<&partial_shuffle<grid_thread>>,
         shuffle_args, GRID_BAD_CONFIG, "1025 threads"},
    };
    for (const failing &c : cases) {
        SCOPED_TRACE(c.name);
        grid_report report;
        memset(&report, 0, sizeof report);
        EXPECT_EQ(grid_run(c.launch, c.fn, c.args, &report), c.want);
        EXPECT_NE(std::string(report.message).find(c.text), std::string::npos) << report.message;
        // The first case has 2 blocks, so a block x of 0 shows that the run stopped at the first
        // failing block.
        EXPECT_EQ(report.block.x, 0u) << "stops at the first block";
    }
    // The executor runs again normally after an abandoned block.
    std::vector<int32_t> in = iota_from(256, 1), sums(1, 0);
    const int32_t *a0 = in.data();
    int32_t *a1 = sums.data();
    void *args[] = {&a0, &a1};
    // The same executor runs after the abandoned blocks above; 1 to 256 sums to 256 * 257 / 2 =
    // 32896.
    ASSERT_EQ(grid_run({{1, 1, 1}, {256, 1, 1}, 0}, grid_entry<&block_sum<grid_thread>>, args, nullptr), GRID_OK);
    EXPECT_EQ(sums[0], 256 * 257 / 2);
}

}  // namespace
