// The rig's side of the program: the rig protocol's target over the
// requests, and the line on the main screen that tells about its server.
#pragma once

#include <cstddef>
#include <string>

#include "app/operations.h"
#include "app/requests.h"
#include "core/text_console.h"
#include "net/rig_protocol.h"
#include "net/rig_server.h"

namespace rl {

// The rig's requests go through the requests of the program: a set is
// answered RPRT 0 once the divider word is on the port, -6 (I/O error) when
// the port says it did not get there (the screen and the status row show
// the update and why either way), -9 while the keyboard owns the program,
// and -1 when the update would raise or the chip does not take its numbers
// as they are; then nothing changes.
class OperationsRig : public RigTarget {
public:
    OperationsRig(Requests& requests, const Operations& ops) : requests_(requests), ops_(ops) {}
    int setFrequency(double fs) override { return rigCode(requests_.setFs(Asker::Rig, fs)); }
    const Settings& settings() const override { return ops_.settings(); }
    double frequencyMade() const override { return ops_.chip().madeMHz(); }
    long long frequencyMadeHz() const override { return ops_.chip().madeHz(); }
    std::optional<TuningSpan> span() const override { return ops_.chip().span(ops_.settings()); }

    // The rig's reply code for an answer.
    static int rigCode(const Answer& answer);

private:
    Requests& requests_;
    const Operations& ops_;
};

// A line of the main screen on a server and its clients at column 10 in
// the network rows' colour: row 4 "remote: 127.0.0.1:4532, 2 clients" for
// the rig, row 7 "scpi: 127.0.0.1:5025, 1 client" for SCPI. Written only
// while the main screen is the operator's (the keyboard does not own the
// program); otherwise it is brought up to date as soon as that is so again.
class ClientsStatusLine {
public:
    ClientsStatusLine(TextConsole& console, const Operations& ops, int row, std::string label, std::string address)
        : console_(console), ops_(ops), row_(row), label_(std::move(label)), address_(std::move(address)) {}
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
    int row_;
    std::string label_;
    std::string address_;
    size_t clients_ = 0;
    size_t shownLength_ = 0;
    bool stale_ = true;
};

}  // namespace rl
