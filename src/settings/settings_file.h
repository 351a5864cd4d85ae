// The settings file pllset.dat: one line of eight comma-separated numbers.
#pragma once

#include <string>
#include <string_view>

#include "core/settings.h"

namespace rl {

inline constexpr const char* kSettingsFile = "pllset.dat";

// Reads the eight values from text into s, each stored as soon as it is read.
// Raises RuntimeError ("Input past end of file", "Overflow") at the value
// where the text fails; the values before it stay stored.
void parseSettings(std::string_view text, Settings& s);

// Opens path, reads it and parses it into s. File-system failures raise
// RuntimeError with the messages "File not found", "Path not found",
// "Path/File access error" (also for anything but a regular file: a FIFO, a
// terminal, a device, which are never read), "Permission denied", "Too many
// files". An outside signal recorded before or during the read ends it:
// false, and the signal stays pending (the values read before it may be
// stored).
bool loadSettings(Settings& s, const std::string& path = kSettingsFile);

// The exact file text for s: the eight values, commas, CR LF.
std::string settingsText(const Settings& s);

// Writes settingsText(s) to path so that a failure at any point leaves the
// old file exactly as it was; raises RuntimeError ("Path/File access error",
// "Disk full", ...) on failure.
void saveSettings(const Settings& s, const std::string& path = kSettingsFile);

}  // namespace rl
