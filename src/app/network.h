// The network front-end wired to the program: the rig protocol's target over
// the operations, and the line on the main screen that tells about the
// server.
#pragma once

#include <cstddef>
#include <functional>
#include <string>

#include "app/operations.h"
#include "core/text_console.h"
#include "net/rig_protocol.h"
#include "net/rig_server.h"

namespace rl {

// A frequency set from the network is an entry of fs: it stops hopping,
// makes the full update and is answered once the divider word is on the
// port, or with an I/O error when the port says it did not get there (the
// screen and the status row show the update and why either way). A set whose update would raise, or whose numbers the chip does not
// take as they are, is refused as invalid and changes nothing; while the
// keyboard owns the program a set is refused as busy.
class OperationsRig : public RigTarget {
public:
    explicit OperationsRig(Operations& ops) : ops_(ops) {}
    int setFrequency(double fs) override;
    const Settings& settings() const override { return ops_.settings(); }
    double frequencyMade() const override { return ops_.chip().madeMHz(); }
    long long frequencyMadeHz() const override { return ops_.chip().madeHz(); }
    std::optional<TuningSpan> span() const override { return ops_.chip().span(ops_.settings()); }

    // Called after every set that was carried out.
    std::function<void()> onSet;
    // Called for every set refused as invalid, with fs (MHz) and why: the
    // run-time error its update would raise ("Overflow") or what lies
    // outside the chip's ranges, as row 24 of the main screen says it.
    std::function<void(double fs, const std::string& why)> onRefused;

private:
    Operations& ops_;
};

// One line on what the loaded numbers are, for the log of the server:
// "fs = 435 MHz: R = 1024, N = 271, A = 112, 435000006 Hz made".
std::string loadedText(const Operations& ops);
// fs as the log lines give it: "fs = 435 MHz" (%.9g).
std::string fsText(double fs);

// Row 4 of the main screen: "remote: 127.0.0.1:4532, 2 clients" at column
// 10 in colour 3. Written only while the main screen is the operator's (the
// keyboard does not own the program); otherwise it is brought up to date as
// soon as that is so again.
class RemoteStatusLine {
public:
    RemoteStatusLine(TextConsole& console, const Operations& ops, std::string address)
        : console_(console), ops_(ops), address_(std::move(address)) {}
    // The number of clients changed.
    void setClients(size_t clients);
    // Writes the line (after a redraw of the main screen).
    void draw();
    // Writes it if it is out of date and may be written now; true when it
    // wrote.
    bool catchUp();
    std::string text() const;

private:
    TextConsole& console_;
    const Operations& ops_;
    std::string address_;
    size_t clients_ = 0;
    size_t shownLength_ = 0;
    bool stale_ = true;
};

}  // namespace rl
