/*
 * Runs one YouTube slicing request at a time for its owner panel, from the input dialog through
 * the progress window to the result. Each callback first checks that the owner still exists and
 * then that its own request or window is still the current one, as the generation counter or a
 * window pointer tells. A finished request is handled and its slicer deleted in a posted message,
 * and until then isBusy() stays true.
 */
#include "ui/editors/AudioYouTubeRequest.h"

#include "ui/common/AlertLauncher.h"

namespace zarpo
{
AudioYouTubeRequest::AudioYouTubeRequest (juce::Component& ownerPanel) : owner (ownerPanel)
{
    makeSlicer = [] { return std::make_unique<YouTubeSlicer>(); };
}

AudioYouTubeRequest::~AudioYouTubeRequest()
{
    // Raised first, so callbacks already queued for the running request find themselves stale.
    ++generation;
    inputWindow.reset();
    closeProgressWindow (1);
    if (slicer != nullptr)
        slicer->signalThreadShouldExit();
    slicer.reset();
}

void AudioYouTubeRequest::showDialog (std::function<void (const juce::String&)> onGo)
{
    if (isBusy())
        return;
    inputWindow = std::make_unique<juce::AlertWindow> ("YouTube Audio Slicer",
                                                       "Paste a YouTube URL, enter keywords, or leave blank for random",
                                                       juce::MessageBoxIconType::NoIcon, &owner);
    inputWindow->addTextEditor ("input", {}, {});
    inputWindow->addButton ("Go", 1, juce::KeyPress (juce::KeyPress::returnKey));
    inputWindow->addButton ("Cancel", 0, juce::KeyPress (juce::KeyPress::escapeKey));
    juce::Component::SafePointer<juce::Component> safe (&owner);
    // Kept to compare with later: if the dialog was replaced or closed in the meantime, the
    // pointers differ and the late callback does nothing.
    auto* shown = inputWindow.get();
    inputWindow->enterModalState (true, juce::ModalCallbackFunction::create ([this, safe, shown, onGo] (int result)
    {
        if (safe == nullptr || inputWindow.get() != shown)
            return;
        // The text is read before reset() deletes the window, and the window is gone before onGo
        // runs, so onGo may open another one.
        const auto text = shown->getTextEditorContents ("input");
        inputWindow.reset();
        if (result == 1 && onGo)
            onGo (text);
    }), false);
}

void AudioYouTubeRequest::start (const juce::String& input, double lengthBeats, double bpm,
                                 std::function<void (const YouTubeSlicer::Result&)> onSuccess)
{
    closeProgressWindow (1);
    progressWindow = std::make_unique<juce::AlertWindow> ("Fetching YouTube Audio...", "Initializing...",
                                                          juce::MessageBoxIconType::NoIcon, &owner);
    progressWindow->addButton ("Cancel", 0);
    progressWindow->setEscapeKeyCancels (true);

    if (slicer != nullptr)
        slicer->signalThreadShouldExit();
    slicer = makeSlicer();
    // Each callback keeps this number. If request 1 completes after request 2 has begun, 1 no
    // longer equals 2 and its result is dropped.
    const int request = ++generation;
    juce::Component::SafePointer<juce::Component> safe (&owner);

    auto onStatus = [this, safe, request] (const juce::String& text)
    {
        if (safe != nullptr && request == generation && progressWindow != nullptr)
            progressWindow->setMessage (text);
    };
    auto onComplete = [this, safe, request, onSuccess] (const YouTubeSlicer::Result& result)
    {
        if (safe == nullptr || request != generation)
            return;
        closeProgressWindow (1);
        // Handled once more from the message queue, after the slicer's own call has returned.
        juce::MessageManager::callAsync ([this, safe, request, onSuccess, result]
        {
            if (safe == nullptr || request != generation)
                return;
            if (result.success)
            {
                if (onSuccess)
                    onSuccess (result);
            }
            else if (result.error.isNotEmpty())
            {
                AlertLauncher::show ({ "YouTube Slicer", result.error, { "OK" }, juce::MessageBoxIconType::NoIcon, &owner });
            }
            // Done here and not in onComplete, where the slicer would be deleted inside its own
            // call. onSuccess still runs with isBusy() true.
            slicer.reset();
        });
    };
    slicer->startSlice (input, lengthBeats, bpm, onComplete, onStatus);

    auto* shown = progressWindow.get();
    progressWindow->enterModalState (true, juce::ModalCallbackFunction::create ([this, safe, shown] (int result)
    {
        // Every other way of closing the window moves it out of progressWindow first, so only the
        // user's Cancel or Escape gets past this test.
        if (safe == nullptr || result != 0 || progressWindow.get() != shown)
            return;
        cancel();
    }), false);
}

void AudioYouTubeRequest::cancel()
{
    if (slicer == nullptr)
        return;
    ++generation;
    slicer->signalThreadShouldExit();
    closeProgressWindow (0);
    // Taking the slicer out makes isBusy() false at once. A shared_ptr is used because the posted
    // function must be copyable, which a captured unique_ptr would prevent.
    std::shared_ptr<YouTubeSlicer> stopping (slicer.release());
    juce::MessageManager::callAsync ([stopping]() mutable { stopping.reset(); });
}

void AudioYouTubeRequest::closeProgressWindow (int result)
{
    if (progressWindow == nullptr)
        return;
    // Moved out before the modal state ends, so the modal callback no longer finds its window here
    // and cannot call cancel() again. The window is deleted when this function returns.
    auto window = std::move (progressWindow);
    if (window->isCurrentlyModal (false))
        window->exitModalState (result);
}
} // namespace zarpo
