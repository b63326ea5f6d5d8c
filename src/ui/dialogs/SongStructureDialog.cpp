#include "ui/dialogs/SongStructureDialog.h"

namespace zarpo
{
void SongStructureDialog::show (ZarpoProject* project, juce::Component* parent, std::function<void()> onGenerated)
{
    juce::ignoreUnused (project, onGenerated);
    juce::AlertWindow::showMessageBoxAsync (juce::MessageBoxIconType::InfoIcon, dialogTitle,
                                            "Song generation is not available yet.", "OK", parent);
}
} // namespace zarpo
