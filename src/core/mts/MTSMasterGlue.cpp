/*
 * Passes a tuning master's calls on to the runtime library. A static object with its own library
 * handle resolves the entry points before main() runs, and each function tests its pointer before
 * calling through it. The functions keep no record of whether the master role is held, so
 * registering before setting tunings or filters is up to the caller.
 */
#include "core/mts/MTSMasterGlue.h"

#include "core/mts/MTSRuntimeEntryPoints.h"
#include "core/mts/MTSRuntimeLibrary.h"

namespace zarpo::mts::master
{
namespace
{
/** The master's view of the runtime library, set up before main() runs. */
struct MasterGlue
{
    // Each lookup stands alone: a name the library lacks leaves only its own pointer null, and the
    // other calls still work.
    MasterGlue() noexcept
    {
        library.resolve (canRegisterMaster, "MTS_CanRegisterMaster");
        library.resolve (registerMaster, "MTS_RegisterMaster");
        library.resolve (deregisterMaster, "MTS_DeregisterMaster");
        library.resolve (reinitialize, "MTS_Reinitialize");
        library.resolve (hasMaster, "MTS_HasMaster");
        library.resolve (hasIPC, "MTS_HasIPC");
        library.resolve (getVersionNumber, "MTS_GetVersionNumber");
        library.resolve (getNumClients, "MTS_GetNumClients");
        library.resolve (setNoteTunings, "MTS_SetNoteTunings");
        library.resolve (setNoteTuning, "MTS_SetNoteTuning");
        library.resolve (setScaleName, "MTS_SetScaleName");
        library.resolve (setPeriodRatio, "MTS_SetPeriodRatio");
        library.resolve (setMapSize, "MTS_SetMapSize");
        library.resolve (setMapStartKey, "MTS_SetMapStartKey");
        library.resolve (setRefKey, "MTS_SetRefKey");
        library.resolve (filterNote, "MTS_FilterNote");
        library.resolve (clearNoteFilter, "MTS_ClearNoteFilter");
        library.resolve (setMultiChannel, "MTS_SetMultiChannel");
        library.resolve (setMultiChannelNoteTunings, "MTS_SetMultiChannelNoteTunings");
        library.resolve (setMultiChannelNoteTuning, "MTS_SetMultiChannelNoteTuning");
        library.resolve (filterNoteMultiChannel, "MTS_FilterNoteMultiChannel");
        library.resolve (clearNoteFilterMultiChannel, "MTS_ClearNoteFilterMultiChannel");
    }

    // The pointers below lead into this library, so they are usable only until its destructor
    // closes the handle.
    detail::MTSRuntimeLibrary library;
    runtime::CanRegisterMaster canRegisterMaster = nullptr;
    runtime::RegisterMaster registerMaster = nullptr;
    runtime::DeregisterMaster deregisterMaster = nullptr;
    runtime::Reinitialize reinitialize = nullptr;
    runtime::HasMaster hasMaster = nullptr;
    runtime::HasIPC hasIPC = nullptr;
    runtime::GetVersionNumber getVersionNumber = nullptr;
    runtime::GetNumClients getNumClients = nullptr;
    runtime::SetNoteTunings setNoteTunings = nullptr;
    runtime::SetNoteTuning setNoteTuning = nullptr;
    runtime::SetScaleName setScaleName = nullptr;
    runtime::SetPeriodRatio setPeriodRatio = nullptr;
    runtime::SetMapSize setMapSize = nullptr;
    runtime::SetMapStartKey setMapStartKey = nullptr;
    runtime::SetRefKey setRefKey = nullptr;
    runtime::FilterNote filterNote = nullptr;
    runtime::ClearNoteFilter clearNoteFilter = nullptr;
    runtime::SetMultiChannel setMultiChannel = nullptr;
    runtime::SetMultiChannelNoteTunings setMultiChannelNoteTunings = nullptr;
    runtime::SetMultiChannelNoteTuning setMultiChannelNoteTuning = nullptr;
    runtime::FilterNoteMultiChannel filterNoteMultiChannel = nullptr;
    runtime::ClearNoteFilterMultiChannel clearNoteFilterMultiChannel = nullptr;
};

// Static objects in other source files may be initialised before this one, so calls from their
// constructors cannot count on the entry points being resolved.
MasterGlue glue;
} // namespace

// True does not prove that a runtime is loaded. With none, this still returns true and
// MTS_RegisterMaster then does nothing.
bool MTS_CanRegisterMaster()
{
    // A runtime without the question leaves the role free.
    return glue.canRegisterMaster == nullptr || glue.canRegisterMaster();
}

void MTS_RegisterMaster()
{
    if (glue.registerMaster != nullptr)
        glue.registerMaster();
}

void MTS_DeregisterMaster()
{
    if (glue.deregisterMaster != nullptr)
        glue.deregisterMaster();
}

// A result of 0 can mean that no client is registered or that there is no library to ask.
int MTS_GetNumClients()
{
    return glue.getNumClients != nullptr ? glue.getNumClients() : 0;
}

// The library reads 128 values through this pointer, so the caller must supply a full table,
// indexed by MIDI note: entry 69 holds the frequency for note 69.
void MTS_SetNoteTunings (const double* frequencies)
{
    if (glue.setNoteTunings != nullptr)
        glue.setNoteTunings (frequencies);
}

// The pointer is forwarded as given; the glue itself keeps no copy of the text.
void MTS_SetScaleName (const char* name)
{
    if (glue.setScaleName != nullptr)
        glue.setScaleName (name);
}

// Uses the entry point that takes no channel; clearing a single channel has a separate one.
void MTS_ClearNoteFilter()
{
    if (glue.clearNoteFilter != nullptr)
        glue.clearNoteFilter();
}

// The channel travels with the note to one entry point, -1 standing for every channel. The client
// side differs: it chooses between two entry points according to the channel.
void MTS_FilterNote (bool doFilter, signed char note, signed char channel)
{
    if (glue.filterNote != nullptr)
        glue.filterNote (doFilter, note, channel);
}
} // namespace zarpo::mts::master
