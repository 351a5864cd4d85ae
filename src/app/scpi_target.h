// The SCPI server's side of the program: the SCPI target over the requests,
// and the line on the main screen that tells about its server.
#pragma once

#include <functional>
#include <string>

#include "app/operations.h"
#include "app/requests.h"
#include "net/scpi_session.h"

namespace rl {

// A SCPI set goes through the requests as a rig set does (Asker::Scpi),
// except that one whose load pauses is carried out and answered once its
// last word is out. Refusals are the errors SCPI gives them, with the
// reason the screen would show: -222 refused, -221 busy, -240 the port
// said the words did not get there (the update is made and shown).
class OperationsScpi : public ScpiTarget {
public:
    // chipName: as *IDN? names it ("MB1501").
    OperationsScpi(Requests& requests, const Operations& ops, std::string chipName)
        : requests_(requests), ops_(ops), chipName_(std::move(chipName)) {}
    std::string identity() const override;
    ScpiOutcome setFrequency(double hz) override;
    double frequencySetHz() const override;
    double frequencyMadeHz() const override;
    std::optional<TuningSpan> span() const override { return ops_.chip().span(ops_.settings()); }
    double channelStepHz() const override;
    bool settling() const override { return ops_.loading(); }
    ScpiOutcome startSweep(std::vector<SweepPoint> points, bool continuous) override;
    void abortSweep() override { requests_.stopSweep(Asker::Scpi); }
    void endSweepAfterPass() override { requests_.lastPass(Asker::Scpi); }
    bool sweeping() const override { return ops_.sweeping(); }
    ScpiOutcome setOutput(bool on) override;
    bool outputOn() const override { return ops_.chip().outputOn(); }
    std::string noSwitchReason() const override { return ops_.chip().outputSwitchRefusal(); }
    ScpiOutcome setPower(int dbm) override;
    std::optional<int> powerDbm() const override { return ops_.chip().outputLevel(); }
    std::string noPowerReason() const override { return ops_.chip().outputLevelRefusal(0); }

    // The SCPI error of a request's answer (code 0: done).
    static ScpiOutcome outcomeOf(const Answer& answer, bool keyboardOwned);

private:
    Requests& requests_;
    const Operations& ops_;
    std::string chipName_;
};

}  // namespace rl
