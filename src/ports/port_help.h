// The "Port devices:" section of --help, made from the registry.
#pragma once

#include <string>

namespace rl {

// One entry per backend: its DEVICE form, then its help, each further line
// indented to the help's column; a backend this build lacks says which
// package it needs.
std::string portDevicesHelp();

}  // namespace rl
