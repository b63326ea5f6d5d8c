#pragma once

#include <stdexcept>
#include <string>

namespace zarpo::Tunings
{
/** Why a scale, a keyboard mapping or their combination could not be read or built; what() is
    the text the log shows. */
class TuningError : public std::runtime_error
{
public:
    explicit TuningError (const std::string& message) : std::runtime_error (message) {}
};
} // namespace zarpo::Tunings
