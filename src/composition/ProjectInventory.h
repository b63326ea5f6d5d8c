#pragma once

#include <juce_core/juce_core.h>

#include <vector>

namespace zarpo
{
class CompositionNode;
class PluginNode;

/** The musical job of one part of the project, as song generation reads it. */
enum class ElementRole : int
{
    Drums = 0,
    Bass = 1,
    Pad = 2,
    Melody = 3,
    Lead = 4
};

/** One Pattern or Rhythm node of the project with its role, its instrument and the effects behind it.
    The pointers refer into the project's node graph and live as long as no node is deleted. */
struct ClassifiedElement
{
    ElementRole role = ElementRole::Melody;
    CompositionNode* sourceNode = nullptr;
    PluginNode* instrument = nullptr;           // first plug-in downstream that is not an effect
    std::vector<PluginNode*> effectChain;       // effects in the order edges reach them
    PluginNode* outputNode = nullptr;           // last effect, else the instrument
    float averagePitch = 60.0f;                 // MIDI pitch
    float noteDensity = 0.0f;                   // notes per beat
    float averageDuration = 1.0f;               // beats
    std::vector<int> roleStates;                // the state playing each section role, once varied
};

/** What song generation knows of the project: its parts in node order, its key and its tempo. */
struct ProjectInventory
{
    std::vector<ClassifiedElement> elements;
    int rootNote = 0;                           // pitch class 0 to 11
    juce::String scaleName { "Major" };         // a scale library name
    float keyConfidence = 0.0f;                 // 0 to 1; 1 for the project's master key
    double tempo = 120.0;                       // BPM
};
} // namespace zarpo
