// What the text protocol of Hamlib's network rig (rigctld, Hamlib 4.5)
// works on: its reply codes, and the RigTarget through which alone it reads
// and sets the synthesizer. The protocol is pure and knows nothing of
// sockets: its session (rig_session), command table (rig_commands), reply
// forms (rig_reply) and dump texts (rig_dump) each have a file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/frequency_text.h"
#include "core/settings.h"
#include "core/tuning_span.h"

namespace rl {

// Hamlib's reply codes ("RPRT x") this server gives.
namespace rprt {
inline constexpr int kOk = 0;
inline constexpr int kInvalid = -1;        // invalid parameter: the value was refused, nothing changed
inline constexpr int kIoError = -6;        // I/O error: carried out and shown, but the word did not reach the port
inline constexpr int kProtocol = -8;       // protocol error: the connection is closed after it
inline constexpr int kBusy = -9;           // rejected: the keyboard owns the program just now
inline constexpr int kNotAvailable = -11;  // the synthesizer has no such feature
}  // namespace rprt

// What the protocol asks of the program it serves.
class RigTarget {
public:
    virtual ~RigTarget() = default;
    // Makes fs (MHz) the signal frequency as an entry of fs would. Returns
    // rprt::kOk once the divider word is on the port, rprt::kIoError when
    // the update was made and shown but the port says the word did not
    // reach it; rprt::kInvalid when the update would raise a run-time error
    // or give numbers the chip does not take as they are (R, N, A outside
    // their ranges or A > N), rprt::kBusy while the keyboard owns the
    // program, and then nothing changes.
    virtual int setFrequency(double fs) = 0;
    // The settings in force.
    virtual const Settings& settings() const = 0;
    // The frequency the loaded numbers give (fsact), MHz.
    virtual double frequencyMade() const = 0;
    // The same in whole Hz, as the rig's f gives it.
    virtual long long frequencyMadeHz() const { return hzOfMHz(frequencyMade()); }
    // The span \dump_state and \dump_caps report: the chip's (its driver
    // gives it), or none.
    virtual std::optional<TuningSpan> span() const = 0;
};

// What the server says about itself in \dump_state and \dump_caps.
struct RigIdentity {
    std::string version = RAVELOCK_VERSION;
};

}  // namespace rl
