#pragma once

namespace zarpo
{
/** How the model tells the user interface that something began to move (playback started, the
    position jumped), so a frame clock that went quiet while all was still ticks again. The
    interface installs the handler; without one, notify does nothing. [msg] */
namespace AnimationWake
{
using Handler = void (*)();

void setHandler (Handler handler) noexcept;
/** Calls the handler on the message thread; elsewhere does nothing. */
void notify();
} // namespace AnimationWake
} // namespace zarpo
