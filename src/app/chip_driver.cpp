#include "app/chip_driver.h"

namespace rl {

std::string ChipDriver::outsideRanges(const Settings& s, const ChipPlan& plan) const {
    return joinedWarnings(warnings(s, plan));
}

std::string joinedWarnings(const std::vector<std::string>& warnings) {
    std::string text;
    for (const std::string& w : warnings) text += (text.empty() ? "" : "; ") + w;
    return text;
}

bool sendChipWords(const ChipParts& parts, const Settings& s, const std::vector<SerialWord>& words,
                   const std::string& warning) {
    for (const SerialWord& w : words) loadWord(w, parts.lines, parts.port, s.lpt);
    parts.display.showRangeWarning(warning);
    const std::string status = parts.port.status();
    parts.display.showPortStatus(status);
    return status.empty();
}

}  // namespace rl
