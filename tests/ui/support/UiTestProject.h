#pragma once

#include "audio/ZarpoPluginTypes.h"
#include "core/ZarpoProject.h"
#include "engine/AbletonLink.h"
#include "engine/Edit.h"
#include "engine/Engine.h"
#include "engine/plugins/BuiltInPluginTypes.h"
#include "support/HandDrivenProject.h"
#include "support/TempHome.h"

#include <atomic>
#include <memory>

namespace zarpo::testing
{
/** A Link session without a network whose peer count the test reports, as the session's own thread would. */
class FakeLinkSession : public engine::LinkBackend
{
public:
    void setCallbacks (Callbacks c) override { callbacks = std::move (c); }
    void enable (bool) override {}
    void enableStartStopSync (bool) override {}
    std::size_t getNumPeers() const override { return peers; }
    void requestTempo (double) override {}
    void requestStartStop (bool) override {}
    std::chrono::microseconds now() const noexcept override { return std::chrono::microseconds (0); }
    double beatAtTime (std::chrono::microseconds, double) const noexcept override { return 0.0; }

    void reportPeers (std::size_t count)
    {
        peers = count;
        if (callbacks.peersChanged)
            callbacks.peersChanged (count);
    }

    Callbacks callbacks;
    std::atomic<std::size_t> peers { 0 };
};

/** A real project on an engine without devices, its clock stepped by hand and its Link faked. */
struct UiTestProject
{
    UiTestProject()
    {
        engine::registerBuiltInInstrumentsAndEffects (audioEngine.getPluginManager());
        registerZarpoPluginTypes (audioEngine.getPluginManager());
        project = std::make_unique<ZarpoProject> (audioEngine, handDrivenClock());
        project->getEdit()->getAbletonLink().setBackendFactory ([this] (double)
        {
            auto session = std::make_unique<FakeLinkSession>();
            link = session.get();
            return session;
        });
    }

    ZarpoProject* operator->() noexcept { return project.get(); }

    TempHome home;
    engine::Engine audioEngine { "ZarpoUiTest", nullptr, std::make_unique<HeadlessBehaviour>() };
    std::unique_ptr<ZarpoProject> project;
    FakeLinkSession* link = nullptr;   // made when the project enters Link mode
};
} // namespace zarpo::testing
