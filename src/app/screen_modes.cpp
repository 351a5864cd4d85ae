/*
 * Carries out the modes that hold the keyboard: entries, notices, info pages and the final key
 * wait. Each enter() takes ownership first and then draws, and key() turns a key into a Reaction
 * that keeps, replaces, closes or ends. A break in an entry and a run-time error both lead to
 * KeyWaitMode, which carries the exit status and message to the end.
 */
#include "app/screen_modes.h"

#include "core/text_console.h"
#include "platform/keyboard.h"
#include "platform/process.h"

namespace rl {

EntryMode::EntryMode(Program& p, std::function<void()> draw, Prompt prompt, std::function<Reaction(double)> accepted)
    : KeyboardMode(p),
      draw_(std::move(draw)),
      entry_(p.console, prompt.text, prompt.addQuestionMark, prompt.lineBreakAfter, prompt.type,
             std::move(prompt.check)),
      accepted_(std::move(accepted)) {}

Reaction EntryMode::enter() {
    own();
    if (draw_) draw_();
    // Started after draw_, so that the entry begins where the drawing left the cursor.
    entry_.start();
    return Reaction::stay();
}

Reaction EntryMode::key(Key key) {
    // In serve, a page's Ctrl+C does nothing.
    if (p_.served && key.is(Key::CtrlC)) return Reaction::stay();
    switch (entry_.key(key)) {
        case LineEntry::Outcome::Typing:
            return Reaction::stay();
        case LineEntry::Outcome::Accepted:
            return accepted_(entry_.value());
        case LineEntry::Outcome::Break:
            break;
    }
    // Only Break gets here; the other outcomes have returned.
    p_.keyboard.discardPending();
    p_.console.writeText("*Break*");
    return Reaction::replace(std::make_unique<KeyWaitMode>(p_, 0, "*Break*"));
}

std::unique_ptr<Mode> noticeMode(Program& p, std::string first, std::string second, std::function<Reaction()> then) {
    // The texts move into the closure, but p is held by reference and must outlive the mode.
    auto draw = [&p, first = std::move(first), second = std::move(second)] {
        TextConsole& c = p.console;
        c.clearScreen();
        c.locate(13, 25);
        c.writeText(first);
        c.newLine();
        c.locate(15, 25);
        c.writeText(second);
        c.newLine();
        c.locate(17, 25);
        c.writeText("<Enter> to continue");
        c.newLine();
    };
    EntryMode::Prompt prompt{"", true, false, NumberType::Single, {}};
    // The number entered is dropped; then alone decides what follows.
    return std::make_unique<EntryMode>(p, std::move(draw), std::move(prompt),
                                       [then = std::move(then)](double) { return then(); });
}

Reaction InfoPagesMode::enter() {
    own();
    pager_.start();
    return Reaction::stay();
}

Reaction InfoPagesMode::key(Key key) { return pager_.key(key) ? Reaction::stay() : Reaction::pop(); }

Reaction KeyWaitMode::enter() {
    own();
    if (!preamble_.empty()) {
        p_.console.newLine();
        p_.console.writeText(preamble_);
        p_.console.newLine();
    }
    // With redirected streams the program ends from here, without waiting for a key.
    if (stdioRedirected()) return Reaction::end(status_, message_);
    p_.console.newLine();
    p_.console.writeText("Hit any key to return to system");
    // Keys typed before the prompt must not answer it.
    p_.keyboard.discardPending();
    return Reaction::stay();
}

Reaction KeyWaitMode::key(Key) {
    p_.console.newLine();
    return Reaction::end(status_, message_);
}

// Replaces the inherited handling, which may save, and keeps the status already chosen instead of
// 128 + the signal's number.
Reaction KeyWaitMode::signal(int) {
    // The program is ending already, and without saving.
    p_.console.newLine();
    return Reaction::end(status_, message_);
}

std::unique_ptr<Mode> errorStopMode(Program& p, const RuntimeError& e) {
    // ops is null until the main screen exists, and an error can come before that.
    if (p.ops != nullptr) p.ops->reset();
    const std::string text = std::string(e.what()) + " in " + e.where();
    // The text goes in twice: as the message for the end and as the preamble shown on the screen.
    return std::make_unique<KeyWaitMode>(p, 255, text, text);
}

}  // namespace rl
