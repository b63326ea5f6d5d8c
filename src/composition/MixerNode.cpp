/*
 * Keeps the mixer's settings and saves and restores them. Channel settings live in a map keyed by
 * target port and appear when a setter first touches a port, while the input connections decide
 * which ports count as active for saving and pruning. The two bus-return ports are computed from
 * channelCount, so a change of the count has to move the connections on them as well.
 * growToMaxChannels and setState do this under the connection lock, through
 * moveBusReturnInputsAbove.
 */
#include "composition/MixerNode.h"
#include "engine/OutsideText.h"

#include <algorithm>

namespace zarpo
{
MixerNode::MixerNode() : CompositionNode (Type::Mixer)
{
    name = "Mixer";
}

MixerNode::~MixerNode() = default;

void MixerNode::process (double) {}
void MixerNode::reset() {}

//==============================================================================
MixerNode::ChannelState& MixerNode::channelEntry (int port)
{
    // operator[] adds an entry with default settings when the port has none, so every setter that
    // comes through here can create one; the getters use find to avoid that.
    return channelStates[port];
}

MixerNode::ChannelState MixerNode::getChannelState (int port) const
{
    const auto found = channelStates.find (port);
    return found != channelStates.end() ? found->second : ChannelState {};
}

juce::String MixerNode::getChannelName (int port) const
{
    const auto found = channelStates.find (port);
    return found != channelStates.end() ? found->second.name : juce::String();
}

void MixerNode::setChannelVolume (int port, float volumeDb)
{
    channelEntry (port).volumeDb = juce::jlimit (-60.0f, 6.0f, volumeDb);
}

void MixerNode::setChannelPan (int port, float pan)
{
    channelEntry (port).pan = juce::jlimit (-1.0f, 1.0f, pan);
}

void MixerNode::setChannelMute (int port, bool shouldBeMuted)
{
    channelEntry (port).muted = shouldBeMuted;
}

void MixerNode::setChannelSolo (int port, bool shouldBeSoloed)
{
    channelEntry (port).soloed = shouldBeSoloed;
}

void MixerNode::setChannelName (int port, const juce::String& channelName)
{
    channelEntry (port).name = channelName;
}

void MixerNode::setChannelBfxSend (int port, int bus, float level)
{
    // Checked before channelEntry, so an unknown bus does not leave a new default entry behind.
    if (bus != 0 && bus != 1)
        return;

    auto& entry = channelEntry (port);
    (bus == 0 ? entry.bfx1Send : entry.bfx2Send) = juce::jlimit (0.0f, 1.0f, level);
}

void MixerNode::removeChannelState (int port)
{
    channelStates.erase (port);
}

std::set<int> MixerNode::getActivePortSet() const
{
    std::set<int> ports;
    // Several connections into one port give one entry. Ports of the bus returns are included as
    // well.
    for (const auto& input : inputs)
        ports.insert (input.targetPort);
    return ports;
}

void MixerNode::pruneOrphanedChannelStates()
{
    const auto active = getActivePortSet();
    // map::erase returns the iterator after the removed entry, so the loop never advances from an
    // erased one.
    for (auto it = channelStates.begin(); it != channelStates.end();)
        it = active.count (it->first) > 0 ? std::next (it) : channelStates.erase (it);
}

//==============================================================================
MixerNode::BusReturnState* MixerNode::getBusReturnState (int index) noexcept
{
    return index == 0 || index == 1 ? &busReturns[(size_t) index] : nullptr;
}

const MixerNode::BusReturnState* MixerNode::getBusReturnState (int index) const noexcept
{
    return index == 0 || index == 1 ? &busReturns[(size_t) index] : nullptr;
}

void MixerNode::setBusReturnVolume (int index, float volumeDb)
{
    if (auto* bus = getBusReturnState (index))
        bus->volumeDb = juce::jlimit (-60.0f, 6.0f, volumeDb);
}

void MixerNode::setBusReturnMute (int index, bool shouldBeMuted)
{
    if (auto* bus = getBusReturnState (index))
        bus->muted = shouldBeMuted;
}

//==============================================================================
juce::ValueTree MixerNode::getState() const
{
    auto tree = CompositionNode::getState();
    // The saved connections depend on this count: port 8 is a bus return with 8 channels but an
    // ordinary channel with 16.
    tree.setProperty ("channelCount", channelCount, nullptr);

    const auto active = getActivePortSet();
    juce::ValueTree channels ("ChannelStates");
    for (const auto& [port, channel] : channelStates)
    {
        // Settings of a port without a connection stay in memory but are not saved, so they are
        // gone after a reload.
        if (active.count (port) == 0)
            continue;

        juce::ValueTree c ("Channel");
        c.setProperty ("port", port, nullptr);
        c.setProperty ("volumeDb", (double) channel.volumeDb, nullptr);
        c.setProperty ("pan", (double) channel.pan, nullptr);
        c.setProperty ("muted", channel.muted, nullptr);
        c.setProperty ("soloed", channel.soloed, nullptr);
        if (channel.name.isNotEmpty())
            c.setProperty ("name", channel.name, nullptr);
        c.setProperty ("bfx1Send", (double) channel.bfx1Send, nullptr);
        c.setProperty ("bfx2Send", (double) channel.bfx2Send, nullptr);
        channels.appendChild (c, nullptr);
    }
    tree.appendChild (channels, nullptr);

    juce::ValueTree buses ("BusReturns");
    for (int i = 0; i < 2; ++i)
    {
        juce::ValueTree b ("BusReturn");
        b.setProperty ("index", i, nullptr);
        b.setProperty ("volumeDb", (double) busReturns[(size_t) i].volumeDb, nullptr);
        b.setProperty ("muted", busReturns[(size_t) i].muted, nullptr);
        buses.appendChild (b, nullptr);
    }
    tree.appendChild (buses, nullptr);

    // A ValueTree is a handle to shared data; without the copy, the mixer's own tree would become
    // a child of the saved one.
    if (masteringChainState.isValid())
        tree.appendChild (masteringChainState.createCopy(), nullptr);

    return tree;
}

std::vector<NodeConnection> MixerNode::moveBusReturnInputsAbove (int newCount)
{
    std::vector<NodeConnection> moved;
    // isBusReturnPort and the offset both use the old channelCount, so callers change the count
    // only afterwards. From 8 to 16 channels, port 9 becomes 16 + (9 - 8) = 17.
    for (auto& c : inputs)
        if (isBusReturnPort (c.targetPort))
        {
            // Copied before the port is rewritten, so the caller gets the connection as it was.
            moved.push_back (c);
            c.targetPort = newCount + (c.targetPort - channelCount);
        }
    return moved;
}

std::vector<NodeConnection> MixerNode::growToMaxChannels()
{
    // Held across the move and the new count, so other holders of the lock never see moved ports
    // with the old count.
    const ScopedConnectionLock sl (*this);
    if (channelCount >= maxChannels)
        return {};
    auto moved = moveBusReturnInputsAbove (maxChannels);
    channelCount = maxChannels;
    return moved;
}

void MixerNode::setState (const juce::ValueTree& tree)
{
    const ScopedConnectionLock sl (*this);
    CompositionNode::setState (tree);

    // Only connections into channel ports count; the two bus returns sit just above them.
    channelCount = tree.getProperty ("channelCount", defaultChannelCount);
    // The count is restored first because isBusReturnPort depends on it. This counts connections,
    // not distinct ports: two inputs into one channel port count twice.
    const auto channelInputs = std::count_if (inputs.begin(), inputs.end(), [this] (const NodeConnection& c)
    {
        return ! isBusReturnPort (c.targetPort);
    });
    // With 8 channels, inputs on ports 0 to 9 give 8 channel inputs, as 8 and 9 are bus returns,
    // and the count stays. A ninth channel input raises it to 16, with the bus returns moved to 16
    // and 17 first.
    if (channelInputs > channelCount)
    {
        moveBusReturnInputsAbove (maxChannels);
        channelCount = maxChannels;
    }

    // Ports the tree does not mention must fall back to defaults, so earlier entries are dropped.
    channelStates.clear();
    for (const auto& c : tree.getChildWithName ("ChannelStates"))
    {
        const int port = c.getProperty ("port", -1);
        // A child without a port reads as -1 and is skipped here.
        if (port < 0 || port >= maxChannels)
            continue;

        ChannelState channel;
        channel.volumeDb = engine::outsidetext::readFiniteFloat (c, "volumeDb", 0.0);
        channel.pan = engine::outsidetext::readFiniteFloat (c, "pan", 0.0);
        channel.muted = c.getProperty ("muted", false);
        channel.soloed = c.getProperty ("soloed", false);
        channel.name = c.getProperty ("name", juce::String()).toString();
        channel.bfx1Send = engine::outsidetext::readFiniteFloat (c, "bfx1Send", 0.0);
        channel.bfx2Send = engine::outsidetext::readFiniteFloat (c, "bfx2Send", 0.0);
        // When two children name the same port, the later one wins.
        channelStates[port] = channel;
    }

    for (const auto& b : tree.getChildWithName ("BusReturns"))
    {
        // A missing index reads as -1, for which getBusReturnState gives null, so that child is
        // passed over.
        if (auto* bus = getBusReturnState ((int) b.getProperty ("index", -1)))
        {
            bus->volumeDb = engine::outsidetext::readFiniteFloat (b, "volumeDb", 0.0);
            bus->muted = b.getProperty ("muted", false);
        }
    }

    const auto mastering = tree.getChildWithName ("MasteringChain");
    // The copy keeps later edits of the loaded tree out of the mixer; a tree without this child
    // clears the chain held before.
    masteringChainState = mastering.isValid() ? mastering.createCopy() : juce::ValueTree();
}
} // namespace zarpo
