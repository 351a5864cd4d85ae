/*
 * Keeps the error queue and the latched event bits in step, as pushError changes both. The status
 * byte is worked out from them at each call, so no stored summary can go stale.
 */
#include "core/scpi/status.h"

namespace rl::scpi {

void StatusRegister::setCondition(std::uint16_t condition) {
    condition &= kBits;
    // This must run before condition_ is overwritten: going from 0x08 to 0x28 latches only 0x20,
    // and events latched earlier stay set.
    event_ |= static_cast<std::uint16_t>(condition & ~condition_);
    condition_ = condition;
}

std::uint16_t StatusRegister::takeEvent() {
    const std::uint16_t e = event_;
    event_ = 0;
    return e;
}

void Status::pushError(int code, std::string_view reason) {
    esr_ |= esrBitOf(code);
    if (errors_.size() < kErrorQueueSize) {
        errors_.push_back({code, std::string(reason)});
        return;
    }
    errors_.back() = {err::kQueueOverflow, {}};
}

std::string Status::takeError() {
    if (errors_.empty()) return errorEntry(err::kNone);
    const QueuedError e = std::move(errors_.front());
    errors_.pop_front();
    return errorEntry(e.code, e.reason);
}

std::uint8_t Status::takeEventStatus() {
    const std::uint8_t e = esr_;
    esr_ = 0;
    return e;
}

std::uint8_t Status::statusByte(bool messageAvailable) const {
    std::uint8_t s = 0;
    if (!errors_.empty()) s |= stb::kErrorQueue;
    if (questionable_.summary()) s |= stb::kQuestionable;
    if (messageAvailable) s |= stb::kMessageAvailable;
    if ((esr_ & ese_) != 0) s |= stb::kEventStatus;
    if (operation_.summary()) s |= stb::kOperation;
    // This test comes last because it reads the bits set above; sre_ never holds bit 6, so the
    // summary cannot feed itself.
    if ((s & sre_) != 0) s |= stb::kMasterSummary;
    return s;
}

void Status::operationsDone() {
    // Disarming below lets one *OPC set the bit once, however often this is called.
    if (!opcArmed_) return;
    opcArmed_ = false;
    esr_ |= esr::kOperationComplete;
}

void Status::clear() {
    errors_.clear();
    esr_ = 0;
    opcArmed_ = false;
    operation_.clearEvent();
    questionable_.clearEvent();
}

void Status::preset() {
    operation_.setEnable(0);
    questionable_.setEnable(0);
}

}  // namespace rl::scpi
