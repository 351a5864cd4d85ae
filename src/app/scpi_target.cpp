#include "app/scpi_target.h"

#include "core/scpi/errors.h"

namespace rl {

std::string OperationsScpi::identity() const {
    return std::string("Ravelock,") + chipName_ + ",0," + RAVELOCK_VERSION;
}

ScpiOutcome OperationsScpi::outcomeOf(const Answer& answer, bool keyboardOwned) {
    switch (answer.kind) {
        case Answer::Kind::Done: return {};
        case Answer::Kind::PortFailed: return {scpi::err::kHardware, answer.why};
        case Answer::Kind::Refused: return {scpi::err::kDataOutOfRange, answer.why};
        case Answer::Kind::Busy:
            return {scpi::err::kSettingsConflict, keyboardOwned ? "a value entry or page is open" : answer.why};
    }
    return {scpi::err::kExecution, answer.why};
}

ScpiOutcome OperationsScpi::setFrequency(double hz) {
    return outcomeOf(requests_.setHz(Asker::Scpi, hz), ops_.keyboardOwned());
}

ScpiOutcome OperationsScpi::startSweep(std::vector<SweepPoint> points, bool continuous) {
    return outcomeOf(requests_.sweep(Asker::Scpi, std::move(points), continuous ? 0 : 1), ops_.keyboardOwned());
}

// The only refusal of a switch is a chip without one.
ScpiOutcome OperationsScpi::setOutput(bool on) {
    const Answer answer = requests_.setOutput(Asker::Scpi, on);
    if (answer.kind == Answer::Kind::Refused) return {scpi::err::kHardwareMissing, answer.why};
    return outcomeOf(answer, ops_.keyboardOwned());
}

// A chip that sets no level in dBm (none at all, or a drive current) is
// -241; a level the chip does not take, -222 with the levels it does.
ScpiOutcome OperationsScpi::setPower(int dbm) {
    if (!ops_.chip().outputLevel()) return {scpi::err::kHardwareMissing, ops_.chip().outputLevelRefusal(dbm)};
    return outcomeOf(requests_.setPower(Asker::Scpi, dbm), ops_.keyboardOwned());
}

double OperationsScpi::frequencySetHz() const {
    return static_cast<double>(static_cast<long double>(ops_.settings().fs) * 1e6L);
}

double OperationsScpi::frequencyMadeHz() const {
    return static_cast<double>(static_cast<long double>(ops_.chip().madeMHz()) * 1e6L);
}

double OperationsScpi::channelStepHz() const {
    if (const std::optional<TuningSpan> s = span(); s && s->stepHz > 0) return s->stepHz;
    return ops_.chip().shiftKhz() * 1e3;
}

}  // namespace rl
