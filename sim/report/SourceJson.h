// Where a run came from, as its JSON outputs say it. Included by the report's sources that
// write JSON, after nlohmann/json.hpp.
#pragma once

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "PluginIdentity.h"

namespace sim {

// {"file": ..., "kind": ..., "version": ... (null when the file does not say)}
inline nlohmann::json Plugin_Json(const PluginIdentity& plugin)
{
    return nlohmann::json{{"file", plugin.File},
                          {"kind", plugin.Kind},
                          {"version", plugin.Version.empty() ? nlohmann::json(nullptr) : nlohmann::json(plugin.Version)}};
}

}  // namespace sim
