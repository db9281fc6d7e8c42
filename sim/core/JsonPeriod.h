// How JSON writes a period in seconds, which it has no word for when it is not finite: null for
// one beyond any float (it never ends), "NaN" or "-Infinity" for one that ends at the next tick.
// Every JSON output writes periods so (the timers of JSON lines, the settings check's in force).
#pragma once

#include <cmath>

namespace sim {

template <class Json> Json Period_Json(float period)
{
    return std::isfinite(period) ? Json(period) : period > 0 ? Json(nullptr) : Json(std::isnan(period) ? "NaN" : "-Infinity");
}

}  // namespace sim
