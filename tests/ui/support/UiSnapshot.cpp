#include "ui/support/UiSnapshot.h"

#include "ui/lookandfeel/ZarpoLookAndFeel.h"

#ifndef ZARPO_UI_SHOT_DIR
#define ZARPO_UI_SHOT_DIR "ui-shots"
#endif

namespace zarpo::testing
{
juce::Image snapshotOf (juce::Component& component, int width, int height)
{
    component.setSize (width, height);
    return snapshotOf (component);
}

juce::Image snapshotOf (juce::Component& component)
{
    juce::Image image (juce::Image::ARGB, juce::jmax (1, component.getWidth()), juce::jmax (1, component.getHeight()), true);
    juce::Graphics g (image);
    g.fillAll (ZarpoLookAndFeel::getBackgroundColour());
    component.paintEntireComponent (g, true);
    return image;
}

juce::File saveShot (const juce::Image& image, const juce::String& suite, const juce::String& name)
{
    const auto file = juce::File (ZARPO_UI_SHOT_DIR).getChildFile (suite).getChildFile (name + ".png");
    file.getParentDirectory().createDirectory();
    file.deleteFile();
    juce::FileOutputStream out (file);
    if (out.openedOk())
        juce::PNGImageFormat().writeImageToStream (image, out);
    return file;
}
} // namespace zarpo::testing
