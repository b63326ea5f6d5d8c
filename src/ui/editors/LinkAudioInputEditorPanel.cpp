#include "ui/editors/LinkAudioInputEditorPanel.h"

namespace zarpo
{
void LinkAudioInputEditorPanel::refreshList()
{
    repaint();
}
} // namespace zarpo
