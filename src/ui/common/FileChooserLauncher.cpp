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
/** Owns the chooser on screen; deleted with the framework's other leftovers at shut-down. */
struct ChooserHolder : public juce::DeletedAtShutdown
{
    static ChooserHolder* get()
    {
        if (instance() == nullptr)
            instance() = new ChooserHolder();
        return instance();
    }
    ~ChooserHolder() override { instance() = nullptr; }

    static ChooserHolder*& instance()
    {
        static ChooserHolder* current = nullptr;
        return current;
    }

    std::unique_ptr<juce::FileChooser> chooser;
};
} // namespace

void FileChooserLauncher::launch (const Request& request, ResultCallback onResult)
{
    if (interceptor())
    {
        interceptor() (request, std::move (onResult));
        return;
    }

    // The chooser must outlive its own callback: it is kept until the next request replaces it
    // or the framework shuts down, never deleted from inside the callback it is still running.
    auto* holder = ChooserHolder::get();
    holder->chooser = std::make_unique<juce::FileChooser> (request.title, request.startFile, request.pattern, true);
    const int flags = request.mode == Mode::save     ? juce::FileBrowserComponent::saveMode | juce::FileBrowserComponent::canSelectFiles
                      : request.mode == Mode::folder ? juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectDirectories
                                                     : juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectFiles;
    holder->chooser->launchAsync (flags, [callback = std::move (onResult)] (const juce::FileChooser& shown)
    {
        if (callback)
            callback (shown.getResult());
    });
}

void FileChooserLauncher::setInterceptor (Interceptor i) { interceptor() = std::move (i); }
} // namespace zarpo
