#pragma once

namespace zarpo
{
class PluginNode;

/** Pushes the patch stashed on a built-in instrument or effect node (restored from a saved tree
    or a preset) into the node's live plug-in. A hosted plug-in, or a plug-in of another class than
    the node's word names, is left alone. Logs nothing. [msg] */
void applyStashedPatchToLivePlugin (PluginNode& node);
} // namespace zarpo
