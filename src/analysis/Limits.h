#pragma once

#include <optional>

namespace lmrk::analysis {

// The range a log's readings should stay in: a lower and an upper limit, each optional.
// A reading equal to a limit is inside.
struct Limits
{
    std::optional<double> lower;
    std::optional<double> upper;

    bool any() const { return lower.has_value() || upper.has_value(); }
    bool isBelow(double reading) const { return lower && reading < *lower; }
    bool isAbove(double reading) const { return upper && reading > *upper; }
    bool isOutside(double reading) const { return isBelow(reading) || isAbove(reading); }

    friend bool operator==(const Limits &, const Limits &) = default;
};

} // namespace lmrk::analysis
