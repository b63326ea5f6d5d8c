#pragma once

#include "core/mts/MTSLibrarySearch.h"
#include "support/TestMTSRuntimeHooks.h"

#include <array>
#include <cmath>
#include <stdexcept>
#include <string>
#include <vector>

#include <dlfcn.h>

namespace zarpo::testing
{
/** The test MTS-ESP runtime library that the program's glue opened in this process, driven
    through its hooks. A test process has one only when ctest's environment ("ZARPO_MTS_PATH",
    or the program's own folder) lets the glue find it. */
class TestMTSRuntime
{
public:
    /** This process's runtime, or null when it runs without one. */
    static TestMTSRuntime* get();

    /** Equal temperament, no master, no name, nothing filtered, 0 clients, no records. */
    void reset() const;
    void setOtherMasterPresent (bool present) const;
    /** The table as a master would publish it: equal temperament with one note moved. */
    void setRetuning (int noteNumber, double semitones) const;
    void setTuningTable (const std::array<double, 128>& frequencies) const;
    void setScaleName (const char* name) const;
    void setNoteFiltered (int noteNumber, int channel, bool filtered) const;
    void setNumClients (int count) const;

    struct FilterCall
    {
        bool doFilter;
        int note;
        int channel;
    };
    bool isMasterRegistered() const;
    int getClientCount() const;
    int getPublishCount() const;
    std::array<double, 128> getTuningTable() const;
    /** The published name, "<none>" when none was. */
    std::string getPublishedScaleName() const;
    int getClearFilterCount() const;
    std::vector<FilterCall> getFilterCalls() const;

private:
    explicit TestMTSRuntime (void* handle);
    template <typename Function>
    Function hook (const char* name) const;

    void* handle;
};

// Header only: only the program's suites have the glue.
inline TestMTSRuntime* TestMTSRuntime::get()
{
    static TestMTSRuntime* runtime = [] () -> TestMTSRuntime* {
        // Only a library the glue has opened already counts: this never opens one itself.
        for (const auto& candidate : mts::detail::getUnixMTSLibrarySearchPaths())
            if (void* handle = ::dlopen (candidate.c_str(), RTLD_NOW | RTLD_NOLOAD))
            {
                if (::dlsym (handle, "ZarpoTestMTS_Reset") != nullptr)
                    return new TestMTSRuntime (handle);
                ::dlclose (handle);
            }
        return nullptr;
    }();
    return runtime;
}

inline TestMTSRuntime::TestMTSRuntime (void* h) : handle (h) {}

template <typename Function>
inline Function TestMTSRuntime::hook (const char* name) const
{
    if (auto* symbol = ::dlsym (handle, name))
        return reinterpret_cast<Function> (symbol);
    throw std::runtime_error (std::string ("test MTS-ESP runtime lacks ") + name);
}

inline void TestMTSRuntime::reset() const { hook<mtshooks::Reset> ("ZarpoTestMTS_Reset")(); }
inline void TestMTSRuntime::setOtherMasterPresent (bool present) const
{
    hook<mtshooks::SetOtherMasterPresent> ("ZarpoTestMTS_SetOtherMasterPresent") (present);
}
inline void TestMTSRuntime::setRetuning (int noteNumber, double semitones) const
{
    auto table = getTuningTable();
    table[(size_t) noteNumber] = 440.0 * std::exp2 ((noteNumber + semitones - 69.0) / 12.0);
    setTuningTable (table);
}
inline void TestMTSRuntime::setTuningTable (const std::array<double, 128>& frequencies) const
{
    hook<mtshooks::SetTuningTable> ("ZarpoTestMTS_SetTuningTable") (frequencies.data());
}
inline void TestMTSRuntime::setScaleName (const char* name) const { hook<mtshooks::SetScaleName> ("ZarpoTestMTS_SetScaleName") (name); }
inline void TestMTSRuntime::setNoteFiltered (int noteNumber, int channel, bool filtered) const
{
    hook<mtshooks::SetNoteFiltered> ("ZarpoTestMTS_SetNoteFiltered") ((signed char) noteNumber, (signed char) channel, filtered);
}
inline void TestMTSRuntime::setNumClients (int count) const { hook<mtshooks::SetNumClients> ("ZarpoTestMTS_SetNumClients") (count); }

inline bool TestMTSRuntime::isMasterRegistered() const { return hook<mtshooks::IsMasterRegistered> ("ZarpoTestMTS_IsMasterRegistered")(); }
inline int TestMTSRuntime::getClientCount() const { return hook<mtshooks::GetClientCount> ("ZarpoTestMTS_GetClientCount")(); }
inline int TestMTSRuntime::getPublishCount() const { return hook<mtshooks::GetPublishCount> ("ZarpoTestMTS_GetPublishCount")(); }
inline std::array<double, 128> TestMTSRuntime::getTuningTable() const
{
    std::array<double, 128> table {};
    hook<mtshooks::GetTuningTable> ("ZarpoTestMTS_GetTuningTable") (table.data());
    return table;
}
inline std::string TestMTSRuntime::getPublishedScaleName() const
{
    const auto* name = hook<mtshooks::GetPublishedScaleName> ("ZarpoTestMTS_GetPublishedScaleName")();
    return name != nullptr ? name : "<none>";
}
inline int TestMTSRuntime::getClearFilterCount() const { return hook<mtshooks::GetClearFilterCount> ("ZarpoTestMTS_GetClearFilterCount")(); }
inline std::vector<TestMTSRuntime::FilterCall> TestMTSRuntime::getFilterCalls() const
{
    std::vector<FilterCall> calls;
    const auto count = hook<mtshooks::GetFilterCallCount> ("ZarpoTestMTS_GetFilterCallCount")();
    const auto getCall = hook<mtshooks::GetFilterCall> ("ZarpoTestMTS_GetFilterCall");
    for (int i = 0; i < count; ++i)
    {
        bool doFilter = false;
        signed char note = 0, channel = 0;
        getCall (i, &doFilter, &note, &channel);
        calls.push_back ({ doFilter, note, channel });
    }
    return calls;
}
} // namespace zarpo::testing

/** Skips the test in a process started without the test runtime. */
#define ZARPO_REQUIRE_TEST_MTS_RUNTIME() \
    if (::zarpo::testing::TestMTSRuntime::get() == nullptr) \
    GTEST_SKIP() << "runs where ctest gives the test MTS-ESP runtime"

/** Skips the test in a process that has a runtime library. */
#define ZARPO_REQUIRE_NO_MTS_RUNTIME() \
    if (::zarpo::testing::TestMTSRuntime::get() != nullptr) \
    GTEST_SKIP() << "runs where no MTS-ESP runtime is loaded"
