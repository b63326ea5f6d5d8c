// A saved engine edit: loaded, compiled and played for a few blocks.
#include "FuzzInput.h"

#include "HeadlessEngine.h"

using zarpo::engine::Edit;
using zarpo::engine::testing::HeadlessEngine;

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, size_t size)
{
    zarpo::fuzz::initialiseOnce();
    // One engine serves every input in the process, so each run has to leave a usable edit behind.
    static HeadlessEngine h;

    auto tree = zarpo::fuzz::treeFrom (data, size);
    if (! tree.isValid())
        return 0;

    auto file = h.edit->getFile();
    auto loaded = Edit::createFromState (*h.engine, tree,
                                         { [file] { return file; }, [] (const juce::String&) { return juce::File(); } });
    if (loaded == nullptr)
        return 0;

    // The old edit is replaced only once loading has succeeded; a refused input leaves it in
    // place.
    h.edit = std::move (loaded);
    h.edit->getTransport().endToEnd.setValue (true);
    h.edit->getTransport().play (false);
    h.run (4);
    // An empty edit on the same file takes over, so the next input does not start with this one's
    // content.
    h.edit = Edit::createEmpty (*h.engine, { [file] { return file; }, [] (const juce::String&) { return juce::File(); } });
    h.edit->getTransport().ensureContextAllocated();
    h.engine->purgeOrphans (true);
    return 0;
}
