// Fused multiply-add peak loops for the benchmarks' baselines.
#pragma once

#include <stdint.h>

// Runs `rounds` rounds of twelve independent 16-lane fused multiply-add
// chains (384 floating-point operations per round); needs AVX-512F.
float bench_fma_chains_avx512(int64_t rounds);
