// Where an update hands its values to the screen, in the order of the
// update. Every chip family shows its numbers through these; what a family
// shows beyond the default chip's fields it gives as texts of whole rows.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace rl {

// A text of the main screen: written as the whole of the columns col to
// lastCol of the row (padded with blanks, cut where it would go past).
struct ScreenText {
    int row = 0;
    int col = 0;
    int lastCol = 0;
    std::string text;
};

// Where an update hands its values to the screen, in the order of the update.
class UpdateDisplay {
public:
    virtual ~UpdateDisplay() = default;
    virtual void clearPrompt() {}
    virtual void showFref(double) {}
    virtual void showDf(double) {}
    virtual void showHopPair(double /*fskhz*/, double /*fs2khz*/) {}
    virtual void showR(int16_t) {}
    virtual void showFs(double) {}
    virtual void showFv(double) {}
    virtual void showNtot(double) {}
    virtual void showA(int16_t) {}
    virtual void showN(int16_t) {}
    virtual void showFsact(double) {}
    // After every load, with the port's status line (empty when fine).
    virtual void showPortStatus(const std::string&) {}
    // Why an operation was not carried out (a run-time error it would have
    // raised); cleared by the next divider load.
    virtual void showRefusal(const std::string&) {}

    // A family's own numbers, where the default chip's counters show (or
    // instead of fref): texts of whole rows, in the order they are written,
    // made by texts only when the display shows them.
    using Texts = std::function<std::vector<ScreenText>()>;
    virtual void showTexts(const Texts& /*texts*/) {}
    // After a load's last word: its numbers outside the chip's ranges (row
    // 24), or empty.
    virtual void showRangeWarning(const std::string&) {}
};

}  // namespace rl
