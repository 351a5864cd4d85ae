#include "app/mode.h"

#include "platform/event_loop.h"
#include "platform/keyboard.h"
#include "platform/process.h"

namespace rl {

ModeDriver::ModeDriver(EventLoop& loop, Keyboard* keyboard) : loop_(loop), keyboard_(keyboard) {
    // Keys are handed over as they are read (so that a stop key acts in the
    // turn it comes in, before the timers of that turn), and at the start of
    // every turn, for keys a mode did not take before.
    if (keyboard_ != nullptr) keyboard_->onKeys([this] { deliverKeys(); });
    hook_ = loop_.beforeWait([this] { deliverKeys(); closed_.clear(); }, true);
    loop_.onSignal([this](int signo) {
        if (!modes_.empty() && !ended_) react(modes_.back()->signal(signo));
        if (modes_.empty() || ended_) loop_.stop();
    });
}

ModeDriver::~ModeDriver() {
    if (keyboard_ != nullptr) keyboard_->onKeys(nullptr);
    loop_.unwatch(hook_);
    loop_.onSignal(nullptr);
    // The modes close from the top down.
    while (!modes_.empty()) modes_.pop_back();
}

ModeDriver::Ending ModeDriver::run(std::unique_ptr<Mode> first) {
    ended_ = false;
    react(Reaction::push(std::move(first)));
    if (!ended_) loop_.run();
    closed_.clear();
    return ending_;
}

void ModeDriver::react(Reaction r) {
    if (ended_) return;
    switch (r.kind) {
        case Reaction::Kind::Stay:
            break;
        case Reaction::Kind::End:
            ended_ = true;
            ending_ = {r.status, std::move(r.message)};
            loop_.stop();
            return;
        case Reaction::Kind::Pop:
            if (modes_.empty()) return;
            modes_.back()->leave();
            closed_.push_back(std::move(modes_.back()));
            modes_.pop_back();
            if (modes_.empty()) {
                react(Reaction::end(0));
                return;
            }
            react(modes_.back()->resume());
            break;
        case Reaction::Kind::Replace:
            if (!modes_.empty()) {
                modes_.back()->leave();
                closed_.push_back(std::move(modes_.back()));
                modes_.pop_back();
            }
            [[fallthrough]];
        case Reaction::Kind::Push: {
            r.mode->driver_ = this;
            modes_.push_back(std::move(r.mode));
            react(modes_.back()->enter());
            break;
        }
    }
    deliverKeys();
}

void ModeDriver::deliverKeys() {
    if (delivering_ || keyboard_ == nullptr) return;
    delivering_ = true;
    // A pending signal comes before any key still queued.
    while (!ended_ && !modes_.empty() && pendingSignal() == 0 && modes_.back()->readsKeys() && keyboard_->hasKey()) {
        const Key key = keyboard_->take();
        react(modes_.back()->key(key));
    }
    delivering_ = false;
}

}  // namespace rl

