/*
 * Both overloads build the whole record as one string, then make a single writeOut call.
 */
#include "app/cli/record.h"

#include "platform/output.h"

namespace rl {

void RecordOutput::write(const Record& r) const { writeOut(json_ ? r.json() : r.assignments()); }

void RecordOutput::write(const Record& r, const std::string& text) const { writeOut(json_ ? r.json() : text); }

}  // namespace rl
