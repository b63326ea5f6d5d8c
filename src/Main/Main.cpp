#include "Main/InstanceChannel.h"
#include "Main/ZarpoApplication.h"

namespace
{
juce::JUCEApplicationBase* createZarpoApplication()
{
    return new zarpo::ZarpoApplication();
}

/** The command line as the framework hands it to the application. */
juce::String commandLineOf (int argc, char* argv[])
{
    juce::String line;
    for (int i = 1; i < argc; ++i)
    {
        const auto arg = juce::String::fromUTF8 (argv[i]);
        line << (arg.containsChar (' ') && ! arg.isQuotedString() ? arg.quoted ('"') : arg) << ' ';
    }
    return line.trim();
}
} // namespace

int main (int argc, char* argv[])
{
    // A second launch gives its command line to the program that runs and ends: the framework
    // keeps only one instance but has no way of its own to pass the line on here.
    const auto commandLine = commandLineOf (argc, argv);
    if (! commandLine.contains ("PluginScan") && zarpo::InstanceChannel::sendToRunningInstance (commandLine))
        return 0;

    juce::JUCEApplicationBase::createInstance = &createZarpoApplication;
    return juce::JUCEApplicationBase::main (argc, (const char**) argv);
}
