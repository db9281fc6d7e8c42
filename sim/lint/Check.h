// The settings check: what the silent plug-in would do with a settings file that an operator
// would want to know before a server runs it.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "TextFile.h"
#include "World.h"

class INIClass;

namespace sim {

// Reads the settings file at `path` as the plug-in will see it into `ini` and checks it: each
// finding a warning about a line of the file (line 0: the whole file), in the order of the file;
// or the finding that refuses the file.
text::Expected<std::vector<text::Diagnostic>> Lint_Settings(const std::string& path, INIClass& ini);

// Prints findings as "FILE:LINE: warning: ..." to `out` ("FILE: no findings" when there are
// none), then what is in force; with `as_json`, all of it as one JSON object instead. The number
// of warnings, or the finding that refuses the file: then `out` says that nothing of it is
// applied (unless the file could not be read at all).
text::Expected<int> Check_Settings(const std::string& path, std::FILE* out, bool as_json = false);

// Reads the settings file at `path` as the plug-in will see it into `ini`, and writes what
// --check says of it to `warnings` (nothing when null). The warnings' lines as said (their bytes
// as the file has them), or the finding that refuses the file.
text::Expected<std::vector<std::string>> Read_Checked_Settings(const std::string& path, INIClass& ini, std::FILE* warnings);

// Where the operator's fleet and the settings it is played with disagree on preset names: a name
// the lists hold that no preset of the fleet is called, said with the fleet's preset it differs
// from only in case or is close to (whose vehicles the plug-in, matching names exactly, then
// treats as unlisted). One warning a name, in the order the lists first hold them, the exempt
// list first. A null settings event holds nothing.
std::vector<std::string> Fleet_Mismatches(const std::vector<FleetPreset>& fleet, const std::vector<const INIClass*>& settings);

}  // namespace sim
