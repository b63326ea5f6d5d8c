#pragma once

namespace zarpo
{
class CompositionNode;
class ZarpoProject;
struct NodeConnection;
struct NoteEvent;

/** The project's aspect of handing emitted notes along connections. [clock, msg, midi] under the clock lock */
class NoteRouting
{
public:
    explicit NoteRouting (ZarpoProject& owner) noexcept : project (owner) {}

    /** After 32 nested or 4,096 hand-overs caused by one source event the event is dropped, with
        one Warn. During a pre-render, instrument notes go into the project's sequences instead. */
    void routeNoteToConnectedNodes (CompositionNode* source, const NoteEvent& event) noexcept;

private:
    void serveNoteTarget (CompositionNode& target, const NodeConnection& connection, const NoteEvent& event,
                          bool& served) noexcept;

    ZarpoProject& project;
    // Every caller holds the clock lock, so these counters are never shared between threads.
    int routingDepth = 0;
    int handOversThisEvent = 0;
    bool loopWarningLogged = false;
};
} // namespace zarpo
