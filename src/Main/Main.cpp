#include "Main/InstanceChannel.h"
#include "Main/ZarpoApplication.h"

namespace
{
/** The channel this program listens on from its first moment; it outlives the application. */
std::unique_ptr<zarpo::InstanceChannel> channel;

juce::JUCEApplicationBase* createZarpoApplication()
{
    return new zarpo::ZarpoApplication (channel.get());
}

/** The command line as the framework hands it to the application, with every argument that is
    not an option made absolute in this process's folder: the program that receives it may run
    anywhere. */
juce::String commandLineOf (int argc, char* argv[])
{
    const auto here = juce::File::getCurrentWorkingDirectory();
    juce::String line;
    for (int i = 1; i < argc; ++i)
    {
        auto arg = juce::String::fromUTF8 (argv[i]);
        if (arg.isNotEmpty() && ! arg.startsWith ("-") && ! arg.isQuotedString())
            arg = here.getChildFile (arg).getFullPathName();
        line << (arg.containsChar (' ') && ! arg.isQuotedString() ? arg.quoted ('"') : arg) << ' ';
    }
    return line.trim();
}
} // namespace

int main (int argc, char* argv[])
{
    // A second launch gives its command line to the program that runs and ends: the framework
    // keeps only one instance but has no way of its own to pass the line on here. The first one
    // listens before anything slow happens, so a launch at any moment after finds it.
    const auto commandLine = commandLineOf (argc, argv);
    if (! commandLine.contains ("PluginScan"))
    {
        channel = zarpo::InstanceChannel::handOverOrListen (commandLine);
        if (channel == nullptr)
            return 0;
    }

    juce::JUCEApplicationBase::createInstance = &createZarpoApplication;
    const int result = juce::JUCEApplicationBase::main (argc, (const char**) argv);
    channel.reset();
    return result;
}
