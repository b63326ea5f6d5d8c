#pragma once

/** The entry points of the MTS-ESP runtime library "libMTS.so" as this program calls them: the
    names the glue resolves and the C signatures it calls them with. The test runtime implements
    exactly these. Notes and channels are 8-bit signed; a channel of -1 means every channel. */
namespace zarpo::mts::runtime
{
// Client side
using RegisterClient = void (*)();
using DeregisterClient = void (*)();
using HasMaster = bool (*)();
using GetVersionNumber = double (*)();
using ShouldFilterNote = bool (*) (signed char note);
using ShouldFilterNoteMultiChannel = bool (*) (signed char note, signed char channel);
/** 128 frequencies in Hz, valid while the library is loaded. */
using GetTuningTable = const double* (*)();
using GetMultiChannelTuningTable = const double* (*) (signed char channel);
using UseMultiChannelTuning = bool (*) (signed char channel);
/** UTF-8, valid while the library is loaded; null when no master has named its scale. */
using GetScaleName = const char* (*)();
using GetPeriodRatio = double (*)();
using GetMapSize = int (*)();
using GetMapStartKey = int (*)();
using GetRefKey = int (*)();

// Master side
using CanRegisterMaster = bool (*)();
using RegisterMaster = void (*)();
using DeregisterMaster = void (*)();
using Reinitialize = void (*)();
using HasIPC = bool (*)();
using GetNumClients = int (*)();
/** Reads 128 frequencies in Hz. */
using SetNoteTunings = void (*) (const double* frequencies);
using SetNoteTuning = void (*) (double frequency, signed char note);
using SetScaleName = void (*) (const char* name);
using SetPeriodRatio = void (*) (double ratio);
using SetMapSize = void (*) (int size);
using SetMapStartKey = void (*) (int key);
using SetRefKey = void (*) (int key);
using FilterNote = void (*) (bool doFilter, signed char note, signed char channel);
using ClearNoteFilter = void (*)();
using SetMultiChannel = void (*) (bool set, signed char channel);
using SetMultiChannelNoteTunings = void (*) (const double* frequencies, signed char channel);
using SetMultiChannelNoteTuning = void (*) (double frequency, signed char note, signed char channel);
using FilterNoteMultiChannel = void (*) (bool doFilter, signed char note, signed char channel);
using ClearNoteFilterMultiChannel = void (*) (signed char channel);
} // namespace zarpo::mts::runtime
