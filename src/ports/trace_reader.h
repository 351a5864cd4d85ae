// Recordings of port writes read back from a file: the raw bytes a record:
// port appends (one byte per write), or the Value Change Dump a vcd: port
// writes (one timestamp per write), told apart by their content.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "core/chip_model.h"

namespace rl {

// A file that cannot be read as a trace; what() says why and where.
class TraceError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

enum class TraceFormat { Raw, Vcd };

// Reads a recording write by write, in constant memory whatever its length
// (an endless input such as /dev/zero is read until the program is stopped).
//
// A VCD when the first character that is not white space is '$', otherwise
// raw bytes. Raw bytes start from all lines low. In a VCD the first
// timestamp holds the initial levels, each later timestamp is one write, and
// timestamps at the very end without a change only mark the end of the
// recording. The wires are found by their names Data, Clock, Enable and
// (optional) Trigg, in any case; or, in a recording of an I2C bus, SCL and
// SDA, read as the levels of Clock and Data (core/i2c_lines.h).
//
// A VCD that ends in the middle of a line or of a section (a recording cut
// short, as by a full disk) gives the writes that are complete; then next()
// returns false and cut() says where the file ends. Anything else that is
// not a VCD throws TraceError, naming the byte where it shows.
class TraceReader {
public:
    // Reads the file at path; throws TraceError when it cannot be opened.
    explicit TraceReader(const std::string& path);
    // Reads text held in memory (which must outlive the reader).
    static TraceReader ofText(std::string_view text);
    ~TraceReader();
    TraceReader(TraceReader&&) noexcept;
    TraceReader(const TraceReader&) = delete;
    TraceReader& operator=(const TraceReader&) = delete;

    // Runs before every read from the file that may wait (the decoder puts
    // out what it has decoded so far there).
    void beforeRead(std::function<void()> hook);

    TraceFormat format();
    // The levels before the first write.
    LineLevels initial();
    // The levels after the next write; false when there is none.
    bool next(LineLevels& levels);
    // After next() has returned false: empty when the file was read whole,
    // otherwise where it was cut short.
    const std::string& cut() const;
    // Whether it is a VCD of an I2C bus (its wires SCL and SDA, not Data,
    // Clock and Enable). Raw bytes never say: false.
    bool i2c();

private:
    struct Impl;
    explicit TraceReader(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
};

// A whole recording in memory, for short ones.
struct Trace {
    using Format = TraceFormat;
    Format format = Format::Raw;
    LineLevels initial;              // the levels before the first write
    bool i2c = false;                // a VCD of SCL and SDA (TraceReader::i2c)
    std::vector<LineLevels> writes;  // the levels after each write
};

// Reads all of text; a recording cut short throws TraceError as well.
Trace parseTrace(std::string_view content);

// Reads path whole; the TraceError message names the file.
Trace readTrace(const std::string& path);

}  // namespace rl
