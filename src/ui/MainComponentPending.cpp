#include "ui/MainComponent.h"

#include "core/MidiCCBindingManager.h"
#include "core/SceneManager.h"
#include "core/ZarpoProject.h"
#include "ui/canvas/NodeCanvas.h"
#include "ui/editors/NodeEditorPanel.h"
#include "ui/views/MixerPanel.h"
#include "ui/views/ScenePanel.h"

namespace zarpo
{
//==============================================================================
// The project-file side of the window: files, clipboard, patches, export, recovery and
// preferences. Until it is built each command says so and changes nothing.

void MainComponent::notAvailableYet() { setStatus ("Not available yet"); }

} // namespace zarpo
