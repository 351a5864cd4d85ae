/*
 * Prints text as a %s argument, so percent signs in it stay literal.
 */
#include "platform/messages.h"

#include <cstdio>

namespace rl {

void printMessage(const std::string& text) { std::fprintf(stderr, "ravelock: %s\n", text.c_str()); }

}  // namespace rl
