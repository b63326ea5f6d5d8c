#pragma once

#include <juce_core/juce_core.h>

#include <cstdio>
#include <unistd.h>

namespace zarpo::testing
{
/** Captures what is written to standard error (where WARN and ERROR lines go) while alive. */
class StandardErrorCapture
{
public:
    StandardErrorCapture()
    {
        std::fflush (stderr);
        saved = ::dup (2);
        ::dup2 (::fileno (file), 2);
    }

    ~StandardErrorCapture()
    {
        std::fflush (stderr);
        ::dup2 (saved, 2);
        ::close (saved);
        std::fclose (file);
    }

    StandardErrorCapture (const StandardErrorCapture&) = delete;
    StandardErrorCapture& operator= (const StandardErrorCapture&) = delete;

    /** Everything written so far. */
    juce::String text()
    {
        std::fflush (stderr);
        std::rewind (file);
        juce::MemoryOutputStream out;
        char buffer[512];
        size_t n = 0;
        while ((n = std::fread (buffer, 1, sizeof (buffer), file)) > 0)
            out.write (buffer, n);
        std::fseek (file, 0, SEEK_END);
        return out.toString();
    }

private:
    std::FILE* file = std::tmpfile();
    int saved = -1;
};
} // namespace zarpo::testing
