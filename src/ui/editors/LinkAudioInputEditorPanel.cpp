#include "ui/editors/LinkAudioInputEditorPanel.h"

namespace zarpo
{
void LinkAudioInputEditorPanel::refreshList()
{
    ++listRefreshCount;
    repaint();
}
} // namespace zarpo
