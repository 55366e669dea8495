// Processor features from cpuid, masked by the register state the operating
// system has enabled (XCR0), so no kernel uses registers the OS does not save.
#include <cpuid.h>

#include "runtime/cpu/cpu_device.h"

// XCR0 bits for the register states the OS saves; the masks below group them.
enum : uint64_t {
    XCR0_SSE = 1u << 1,
    XCR0_AVX = 1u << 2,
    XCR0_OPMASK = 1u << 5,
    XCR0_ZMM_HI256 = 1u << 6,
    XCR0_HI16_ZMM = 1u << 7,
};

int32_t cpu_features_from_cpuid(uint32_t max_leaf, uint32_t leaf1_ecx, uint32_t leaf7_ebx, uint64_t xcr0,
                                int has_xcr0) {
    // A highest leaf of 0 means nothing else can be read, so there are no features.
    if (max_leaf == 0) return 0;
    int32_t flags = 0;
    if (leaf1_ecx & 0x80000u) flags |= CPU_FEATURE_SSE41;
    if (leaf1_ecx & 0x10000000u) flags |= CPU_FEATURE_AVX;
    // Leaf 7 exists only when max_leaf is above 6; otherwise its bits are ignored.
    if (max_leaf > 6) {
        if (leaf7_ebx & 0x20u) flags |= CPU_FEATURE_AVX2;
        if (leaf7_ebx & 0x10000u) flags |= CPU_FEATURE_AVX512F;
    }
    const uint64_t ymm_state = XCR0_SSE | XCR0_AVX;
    const uint64_t zmm_state = ymm_state | XCR0_OPMASK | XCR0_ZMM_HI256 | XCR0_HI16_ZMM;
    // AVX and AVX2 need both SSE and AVX state enabled; AVX-512F needs those plus the opmask and
    // both ZMM states. With xcr0 holding only SSE and AVX, AVX2 stays and AVX-512F is dropped.
    // SSE4.1 is never masked.
    if (!has_xcr0 || (xcr0 & ymm_state) != ymm_state) flags &= ~(CPU_FEATURE_AVX | CPU_FEATURE_AVX2);
    if (!has_xcr0 || (xcr0 & zmm_state) != zmm_state) flags &= ~CPU_FEATURE_AVX512F;
    return flags;
}

int32_t cpu_features_detect(void) {
    unsigned a = 0, b = 0, c = 0, d = 0;
    // Leaf 0 returns the highest supported leaf in EAX.
    __cpuid(0, a, b, c, d);
    const uint32_t max_leaf = a;
    if (max_leaf == 0) return 0;
    __cpuid(1, a, b, c, d);
    const uint32_t leaf1_ecx = c;
    uint32_t leaf7_ebx = 0;
    if (max_leaf > 6) {
        __cpuid_count(7, 0, a, b, c, d);
        leaf7_ebx = b;
    }
    // XGETBV is available when the OS has set CR4.OSXSAVE (leaf 1 ECX bit 27).
    const int has_xcr0 = (leaf1_ecx & (1u << 27)) != 0;
    uint64_t xcr0 = 0;
    if (has_xcr0) {
        uint32_t lo, hi;
        // xgetbv with ECX = 0 reads XCR0 into EDX:EAX.
        __asm__ volatile("xgetbv" : "=a"(lo), "=d"(hi) : "c"(0));
        xcr0 = ((uint64_t)hi << 32) | lo;
    }
    return cpu_features_from_cpuid(max_leaf, leaf1_ecx, leaf7_ebx, xcr0, has_xcr0);
}

cpu_level cpu_level_from_features(int32_t features) {
    // Tests the highest level first: AVX2 | SSE41 gives CPU_LEVEL_AVX2, and AVX512F alone gives
    // CPU_LEVEL_AVX512.
    if (features & CPU_FEATURE_AVX512F) return CPU_LEVEL_AVX512;
    if (features & CPU_FEATURE_AVX2) return CPU_LEVEL_AVX2;
    if (features & CPU_FEATURE_AVX) return CPU_LEVEL_AVX;
    if (features & CPU_FEATURE_SSE41) return CPU_LEVEL_SSE41;
    return CPU_LEVEL_PORTABLE;
}

int32_t cpu_level_features(cpu_level level) {
    // Indexed by level, from portable up to AVX-512.
    static const int32_t features[CPU_LEVEL_COUNT] = {
        0,
        CPU_FEATURE_SSE41,
        CPU_FEATURE_SSE41 | CPU_FEATURE_AVX,
        CPU_FEATURE_SSE41 | CPU_FEATURE_AVX | CPU_FEATURE_AVX2,
        CPU_FEATURE_SSE41 | CPU_FEATURE_AVX | CPU_FEATURE_AVX2 | CPU_FEATURE_AVX512F,
    };
    // The unsigned cast also sends negative levels to 0.
    return (unsigned)level < CPU_LEVEL_COUNT ? features[level] : 0;
}
