// Keys as the program sees them: "" for no key, one character for a key with
// a character code, or a zero character followed by the PC scan code.
#pragma once

#include <functional>
#include <string>

namespace rl {

namespace scan {
inline constexpr int kF1 = 59, kF7 = 65, kF10 = 68, kF11 = 133, kF12 = 134;
inline constexpr int kHome = 71, kUp = 72, kPgUp = 73, kLeft = 75, kRight = 77;
inline constexpr int kEnd = 79, kDown = 80, kPgDn = 81, kIns = 82, kDel = 83;
}  // namespace scan

// The character codes of the keys that have one and that the program reads.
namespace ch {
inline constexpr int kCtrlC = 3, kBackspace = 8, kTab = 9, kEnter = 13, kEsc = 27, kSpace = 32;
}  // namespace ch

// A two-character key string for a scan code.
inline std::string scanKey(int code) { return std::string(1, '\0') + static_cast<char>(code); }

// The keys typed, in order, as the event loop has read them. Nothing here
// waits: whoever takes keys is told when some have come.
class Keyboard {
public:
    virtual ~Keyboard() = default;
    // The next key typed, or "" when none is queued.
    virtual std::string take() = 0;
    virtual bool hasKey() const = 0;
    // Drops every key typed so far.
    virtual void discardPending() = 0;
    // arrived runs from the loop once new keys are queued.
    virtual void onKeys(std::function<void()> arrived) = 0;
};

}  // namespace rl
