#pragma once

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>
#include <vector>

namespace zarpo
{
/** The "Plugin Settings" dialog's content: each plug-in format's default folders and the user's own. [msg] */
class PluginSettingsPanel : public juce::Component
{
public:
    static constexpr const char* dialogTitle = "Plugin Settings";

    /** The folders of one format: those it always searches and those the user added. */
    struct FormatSection
    {
        class CustomPathListModel : public juce::ListBoxModel
        {
        public:
            explicit CustomPathListModel (const juce::StringArray& pathsToShow) : paths (pathsToShow) {}
            int getNumRows() override { return paths.size(); }
            void paintListBoxItem (int row, juce::Graphics&, int width, int height, bool selected) override;

        private:
            const juce::StringArray& paths;
        };

        juce::String formatName;
        juce::StringArray defaultPaths;
        juce::StringArray customPaths;
        juce::Label titleLabel, defaultsLabel, customLabel;
        std::unique_ptr<CustomPathListModel> listModel;
        juce::ListBox list;
        juce::TextButton addButton { "Add..." }, removeButton { "Remove" };
    };

    /** Both must outlive the panel. The formats' folders are read from the settings file. */
    PluginSettingsPanel (juce::AudioPluginFormatManager& formats, juce::PropertiesFile& settings);
    ~PluginSettingsPanel() override;

    /** Opens the panel (500 x 520) in its own window and returns at once; Escape closes it.
        Nothing opens without a settings file. */
    static void showAsDialog (juce::AudioPluginFormatManager& formats, juce::PropertiesFile* settings, juce::Component* parent);

    /** Stores every section's folders, defaults first, as its format's search path, then saves
        the settings file when that changed it. */
    void saveCustomPaths();

    /** The folder chooser's answer: appends the folder unless the section lists it already, then saves. */
    void addCustomPath (FormatSection& section, const juce::File& folder);
    /** Removes the section's selected custom folder and saves; nothing without a selection. */
    void removeSelectedPath (FormatSection& section);

    const std::vector<std::unique_ptr<FormatSection>>& getSections() const noexcept { return sections; }
    juce::Viewport& getViewport() noexcept { return viewport; }
    juce::Component& getContent() noexcept { return content; }

    void lookAndFeelChanged() override;
    void paint (juce::Graphics&) override;
    void resized() override;

private:
    /** Draws the dividers and the list frames under the sections. */
    class ContentComponent : public juce::Component
    {
    public:
        explicit ContentComponent (PluginSettingsPanel& owner) : panel (owner) {}
        void paint (juce::Graphics&) override;

    private:
        PluginSettingsPanel& panel;
    };

    void populateSections();
    void chooseFolderFor (FormatSection& section);
    void layoutContent();
    void applyThemeColours();

    juce::AudioPluginFormatManager& formats;
    juce::PropertiesFile& settings;
    juce::Viewport viewport;
    ContentComponent content { *this };
    std::vector<std::unique_ptr<FormatSection>> sections;
    std::vector<juce::Rectangle<int>> dividers;
    std::unique_ptr<juce::FileChooser> chooser;
    juce::WeakReference<PluginSettingsPanel>::Master masterReference;
    friend class juce::WeakReference<PluginSettingsPanel>;

    JUCE_DECLARE_NON_COPYABLE (PluginSettingsPanel)
};
} // namespace zarpo
