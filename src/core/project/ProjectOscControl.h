#pragma once

#include "core/OscService.h"

namespace zarpo
{
class CompositionNode;
class ZarpoProject;

/** The project's aspect of OSC control: the service's transport and scene messages reach the
    project, and every OSC input and output node uses the service. [msg] */
class ProjectOscControl
{
public:
    explicit ProjectOscControl (ZarpoProject& owner) noexcept : project (owner) {}
    ~ProjectOscControl();

    /** Not owned. Installs the service's four callbacks and attaches the project's OSC nodes;
        null (or the project's end) clears the callbacks and detaches the nodes. */
    void setService (OscService* service);
    OscService* getService() const noexcept { return service.get(); }
    /** Attaches a node that joins the project to the service, if there is one. */
    void attachNode (CompositionNode& node);

private:
    void clearCallbacks();
    void attachNodeTo (CompositionNode& node, OscService* target) const;

    ZarpoProject& project;
    // A service destroyed before the project is forgotten here rather than left dangling.
    juce::WeakReference<OscService> service;
};
} // namespace zarpo
