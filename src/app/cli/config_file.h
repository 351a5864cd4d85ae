// ravelock.conf beside pllset.dat: the options a user wants every time, one
// long option per line without its dashes (port=ftdi, chip=...,
// listen=0.0.0.0:4532, json), blank lines and # comments allowed.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace rl {

inline constexpr const char* kConfigFile = "ravelock.conf";

struct ConfigLine {
    int line = 0;  // 1-based
    std::string name;  // without the dashes
    std::optional<std::string> value;  // what follows '=', if there is one
};

struct ConfigFile {
    std::vector<ConfigLine> lines;
    // Why the file cannot be read, with its name ("ravelock.conf: ..."), or
    // empty. A file that is not there is an empty one.
    std::string error;
};

// Reads path (a regular file of at most 64 KiB; anything else is refused
// without being read).
ConfigFile readConfigFile(const std::string& path = kConfigFile);

// The lines of a text: each trimmed; blank lines and those starting with #
// are left out; a line with no name is an error for that line.
ConfigFile parseConfigText(const std::string& text, const std::string& path = kConfigFile);

}  // namespace rl
