#include "ui/common/FileChooserLauncher.h"

#include <memory>

namespace zarpo
{
namespace
{
FileChooserLauncher::Interceptor& interceptor()
{
    static FileChooserLauncher::Interceptor installed;
    return installed;
}
} // namespace

void FileChooserLauncher::launch (const Request& request, ResultCallback onResult)
{
    if (interceptor())
    {
        interceptor() (request, std::move (onResult));
        return;
    }

    // The chooser must outlive its own callback; it is released from the message loop after
    // answering, never inside the callback that it is still running.
    auto chooser = std::make_shared<juce::FileChooser> (request.title, request.startFile, request.pattern, true);
    const int flags = request.mode == Mode::save
                          ? juce::FileBrowserComponent::saveMode | juce::FileBrowserComponent::canSelectFiles
                                | juce::FileBrowserComponent::warnAboutOverwriting
                          : juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectFiles;
    chooser->launchAsync (flags, [chooser, callback = std::move (onResult)] (const juce::FileChooser& shown) mutable
    {
        const auto file = shown.getResult();
        juce::MessageManager::callAsync ([keep = std::move (chooser)] {});
        if (callback)
            callback (file);
    });
}

void FileChooserLauncher::setInterceptor (Interceptor i) { interceptor() = std::move (i); }
} // namespace zarpo
