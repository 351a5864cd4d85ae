// The NAME=VALUE arguments of calc, load and decode, each read as a typed
// entry reads a number (1E3, &H278 and so on).
#pragma once

#include <string>

#include "core/number_syntax.h"
#include "core/settings.h"

namespace rl {

struct Options;

// Splits "NAME=VALUE"; throws UsageError for a word without '='.
void splitAssignment(const std::string& word, std::string& name, std::string& value);
// text read in type; throws UsageError naming name when it is no such number.
double readValue(const std::string& name, const std::string& text, NumberType type);
// pllset.dat when it reads without error, else the defaults; then the
// NAME=VALUE arguments that follow the command (UsageError for a bad one).
Settings settingsFromArguments(const Options& o, const Settings& defaults = Settings{});

}  // namespace rl
