#pragma once

#include "composition/PluginNode.h"
#include "ui/support/ScopedLookAndFeel.h"
#include "ui/support/UiTestProject.h"

#include <memory>

namespace zarpo::testing
{
/** A project with one built-in instrument node of the word and its docked panel, wired as the
    main window wires it; every callback is written down in calls. */
template <typename Panel>
struct InstrumentEditorFixture
{
    explicit InstrumentEditorFixture (const char* word)
    {
        node = setup->loadInternalPluginAsNode (word);
        panel = std::make_unique<Panel> (node);
        wire (*panel);
        panel->setBounds (0, 0, 1200, panel->getPreferredHeight());
    }

    void wire (Panel& p)
    {
        p.project = setup.project.get();
        p.onNodeEdited = [this] (bool immediate) { calls.add (immediate ? "edited now" : "edited"); };
        p.onStatusMessage = [this] (const juce::String& text) { status.add (text); };
        if constexpr (requires { p.onSavePreset; })
        {
            p.onSavePreset = [this] { calls.add ("save"); };
            p.onBrowsePresets = [this] { calls.add ("browse"); };
        }
    }

    ScopedLookAndFeel lookAndFeel;
    UiTestProject setup;
    PluginNode* node = nullptr;
    std::unique_ptr<Panel> panel;
    juce::StringArray calls, status;
};
} // namespace zarpo::testing
