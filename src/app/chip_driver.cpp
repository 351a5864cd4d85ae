#include "app/chip_driver.h"

#include <algorithm>
#include <utility>

#include "core/update_steps.h"
#include "platform/event_loop.h"

namespace rl {

void ChipDriver::showHopPair(const Settings& s, UpdateDisplay& show) const {
    const double fskhz = computeFskhz(s.fs);
    show.showHopPair(fskhz, computeFs2khz(fskhz, shiftKhz()));
}

std::string ChipDriver::outsideRanges(const Settings& s, const ChipPlan& plan) const {
    return joinedWarnings(warnings(s, plan));
}

std::string ChipDriver::outputSwitchRefusal() const {
    if (hasOutputSwitch()) return {};
    return (chipTitle_.empty() ? std::string("the chip") : chipTitle_) + " has no output switch";
}

std::string ChipDriver::outputLevelRefusal(int) const {
    return (chipTitle_.empty() ? std::string("the chip") : chipTitle_) + " sets no output level";
}

std::string joinedWarnings(const std::vector<std::string>& warnings) {
    std::string text;
    for (const std::string& w : warnings) text += (text.empty() ? "" : "; ") + w;
    return text;
}

bool hasPause(const std::vector<SerialWord>& words) {
    return std::any_of(words.begin(), words.end(), [](const SerialWord& w) { return w.pauseBefore.count() > 0; });
}

WordLoader::WordLoader(EventLoop& loop) : loop_(loop), timer_(loop.addTimer([this] { pauseOver(); })) {}

WordLoader::~WordLoader() { loop_.removeTimer(timer_); }

bool WordLoader::send(const ChipParts& parts, int16_t address, std::vector<SerialWord> words, Finish end) {
    if (loading()) {
        // Not reached: the rest of an update under way is dropped for this one.
        loop_.disarmTimer(timer_);
        next_ = words_.size();
        if (finish_.done) std::exchange(finish_.done, nullptr)(false);
    }
    lines_ = &parts.lines;
    port_ = &parts.port;
    display_ = &parts.display;
    address_ = address;
    words_ = std::move(words);
    next_ = 0;
    finish_ = std::move(end);
    const bool paused = hasPause(words_);
    if (!words_.empty() && words_.front().pauseBefore.count() > 0) {
        // A pause before the first word too: counted from now.
        loop_.armTimer(timer_, loop_.now() + words_.front().pauseBefore);
        return true;
    }
    const bool taken = sendRun();
    if (taken && loading()) return true;
    finish(taken);
    if (paused && onLoaded) onLoaded();
    return reached_;
}

bool WordLoader::sendRun() {
    // The first word of a run is the one after a pause (or the update's
    // first); the run ends before the next word with a pause.
    if (words_.empty()) return true;
    do {
        loadWord(words_[next_], *lines_, *port_, address_);
        ++next_;
    } while (next_ < words_.size() && words_[next_].pauseBefore.count() <= 0);
    // The run's words go out now on a port that keeps them.
    port_->endUpdate();
    if (next_ >= words_.size()) return true;
    const std::string status = port_->status();
    if (!status.empty()) {
        // The port failed in this run: the update ends here, the status shown.
        next_ = words_.size();
        display_->showRangeWarning(finish_.warning);
        display_->showPortStatus(status);
        return false;
    }
    loop_.armTimer(timer_, loop_.now() + words_[next_].pauseBefore);
    return true;
}

void WordLoader::pauseOver() {
    if (!loading()) return;
    const bool taken = sendRun();
    if (!taken || !loading()) {
        finish(taken);
        if (onLoaded) onLoaded();
    }
}

void WordLoader::finish(bool taken) {
    bool reached = false;
    if (taken) {
        // After the last word: the warning and the port's status, as an
        // update without pauses shows them.
        display_->showRangeWarning(finish_.warning);
        const std::string status = port_->status();
        display_->showPortStatus(status);
        reached = status.empty();
    }
    reached_ = reached;
    words_.clear();
    next_ = 0;
    if (std::function<void(bool)> done = std::exchange(finish_.done, nullptr)) done(reached);
}

bool sendChipWords(const ChipParts& parts, const Settings& s, const std::vector<SerialWord>& words,
                   const std::string& warning, std::function<void(bool reached)> done) {
    if (parts.loader != nullptr) return parts.loader->send(parts, s.lpt, words, {warning, std::move(done)});
    for (const SerialWord& w : words) loadWord(w, parts.lines, parts.port, s.lpt);
    parts.port.endUpdate();
    parts.display.showRangeWarning(warning);
    const std::string status = parts.port.status();
    parts.display.showPortStatus(status);
    if (done) done(status.empty());
    return status.empty();
}

}  // namespace rl
