// What a front-end may ask of the program (a set, a step, a reload, hopping
// on or off), checked in one order for all of them: busy first (a value
// entry or page owns the keyboard, or a load whose words pause is under
// way), then the chip's refusal; then carried out. Each front-end maps the answer to its own codes (the rig's RPRT, the
// page's HTTP status), and every change and refusal is logged with the
// front-end that asked.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "app/operations.h"
#include "core/runtime_error.h"

namespace rl {

// Who asked: the operator's terminal, a Hamlib client, the web panel's
// controls and JSON, keys typed on a web page (serve), a SCPI client.
enum class Asker { Keys, Rig, Web, Page, Scpi };

// What the log lines of a front-end start with ("rig: "; the terminal's
// requests are never logged, and have none).
const char* askerPrefix(Asker asker);

struct Answer {
    enum class Kind { Done, PortFailed, Refused, Busy };
    Kind kind = Kind::Done;
    // Refused: why (the run-time error, or what lies outside the chip's
    // ranges). PortFailed: the port's status as the screen shows it.
    std::string why;
    // A reload (whose update is not checked first) raised this partway:
    // what it showed and loaded up to there stands. The keys take the
    // recovery path for it.
    std::optional<RuntimeError> raised;
};

class Requests {
public:
    // portStatus: the port's status as last shown (empty when none); log:
    // where a line goes for each change and refusal (nothing when empty).
    Requests(Operations& ops, std::function<std::string()> portStatus,
             std::function<void(const std::string&)> log = nullptr)
        : ops_(ops), portStatus_(std::move(portStatus)), log_(std::move(log)) {}

    // fs in MHz, or a frequency in Hz: stops hopping and makes the full
    // update. From the outside (the rig and the web), numbers outside the
    // chip's ranges are refused; the keys load them and the screen warns.
    Answer setFs(Asker who, double fs);
    Answer setHz(Asker who, double hz);
    // fs as typed in MHz, in the program's number syntax ("435", "&H1B3").
    // Text that is no number is refused without a log line.
    Answer setTyped(Asker who, const std::string& mhz);
    // fs moved by one channel shift up (+1) or down (-1).
    Answer step(Asker who, int sign);
    // The full update again with the same values.
    Answer reload(Asker who);
    // Hopping on (between fs and fs + shift) or off.
    Answer hop(Asker who, bool on);
    // The chip's output switch on or off, and its level in dBm: refused
    // with the chip's reason where it has no switch or does not take the
    // level; the words that change are loaded at once.
    Answer setOutput(Asker who, bool on);
    Answer setPower(Asker who, int dbm);
    // A sweep or list of these points, passes times (0: until stopped):
    // every point checked first, one refused point refusing it whole
    // (nothing sent, the point named); hopping ends first.
    Answer sweep(Asker who, std::vector<SweepPoint> points, unsigned long long passes);
    // The same for points as a request gave them: busy first, then why they
    // are none (the number of points or a dwell out of a sweep's reach,
    // refused without a log line, as text that is no number is), then the
    // sweep of them.
    Answer sweep(Asker who, SweepPoints points, unsigned long long passes);
    // The sweep ended on the point the chip holds (nothing when none runs).
    Answer stopSweep(Asker who);
    // A sweep that runs until stopped ends with the pass under way.
    void lastPass(Asker who);

private:
    // A set, a step, a reload or hopping while sweeping: the sweep ends
    // first, and the log says so.
    void endSweep(Asker who);
    bool outside(Asker who) const { return who == Asker::Rig || who == Asker::Web || who == Asker::Scpi; }
    // The rig and the web are answered at once; a SCPI client's set that
    // pauses is carried out, and its session answers once the words are out.
    bool answeredAtOnce(Asker who) const { return who == Asker::Rig || who == Asker::Web; }
    // Busy: the keyboard owns the program, or a load with pauses is under
    // way; or the update of checked (from the rig or the web) would pause,
    // which starts the power-up sequence with the settings as they are.
    std::optional<Answer> notNow(Asker who, const CheckedPlan* checked = nullptr);
    Answer powerUpAgain(Asker who);
    Answer carriedOut(Asker who, bool failed);
    // The port did not take the words: its status as last shown.
    Answer portFailed() const;
    // The output's change under way: busy, then the chip's refusal, then
    // change() carried out and logged as what.
    Answer outputChange(Asker who, const std::string& what, const std::string& why,
                        const std::function<OpResult()>& change);
    Answer refused(Asker who, const std::string& what, const std::string& why);
    void say(Asker who, const std::string& line) const;

    Operations& ops_;
    std::function<std::string()> portStatus_;
    std::function<void(const std::string&)> log_;
};

// One line on what the loaded numbers are, for the log:
// "fs = 435 MHz: R = 1024, N = 271, A = 112, 435000006 Hz made".
std::string loadedText(const Operations& ops);
// fs as the log lines give it: "fs = 435 MHz" (%.9g).
std::string fsText(double fs);

}  // namespace rl
