#pragma once

#include <initializer_list>
#include <string>
#include <utility>

namespace zarpo::mts::detail
{
/** One glue's handle on the MTS-ESP runtime library: the first candidate of the search list that
    opens, closed again when this is destroyed (at exit, for the glues' own instances). */
class MTSRuntimeLibrary
{
public:
    /** Tries the candidates in order with RTLD_NOW; nothing opens when none can be opened. */
    MTSRuntimeLibrary() noexcept;
    ~MTSRuntimeLibrary();

    bool isLoaded() const noexcept { return handle != nullptr; }
    /** The path that opened, empty when none did. */
    const std::string& getPath() const noexcept { return path; }

    /** Sets each slot to the entry point of that name, or null when the library lacks it (or
        none is loaded). */
    template <typename Function>
    void resolve (Function& slot, const char* name) const noexcept
    {
        slot = reinterpret_cast<Function> (find (name));
    }

private:
    void* find (const char* name) const noexcept;

    void* handle = nullptr;
    std::string path;

    MTSRuntimeLibrary (const MTSRuntimeLibrary&) = delete;
    MTSRuntimeLibrary& operator= (const MTSRuntimeLibrary&) = delete;
};
} // namespace zarpo::mts::detail
