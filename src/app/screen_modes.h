// The modes that take the keyboard over the main screen: a value entry (and
// the notices, which are entries of their own), the info pages, and the key
// wait at the end of the program. While one of them is open the keyboard
// owns the program: requests from elsewhere that would change what is shown
// or loaded are refused.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "app/chip_driver.h"
#include "app/mode.h"
#include "app/operations.h"
#include "app/program.h"
#include "tui/info_pages.h"
#include "tui/line_entry.h"

namespace rl {

// Holds the keyboard's ownership of the operations, if they exist yet, from
// enter() until the mode closes.
class KeyboardMode : public Mode {
public:
    explicit KeyboardMode(Program& p) : p_(p) {}
    Reaction signal(int signo) override { return p_.endOnSignal(signo); }
    void leave() override { release(); }

protected:
    void own() {
        if (p_.ops != nullptr) owned_.emplace(*p_.ops);
    }
    void release() { owned_.reset(); }
    Program& p_;

private:
    std::optional<Operations::KeyboardOwnership> owned_;
};

// A number entry. draw runs first (it may be empty); accepted gets the
// number once one is accepted, with the keyboard still owned. Ctrl+C: the
// pending keys dropped, "*Break*" at the cursor, then the key wait and the
// end of the program with status 0 (nothing loaded, nothing saved).
class EntryMode : public KeyboardMode {
public:
    struct Prompt {
        std::string text;
        bool addQuestionMark = true;
        bool lineBreakAfter = true;
        NumberType type = NumberType::Single;
        EntryCheck check;
    };
    EntryMode(Program& p, std::function<void()> draw, Prompt prompt, std::function<Reaction(double)> accepted);
    Reaction enter() override;
    Reaction key(Key key) override;

private:
    std::function<void()> draw_;
    LineEntry entry_;
    std::function<Reaction(double)> accepted_;
};

// The notice at rows 13, 15 and 17, column 25, closed with Enter (an entry
// with no prompt); then does what then returns.
std::unique_ptr<Mode> noticeMode(Program& p, std::string first, std::string second, std::function<Reaction()> then);

// F1: the info pages; closes on a leave key, non-page keys do nothing.
class InfoPagesMode : public KeyboardMode {
public:
    explicit InfoPagesMode(Program& p) : KeyboardMode(p), pager_(p.console, chipInfoPage(p.chip), p.webUrl) {}
    Reaction enter() override;
    Reaction key(Key key) override;

private:
    InfoPager pager_;
};

// The last wait of a program that is ending: preamble (if any) on a line of
// its own, then "Hit any key to return to system" on a new line and one key,
// when neither standard input nor output is redirected; then the end with
// status and message. A signal during the wait only ends it.
class KeyWaitMode : public KeyboardMode {
public:
    KeyWaitMode(Program& p, int status, std::string message, std::string preamble = {})
        : KeyboardMode(p), status_(status), message_(std::move(message)), preamble_(std::move(preamble)) {}
    Reaction enter() override;
    Reaction key(Key key) override;
    Reaction signal(int signo) override;

private:
    int status_;
    std::string message_;
    std::string preamble_;
};

// A run-time error nothing recovers from: its text and where it was raised,
// the key wait, and the end with status 255.
std::unique_ptr<Mode> errorStopMode(Program& p, const RuntimeError& e);

}  // namespace rl
