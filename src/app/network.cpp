/*
 * Turns a request's outcome into a rig reply code, and keeps a server's client count on the main
 * screen. A new count marks the line stale; catchUp then draws it, or leaves it stale for a later
 * call while the keyboard owns the program.
 */
#include "app/network.h"

#include <algorithm>

#include "tui/palette.h"

namespace rl {

int OperationsRig::rigCode(const Answer& answer) {
    switch (answer.kind) {
        case Answer::Kind::Done: return rprt::kOk;
        case Answer::Kind::PortFailed: return rprt::kIoError;
        case Answer::Kind::Refused: return rprt::kInvalid;
        case Answer::Kind::Busy: return rprt::kBusy;
    }
    return rprt::kInvalid;
}

std::string ClientsStatusLine::text() const {
    return label_ + ": " + address_ + ", " + std::to_string(clients_) + (clients_ == 1 ? " client" : " clients");
}

void ClientsStatusLine::setClients(size_t clients) {
    if (clients == clients_ && !stale_) return;
    clients_ = clients;
    stale_ = true;
    catchUp();
}

void ClientsStatusLine::draw() {
    // The cursor and colour are the update's and the entry's: kept as found.
    const int row = console_.cursorRow();
    const int col = console_.cursorCol();
    const int color = console_.color();
    std::string t = text();
    const size_t length = t.size();
    // Blanks cover the tail of a longer earlier text: "1 client" is one character shorter than "2
    // clients", so one space is added.
    if (t.size() < shownLength_) t.append(shownLength_ - t.size(), ' ');
    console_.setColor(colourOf(Colour::Network));
    console_.locate(row_, 10);
    // From column 10, 71 characters end at column 80.
    console_.writeText(t.substr(0, 71));
    console_.setColor(color);
    console_.locate(row, col);
    shownLength_ = length;
    stale_ = false;
}

bool ClientsStatusLine::catchUp() {
    if (!stale_ || ops_.keyboardOwned()) return false;
    draw();
    return true;
}

}  // namespace rl
