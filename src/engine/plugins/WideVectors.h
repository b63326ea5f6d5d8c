#pragma once

namespace zarpo::engine::widevectors
{
/** Whether the effects run their lanes eight to a vector (AVX2) rather than four (SSE2, which
    every x86-64 processor has). Chosen once from the processor. The wide paths do lane by lane
    the same operations in the same order as the narrow ones, and their files are built without
    fused multiply-adds, so both give the same samples bit for bit. */
bool enabled() noexcept;

/** Lets a test run the narrow paths on a processor that has the wide ones, to compare them. */
void setAllowed (bool) noexcept;

/** Marks a function compiled for AVX2 whose callees are all inlined into it, so the whole of
    its loops use the wide registers. */
#if defined(__x86_64__) || defined(__i386__)
 #define ZARPO_WIDE_VECTORS 1
 #define ZARPO_WIDE_FUNCTION __attribute__ ((target ("avx2"), flatten))
#else
 #define ZARPO_WIDE_VECTORS 0
 #define ZARPO_WIDE_FUNCTION
#endif
} // namespace zarpo::engine::widevectors
