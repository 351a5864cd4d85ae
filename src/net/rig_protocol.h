// The text protocol of Hamlib's network rig (rigctld, Hamlib 4.5): what one
// client sends, line by line, and the bytes it gets back. Pure: it reads and
// sets the synthesizer only through a RigTarget, and knows nothing of
// sockets.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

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

// The longest line a client may send, without its line end.
inline constexpr size_t kMaxLineBytes = 4096;

// A frequency in Hz as a client sends it: a decimal number as strtod reads
// it in the C locale, the whole token, and finite. Empty otherwise.
std::optional<double> parseFrequencyHz(std::string_view token);
// fs in MHz for a frequency in Hz: the quotient evaluated in extended
// precision and rounded once to double.
double fsOfHz(double hz);


// True when text is well-formed UTF-8 (no overlong forms, surrogates or
// code points above U+10FFFF).
bool validUtf8(std::string_view text);

// One client's side of the protocol: bytes in, reply bytes out, in order.
// A line holds white-space-separated commands, each with its fixed number of
// arguments on the same line; every command gets exactly one reply. A
// command whose argument does not parse, or a token that is no command,
// gets its error and ends the line. After \set_vfo_opt 1 the commands that
// act on a VFO take its name first (this rig has one VFO).
class RigSession {
public:
    RigSession(RigTarget& target, RigIdentity identity = {});

    // Appends bytes received from the client. Ignored once closing().
    void feed(std::string_view bytes);
    // The client sent its last byte: the complete lines are still answered,
    // an unfinished last line is dropped.
    void endOfInput();
    // Carries out the commands received so far, in order, appending their
    // replies to out: first the rest of a line begun earlier, then at most
    // `lines` more lines. It stops after any command once out holds
    // outLimit bytes or more (call again once some of it has been sent), so
    // out never grows past the limit by more than one reply.
    void answer(std::string& out, size_t outLimit = SIZE_MAX, size_t lines = SIZE_MAX);
    // True while commands received wait to be carried out: the rest of a
    // line begun, or a complete line. A line ends in LF, CR or CR LF.
    bool waiting() const;

    // True once the client is to be closed as soon as out has been sent: it
    // asked to (q, Q), broke the protocol (a line over kMaxLineBytes, a NUL
    // byte, text that is not UTF-8), or ended its input.
    bool closing() const { return closing_; }
    // Bytes received and not yet answered.
    size_t pendingInput() const { return in_.size() - pos_; }

private:
    // Carries out the command of line_ at cursor_; false when the line has
    // no more commands.
    bool command(std::string& out);
    void protocolError(std::string& out);
    void close();
    // Where the next line starts: past the LF of a CR LF whose CR ended the
    // line before.
    size_t lineStart() const;

    RigTarget& target_;
    RigIdentity identity_;
    std::string in_;
    size_t pos_ = 0;  // start of the first line not begun yet
    std::string line_;  // the line whose commands are being carried out
    size_t cursor_ = 0;  // where its next command starts
    bool inLine_ = false;
    bool afterCr_ = false;  // the last line ended in CR: an LF right after it belongs to it
    bool vfoMode_ = false;  // \set_vfo_opt 1: the commands that take a VFO take it first
    bool inputEnded_ = false;
    bool closing_ = false;
};

}  // namespace rl
