// Recordings of port writes read back from a file: the raw bytes a record:
// port appends (one byte per write), or the Value Change Dump a vcd: port
// writes (one timestamp per write), told apart by their content.
#pragma once

#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "core/chip_model.h"

namespace rl {

// A file that cannot be read as a trace; what() says why.
class TraceError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct Trace {
    enum class Format { Raw, Vcd };
    Format format = Format::Raw;
    ChipLines initial;              // the levels before the first write
    std::vector<ChipLines> writes;  // the levels after each write
};

// A VCD when the first character that is not white space is '$', otherwise
// raw bytes. Raw bytes start from all lines low. In a VCD the first
// timestamp holds the initial levels, each later timestamp is one write, and
// timestamps at the very end without a change only mark the end of the
// recording. The wires are found by their names Data, Clock, Enable and
// (optional) Trigg, in any case. Throws TraceError.
Trace parseTrace(std::string_view content);

// Reads path and parses it; the TraceError message names the file.
Trace readTrace(const std::string& path);

}  // namespace rl
