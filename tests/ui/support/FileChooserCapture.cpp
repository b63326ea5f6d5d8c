/*
 * Records each file chooser request through an interceptor installed for the object's lifetime,
 * then answers it from the queue or on a later call to answer().
 */
#include "ui/support/FileChooserCapture.h"

namespace zarpo::testing
{
FileChooserCapture::FileChooserCapture()
{
    FileChooserLauncher::setInterceptor ([this] (const FileChooserLauncher::Request& request,
                                                 FileChooserLauncher::ResultCallback onResult)
    {
        choosers.push_back ({ request, std::move (onResult) });
        if (! queued.empty())
        {
            const auto file = queued.front();
            queued.pop_front();
            answer (file);
        }
    });
}

FileChooserCapture::~FileChooserCapture() { FileChooserLauncher::setInterceptor ({}); }

void FileChooserCapture::answer (const juce::File& file)
{
    // Searched from the newest back, past choosers whose callback is already null; with none
    // waiting, the call does nothing.
    for (auto it = choosers.rbegin(); it != choosers.rend(); ++it)
        if (it->answer != nullptr)
        {
            // Moved out first: the answer may open the next chooser, which grows the list.
            auto callback = std::move (it->answer);
            it->answer = nullptr;
            callback (file);
            return;
        }
}
} // namespace zarpo::testing
