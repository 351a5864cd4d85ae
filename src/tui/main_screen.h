// The main screen: frame, static texts, setting fields and the value
// displays of the updates, each at its fixed row and column.
#pragma once

#include <functional>
#include <string>

#include "core/lock_detect.h"
#include "core/fields.h"
#include "core/text_console.h"
#include "core/settings.h"
#include "core/update_display.h"

namespace rl {

// Switches to the 80 x 30 display and sets the palette entries of
// kDisplayPalette (tui/palette.h).
void setupDisplay(TextConsole& console);
// Status line, underscore row, shade bar, title and dash row.
void drawFrame(TextConsole& console);
// Clears and draws the whole screen with the current settings, without the
// full update that completes it (the caller makes it); chipLine is row 6.
void drawMainScreen(TextConsole& console, const Settings& s, const std::string& chipLine);
// The field written after a value entry, in the current colour.
void redisplayField(TextConsole& console, const Settings& s, Field f);

// Shows the values of the updates at their places; also the port status on
// row 3 and the chip range warning on row 24, in the Notice colour.
class ScreenDisplay : public UpdateDisplay {
public:
    ScreenDisplay(TextConsole& console, const Settings& settings) : console_(console), settings_(settings) {}
    void clearPrompt() override;
    void showFref(double v) override;
    void showDf(double v) override;
    void showHopPair(double fskhz, double fs2khz) override;
    void showR(int16_t v) override;
    void showFs(double v) override;
    void showFv(double v) override;
    void showNtot(double v) override;
    void showA(int16_t v) override;
    void showN(int16_t v) override;
    void showFsact(double v) override;
    void showPortStatus(const std::string& status) override;
    void showRefusal(const std::string& why) override;
    void showTexts(const Texts& texts) override;
    void showRangeWarning(const std::string& warning) override;
    // The lock check's result on row 27: "lock: LOCKED" in the Locked
    // colour, "lock: NOT LOCKED" in NotLocked's; Pending ("lock: UNKNOWN",
    // also NotLocked's) for an input that could not be read. Cursor and
    // colour are kept, as it may come during an entry.
    // said: what a chip that reads its own status said ("locked", "not
    // locked: PLLA has lost lock", "initialising"), shown instead.
    void showLock(LockResult result, const std::string& said = {});
    // What the port lacks of the trigger line and the lock input ("no
    // trigger line, lock not checked", Port::wiringNote) on row 27, after
    // the lock's result when there is one; nothing for an empty note.
    void showWiringNote(const std::string& note);
    // The port's status as last shown (empty when fine).
    const std::string& portStatus() const { return portStatus_; }
    // Called when the port's status changes.
    std::function<void(const std::string&)> onPortStatus;

private:
    // Writes text as the whole of columns col to lastCol of the row: padded
    // with blanks, cut where it would go past.
    void spanAt(int row, int col, int lastCol, const std::string& text);
    // Writes text in the Notice colour as the whole of columns 10 to 80;
    // shown says whether the row holds a text, so that an empty one is
    // written once.
    void noticeAt(int row, const std::string& text, bool& shown);

    TextConsole& console_;
    const Settings& settings_;
    bool statusShown_ = false;
    std::string portStatus_;
    bool warningShown_ = false;
    std::string wiringNote_;
};

}  // namespace rl
