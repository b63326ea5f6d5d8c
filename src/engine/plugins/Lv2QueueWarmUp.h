#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

/** Keeps the framework's LV2 host from growing its editor queue on the audio thread.

    What grows: the framework's LV2 host copies every event an LV2 plug-in sends (a parameter it
    moves itself, a patch:Set answer, a meter reading) into one queue meant for editors, shared by
    every LV2 instance of the process, with 8 KB reserved and emptied only by a 60 Hz timer on the
    message thread. A plug-in that sends one small event a block (about 90 bytes) fills those 8 KB
    once the message thread has not run for about a hundred blocks (a long load, a busy editor, a
    modal dialog that blocks), and the queue then reallocates inside processBlock, on the audio
    thread: three times in 400 blocks. Emptied, it keeps its room, for as long as any LV2 instance
    of the process lives.

    Why a warm-up: the queue, its lock and its timer are private to the framework's host, and the
    events are copied inside the same processBlock call that runs the plug-in, so there is nothing
    for the wrapper to intercept, bound or empty from another thread. What the wrapper can do is
    let the queue grow on the message thread before the audio thread needs the room. Each distinct
    LV2 plug-in, the first time one loads while LV2 instances live, has a second, throwaway
    instance render `warmUpBlocks` blocks of silence of `warmUpBlockSize` frames on the loading
    thread, its parameters moved every `blocksBetweenMoves` blocks as automation would move them,
    so that a plug-in which reports back or moves its own parameters sends what it sends live. No
    editor listens, so the events go nowhere and the room stays. The user's instance is not
    touched: a plug-in can keep more than its parameters from being moved (eg-params keeps moving
    one once it has been set), and the framework's host restores only some of it from a state.

    What remains: once the message thread has emptied the queue after the load, the room covers
    `warmUpBlocks` blocks of one plug-in's own traffic without the message thread (2.7 s at 64
    frames and 48 kHz, 22 s at 512); before that, what the warm-up left in it takes part of the
    room. A longer stall, several talking instances at once, or traffic the warm-up does not
    provoke (events that answer MIDI or audio) can still grow it. A load costs a second instance
    and one short render per distinct LV2 plug-in. */
namespace zarpo::engine::lv2queuewarmup
{
inline constexpr int warmUpBlocks = 2048;
inline constexpr int warmUpBlockSize = 32;
inline constexpr int blocksBetweenMoves = 512;

/** An instance of the LV2 plug-in described has loaded: warms the queue with a throwaway instance
    unless one of the same plug-in did while LV2 instances lived. [msg] */
void instanceLoaded (juce::AudioPluginFormatManager&, const juce::PluginDescription&, double sampleRate);
/** An instance counted by instanceLoaded was deleted. [msg] */
void instanceDeleted();

/** The render itself, with the parameters moved; leaves the instance unprepared. [msg] */
void warmUp (juce::AudioPluginInstance&, double sampleRate);
} // namespace zarpo::engine::lv2queuewarmup
