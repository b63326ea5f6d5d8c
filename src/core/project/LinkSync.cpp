/*
 * Switches the project between no Link, the engine's Link that belongs to the edit, and a Link
 * Audio controller owned here. Both connections report to the same listener, and the mode decides
 * which of them tempo, start/stop and peer calls reach. The controller outlives a change of edit,
 * but the tap on the master does not, so detachFromEdit belongs before the old edit goes and
 * attachToNewEdit after the new one is in place.
 */
#include "core/project/LinkSync.h"

#include "audio/LinkAudioController.h"
#include "audio/LinkAudioMasterTap.h"
#include "audio/MasteringChainPlugin.h"
#include "core/Logger.h"
#include "core/ZarpoProject.h"
#include "core/project/InputTracks.h"
#include "core/project/MasterBus.h"

#include "engine/Edit.h"

#include <algorithm>

namespace zarpo
{
LinkSync::LinkSync (ZarpoProject& owner, engine::AbletonLink::Listener& linkListener, MasterBus& masterBus,
                    InputTracks& inputTracks) noexcept
    : project (owner), engineLinkListener (linkListener), master (masterBus), inputs (inputTracks)
{
}

// Defined here because the header only forward-declares LinkAudioController, and the unique_ptr
// needs the complete type to delete it.
LinkSync::~LinkSync() = default;

juce::String LinkSync::modeToString (Mode m)
{
    switch (m)
    {
        case Mode::Link:        return "Link";
        case Mode::LinkAudio:   return "LinkAudio";
        case Mode::Off:         break;
    }
    return "Off";
}

// Reverses modeToString. The match is exact and case-sensitive, so "link", an empty text or an
// unknown word gives Off.
LinkSync::Mode LinkSync::modeFromString (const juce::String& text)
{
    if (text == "Link")
        return Mode::Link;
    if (text == "LinkAudio")
        return Mode::LinkAudio;
    return Mode::Off;
}

void LinkSync::setMode (Mode newMode, double baseTempoBpm)
{
    // Choosing the current mode again also ignores baseTempoBpm and tells no listener.
    if (newMode == mode)
        return;

    auto* edit = project.getEdit();
    if (mode == Mode::Link && edit != nullptr)
    {
        edit->getAbletonLink().setEnabled (false);
        edit->getAbletonLink().removeListener (&engineLinkListener);
        ZARPO_LOG (LogLevel::Info, "Ableton Link disabled");
    }

    if (mode == Mode::LinkAudio && linkAudioController != nullptr)
    {
        // The tap was built on a reference to the controller, so it leaves the chain before the
        // controller is destroyed.
        if (auto* chain = dynamic_cast<MasteringChainPlugin*> (master.getMasteringPlugin()))
            chain->setLinkAudioTap (nullptr);
        linkAudioController.reset();
        inputs.rebindLinkAudioInputPlugins (nullptr);
        ZARPO_LOG (LogLevel::Info, "Ableton Link Audio disabled");
    }

    mode = newMode;

    if (mode == Mode::Link && edit != nullptr)
    {
        edit->getAbletonLink().addListener (&engineLinkListener);
        edit->getAbletonLink().setEnabled (true);
        if (startStopSync)
            edit->getAbletonLink().enableStartStopSync (true);
        ZARPO_LOG (LogLevel::Info, "Ableton Link enabled");
    }

    if (mode == Mode::LinkAudio)
    {
        linkAudioController = std::make_unique<LinkAudioController> (engineLinkListener, baseTempoBpm);
        // The flag may have been set while another mode was active, so a new controller is given
        // the stored value.
        linkAudioController->enableStartStopSync (startStopSync);
        installLinkAudioMasterTap();
        inputs.rebindLinkAudioInputPlugins (linkAudioController.get());
        ZARPO_LOG (LogLevel::Info, "Ableton Link Audio enabled");
    }

    notifyListeners();
}

// Needs the controller to exist already. Without a mastering plugin it only logs a warning: the
// mode stays Link Audio and the callers still bind the inputs.
void LinkSync::installLinkAudioMasterTap()
{
    master.ensureMasterTrack();
    auto* chain = dynamic_cast<MasteringChainPlugin*> (master.getMasteringPlugin());
    if (chain == nullptr || linkAudioController == nullptr)
    {
        ZARPO_LOG (LogLevel::Warn, "LinkAudio: no mastering plugin available - channel will not announce");
        return;
    }

    chain->setLinkAudioTap (std::make_unique<LinkAudioMasterTap> (*linkAudioController, "Zarpo", (size_t) 16384));
    ZARPO_LOG (LogLevel::Info, "LinkAudio: master tap installed");
}

// The choice is kept in every mode. Set to true while Off, it reaches no connection now, and
// setMode applies it on entering Link or Link Audio.
void LinkSync::setStartStopSync (bool shouldSync)
{
    startStopSync = shouldSync;
    auto* edit = project.getEdit();
    if (mode == Mode::Link && edit != nullptr)
        edit->getAbletonLink().enableStartStopSync (shouldSync);
    else if (mode == Mode::LinkAudio && linkAudioController != nullptr)
        linkAudioController->enableStartStopSync (shouldSync);
}

// Link Audio gets false here even with start/stop sync on, as only the engine's Link takes the
// request.
bool LinkSync::requestStartStopChange (bool shouldPlay)
{
    auto* edit = project.getEdit();
    if (mode != Mode::Link || ! startStopSync || edit == nullptr)
        return false;
    edit->getAbletonLink().requestStartStopChange (shouldPlay);
    return true;
}

bool LinkSync::proposeTempo (double bpm)
{
    if (auto* edit = project.getEdit(); mode == Mode::Link && edit != nullptr)
    {
        edit->getAbletonLink().requestTempoChange (bpm);
        return true;
    }
    if (mode == Mode::LinkAudio && linkAudioController != nullptr)
    {
        linkAudioController->requestTempoChange (bpm);
        return true;
    }
    return false;
}

std::size_t LinkSync::getNumPeers() const
{
    auto* edit = project.getEdit();
    if (mode == Mode::Link && edit != nullptr)
        return (std::size_t) edit->getAbletonLink().getNumPeers();
    if (mode == Mode::LinkAudio && linkAudioController != nullptr)
        return linkAudioController->getNumPeers();
    return 0;
}

// Works on the edit the project still returns, so call it before that edit is replaced. The mode
// is left as it is.
void LinkSync::detachFromEdit()
{
    if (auto* edit = project.getEdit(); mode == Mode::Link && edit != nullptr)
        edit->getAbletonLink().removeListener (&engineLinkListener);
}

void LinkSync::attachToNewEdit()
{
    if (mode != Mode::LinkAudio || linkAudioController == nullptr)
        return;
    installLinkAudioMasterTap();
    inputs.rebindLinkAudioInputPlugins (linkAudioController.get());
}

// Duplicates are not filtered: a listener added twice is told twice, and one removeListener call
// drops both entries.
void LinkSync::addListener (Listener* listener)
{
    listeners.push_back (listener);
}

void LinkSync::removeListener (Listener* listener)
{
    listeners.erase (std::remove (listeners.begin(), listeners.end(), listener), listeners.end());
}

void LinkSync::notifyListeners()
{
    // A listener added during the round is first told in the next one.
    const auto copy = listeners;   // a listener may remove itself
    for (auto* listener : copy)
        if (listener != nullptr)
            listener->linkStatusChanged();
}
} // namespace zarpo
