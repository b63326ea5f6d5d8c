// One "preferences.xml" through the preferences reader, then its values written back and read
// again: what the reader accepts must survive a save unchanged.
#include "FuzzInput.h"

#include "core/PreferencesFile.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, size_t size)
{
    const auto values = zarpo::PreferencesFile::parse (data, size);
    if (! values.has_value())
        return 0;
    if (values->themeId < 0 || values->themeId > 2)
        std::abort();
    const auto text = zarpo::PreferencesFile::toXml (*values)->toString();
    const auto again = zarpo::PreferencesFile::parse (text.toRawUTF8(), text.getNumBytesAsUTF8());
    if (! again.has_value() || again->themeId != values->themeId || again->modPanelVisible != values->modPanelVisible
        || again->tooltipsEnabled != values->tooltipsEnabled || again->window != values->window)
        std::abort();
    return 0;
}
