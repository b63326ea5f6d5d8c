#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <vector>

namespace zarpo
{
class KeyboardShortcutManager;

/** The "Keyboard Shortcuts" dialog's content: every command under its category, rebound by pressing a key. [msg] */
class ShortcutEditorPanel : public juce::Component,
                            public juce::ListBoxModel,
                            public juce::KeyListener
{
public:
    static constexpr const char* dialogTitle = "Keyboard Shortcuts";
    static constexpr int rowHeight = 24;
    static constexpr int keyColumnWidth = 160;

    /** One line of the list: a category header, or a command of the category above it. */
    struct RowInfo
    {
        bool isHeader = false;
        juce::String category;
        juce::String commandId;
        juce::String commandName;
    };

    /** The manager must outlive the panel. */
    explicit ShortcutEditorPanel (KeyboardShortcutManager& shortcuts);
    ~ShortcutEditorPanel() override;

    /** Opens the panel (450 x 550) in its own window and returns at once; Escape does not close it. */
    static void showAsDialog (KeyboardShortcutManager& shortcuts, juce::Component* parent);

    /** The rows again from the manager's categories and commands. */
    void rebuildRows();

    const std::vector<RowInfo>& getRows() const noexcept { return rows; }
    /** The row waiting for a key, or -1. */
    int getListeningRow() const noexcept { return listeningRow; }

    int getNumRows() override;
    void paintListBoxItem (int row, juce::Graphics&, int width, int height, bool selected) override;
    void listBoxItemClicked (int row, const juce::MouseEvent&) override;

    /** Serves keys only while a row listens. */
    bool keyPressed (const juce::KeyPress& key, juce::Component* originatingComponent) override;
    using juce::Component::keyPressed;

    void paint (juce::Graphics&) override;
    void resized() override;
    void lookAndFeelChanged() override;

    juce::ListBox list;
    juce::TextButton resetAllButton { "Reset All" };
    juce::Label hint;

private:
    void applyThemeColours();
    void startListening (int row);
    void stopListening();
    void applyBinding (const juce::KeyPress& key);
    void resetAll();
    juce::String nameOfCommand (const juce::String& id) const;

    KeyboardShortcutManager& shortcuts;
    std::vector<RowInfo> rows;
    int listeningRow = -1;
    juce::WeakReference<ShortcutEditorPanel>::Master masterReference;
    friend class juce::WeakReference<ShortcutEditorPanel>;

    JUCE_DECLARE_NON_COPYABLE (ShortcutEditorPanel)
};
} // namespace zarpo
