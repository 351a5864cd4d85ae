// Where calc, load and decode print their records (core/record.h): as one
// JSON object on a line with --json, else as text. RecordOutput is the one
// place that chooses between the two and writes them to standard output.
#pragma once

#include <string>

#include "core/record.h"

namespace rl {

class RecordOutput {
public:
    explicit RecordOutput(bool json) : json_(json) {}
    bool json() const { return json_; }

    // The record as JSON, or as "name=value" lines.
    void write(const Record& r) const;
    // The record as JSON, or else text: its lines, each with its line end.
    void write(const Record& r, const std::string& text) const;

private:
    bool json_;
};

}  // namespace rl
