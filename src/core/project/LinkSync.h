#pragma once

#include "engine/AbletonLink.h"

#include <juce_core/juce_core.h>

#include <atomic>
#include <cstddef>
#include <memory>
#include <vector>

namespace zarpo
{
class InputTracks;
class LinkAudioController;
class MasterBus;
class ZarpoProject;

/** The project's aspect of the Link modes, start/stop sync, peers and Link listeners. [msg] */
class LinkSync
{
public:
    enum class Mode
    {
        Off = 0,
        Link = 1,
        LinkAudio = 2
    };

    /** Told after the Link peer count or the Link mode changes. [msg] */
    class Listener
    {
    public:
        virtual ~Listener() = default;
        virtual void linkStatusChanged() {}
    };

    /** linkListener (the project) hears tempo, start/stop, peers and position from either Link. */
    LinkSync (ZarpoProject& owner, engine::AbletonLink::Listener& linkListener, MasterBus& masterBus,
              InputTracks& inputTracks) noexcept;
    ~LinkSync();

    /** Leaves the old mode, enters the new one (Link Audio starting at baseTempoBpm) and tells
        the listeners; the same mode does nothing. */
    void setMode (Mode newMode, double baseTempoBpm);
    Mode getMode() const noexcept { return mode; }
    static juce::String modeToString (Mode mode);
    static Mode modeFromString (const juce::String& text);

    void setStartStopSync (bool shouldSync);
    bool isStartStopSyncEnabled() const noexcept { return startStopSync; }
    /** Asks the Link session to start or stop when Link with start/stop sync decides; false when
        the project starts or stops by itself. */
    bool requestStartStopChange (bool shouldPlay);
    /** Proposes the tempo to the peers in either Link mode; false when no Link takes it. */
    bool proposeTempo (double bpm);

    std::size_t getNumPeers() const;
    /** The Link Audio connection while in that mode, else null. */
    LinkAudioController* getLinkAudioController() const noexcept { return linkAudioController.get(); }

    /** The edit is going: the engine's Link stops calling the project. */
    void detachFromEdit();
    /** A new edit is in place: in Link Audio mode its master gets the tap again and the Link
        Audio inputs are bound again. */
    void attachToNewEdit();

    void addListener (Listener* listener);
    void removeListener (Listener* listener);
    void notifyListeners();

private:
    void installLinkAudioMasterTap();

    ZarpoProject& project;
    engine::AbletonLink::Listener& engineLinkListener;
    MasterBus& master;
    InputTracks& inputs;
    std::atomic<Mode> mode { Mode::Off };               // msg writes, clock reads
    bool startStopSync = false;
    std::vector<Listener*> listeners;
    std::unique_ptr<LinkAudioController> linkAudioController;
};
} // namespace zarpo
