#pragma once

#include "core/ExportRenderJob.h"

#include <vector>

namespace zarpo
{
class CompositionNode;
class ZarpoProject;

/** The tracks a multitrack export writes a file for: the tracks feeding the Mixer, in the order of
    its input connections, each once, leaving out muted tracks and the program's own "~" tracks.
    The export and its dialog's estimate both count these. [msg] */
struct ExportableTracks
{
    /** Each entry named after the node at the head of its effect chain (file-safe) and numbered
        from 1; names that repeat are left as they are. Empty without a Mixer. */
    static std::vector<ExportTrackInfo> collect (ZarpoProject& project, const CompositionNode* mixer);

    /** Gives every name that occurs more than once "_" and its running occurrence count. */
    static void numberRepeatedNames (std::vector<ExportTrackInfo>& list);

    /** The project's Mixer node, or null. */
    static const CompositionNode* findMixer (const ZarpoProject& project);
};
} // namespace zarpo
