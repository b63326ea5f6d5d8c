#pragma once

#include <csignal>
#include <sys/resource.h>

namespace zarpo::testing
{
/** Holds this process's files below a size while alive: a write past it fails as on a full disk
    (the signal the kernel sends for it is ignored meanwhile). Works for root as well, which
    read-only folders do not. */
class ScopedFileSizeLimit
{
public:
    explicit ScopedFileSizeLimit (rlim_t bytes)
    {
        previousHandler = std::signal (SIGXFSZ, SIG_IGN);
        ::getrlimit (RLIMIT_FSIZE, &previous);
        rlimit limit = previous;
        limit.rlim_cur = bytes;
        applied = ::setrlimit (RLIMIT_FSIZE, &limit) == 0;
    }
    ~ScopedFileSizeLimit()
    {
        ::setrlimit (RLIMIT_FSIZE, &previous);
        std::signal (SIGXFSZ, previousHandler);
    }

    /** False when the limit could not be set, so the test would prove nothing. */
    bool isApplied() const noexcept { return applied; }

    ScopedFileSizeLimit (const ScopedFileSizeLimit&) = delete;
    ScopedFileSizeLimit& operator= (const ScopedFileSizeLimit&) = delete;

private:
    rlimit previous {};
    void (*previousHandler) (int) = nullptr;
    bool applied = false;
};
} // namespace zarpo::testing
