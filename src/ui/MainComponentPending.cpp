#include "ui/MainComponent.h"

namespace zarpo
{
// The toolbar's commands whose panels and menus are not part of the window yet: each says so in
// the status line and changes nothing.

void MainComponent::toggleMixerPanel() { setStatus ("Not available yet"); }
void MainComponent::togglePresetBrowser() { setStatus ("Not available yet"); }
void MainComponent::sendMidiPanic() { setStatus ("Not available yet"); }
} // namespace zarpo
