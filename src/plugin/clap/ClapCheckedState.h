#pragma once

#include <cstddef>

namespace zarpo::clapwrap
{
/** A processor that checks a host's state whole before it takes it, and says whether it did; the
    wrapper answers the host's load with that. A processor without it is taken to accept every
    state it is given. [main] */
class ClapCheckedState
{
public:
    virtual ~ClapCheckedState() = default;
    /** False when the state was refused and nothing of it applied. */
    virtual bool restoreCheckedState (const void* data, size_t numBytes) = 0;
};
} // namespace zarpo::clapwrap
