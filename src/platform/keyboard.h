// Keys as the program sees them: "" for no key, one character for a key with
// a character code, or a zero character followed by the PC scan code.
#pragma once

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

class Keyboard {
public:
    virtual ~Keyboard() = default;
    // Never waits.
    virtual std::string poll() = 0;
    // Never waits, and reads nothing more from the device: a key that the
    // event loop has already read, if any (the loop reads the keys whenever
    // it turns or makes a pass). For one who makes those passes itself.
    virtual std::string pollQueued() { return poll(); }
    // Waits for the next key.
    virtual std::string readKey() = 0;
    // Drops every key typed so far.
    virtual void discardPending() = 0;
    // Sleeps until a key is pending or timeoutMs has passed (negative: no
    // limit); true when a key is pending. Does not consume it.
    virtual bool waitForKey(int timeoutMs) = 0;
};

}  // namespace rl
