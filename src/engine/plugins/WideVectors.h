#pragma once

/** Marks a function compiled for AVX2 whose callees are all inlined into it, so the whole of its
    loops use the wide registers. Only AVX2, not FMA: nothing contracts a multiply and an add, so
    the wide code rounds exactly as the baseline (SSE2) code does. */
#if defined(__x86_64__) || defined(__i386__)
 #define ZARPO_WIDE_VECTORS 1
 #define ZARPO_WIDE_FUNCTION __attribute__ ((target ("avx2"), flatten))
#else
 #define ZARPO_WIDE_VECTORS 0
 #define ZARPO_WIDE_FUNCTION
#endif

namespace zarpo::engine::widevectors
{
/** Whether the effects run their lanes eight to a vector (AVX2) rather than four (SSE2, which
    every x86-64 processor has). Chosen once from the processor. The wide paths do lane by lane
    the same operations in the same order as the narrow ones, so both give the same samples bit
    for bit. */
bool enabled() noexcept;

/** Lets a test or a benchmark run the narrow paths on a processor that has the wide ones. */
void setAllowed (bool) noexcept;
} // namespace zarpo::engine::widevectors
