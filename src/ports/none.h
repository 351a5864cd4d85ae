// The none backend: nothing written anywhere.
//
//   --port=none
#pragma once

#include <cstdint>

#include "ports/port.h"

namespace rl {

class NullPort : public Port {
public:
    void writeLines(const LineLevels&, uint16_t) override {}
};

}  // namespace rl
