// The --help text, written from the command table (the synopsis and
// "Commands:"), the option table ("Options:") and the port backends ("Port
// devices:"), with the prose between them. usageText() (app/cli.h) is the
// whole of it.
#pragma once

#include <string>

namespace rl {

// The synopsis: a "usage:" line for each command, and one for the options
// that act alone (--help | --version). A bad argument prints it too.
std::string synopsisText();
// The full --help text.
std::string usageText();

}  // namespace rl
