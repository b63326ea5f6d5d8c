#include "composition/OscOutputNode.h"
#include "core/OscService.h"
#include "support/AllocationCounter.h"

#include <benchmark/benchmark.h>

namespace
{
int freePort()
{
    juce::DatagramSocket probe;
    probe.bindToPort (0);
    const auto port = probe.getBoundPort();
    probe.shutdown();
    return port;
}

// Baseline: one datagram of a note-on's size written straight to a loopback port.
void BM_DatagramWriteOfANoteOn (benchmark::State& state)
{
    juce::DatagramSocket socket;
    socket.bindToPort (0);
    const auto port = freePort();
    const char packet[20] = "/note\0\0\0,if\0";
    socket.write ("127.0.0.1", port, packet, sizeof (packet));
    for (auto _ : state)
        socket.write ("127.0.0.1", port, packet, sizeof (packet));
}
BENCHMARK (BM_DatagramWriteOfANoteOn);

// An OSC output node's note-on on the routing thread: message built, sent through the service.
void BM_OscOutputNodeNoteOn (benchmark::State& state)
{
    zarpo::OscService service;
    service.setReceivePort (freePort());
    service.setSendPort (freePort());
    service.setEnabled (true);
    zarpo::OscOutputNode node;
    node.oscService = &service;

    zarpo::NoteEvent e;
    e.note.pitch = 60;
    e.note.velocity = 0.8f;
    node.receiveNoteEvent (e);
    zarpo::testing::ScopedAllocationCount allocations;
    for (auto _ : state)
        node.receiveNoteEvent (e);
    state.counters["allocs_per_note"] = benchmark::Counter (double (allocations.get().total()) / double (state.iterations()));
}
BENCHMARK (BM_OscOutputNodeNoteOn);
} // namespace
