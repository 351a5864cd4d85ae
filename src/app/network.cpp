#include "app/network.h"

#include <algorithm>
#include <cstdio>

#include "core/chip_model.h"
#include "core/update_display.h"
#include "core/fields.h"

namespace rl {

int OperationsRig::setFrequency(double fs) {
    // The update is computed once: for the check, and then shown and loaded.
    Settings candidate = ops_.settings();
    fieldInfo(Field::fs).store(candidate, fs);
    const CheckedPlan checked = ops_.check(candidate);
    // Refused: the run-time error it would raise, or the numbers outside
    // the chip's ranges.
    const std::string why = checked ? ops_.chip().outsideRanges(candidate, *checked.plan) : checked.error;
    if (!why.empty()) {
        if (onRefused) onRefused(fs, why);
        return rprt::kInvalid;
    }
    if (ops_.keyboardOwned()) return rprt::kBusy;
    const OpResult done = ops_.set(candidate, checked);
    if (onSet) onSet();
    // The screen and the status row follow either way; the client is told
    // when the word did not reach the port.
    return done.portFailed ? rprt::kIoError : rprt::kOk;
}

std::string fsText(double fs) {
    char text[64];
    std::snprintf(text, sizeof text, "fs = %.9g MHz", fs);
    return text;
}

std::string loadedText(const Operations& ops) {
    return fsText(ops.settings().fs) + ": " + ops.chip().numbersText() + ", " + std::to_string(ops.chip().madeHz()) +
           " Hz made";
}

std::string RemoteStatusLine::text() const {
    return "remote: " + address_ + ", " + std::to_string(clients_) + (clients_ == 1 ? " client" : " clients");
}

void RemoteStatusLine::setClients(size_t clients) {
    if (clients == clients_ && !stale_) return;
    clients_ = clients;
    stale_ = true;
    catchUp();
}

void RemoteStatusLine::draw() {
    // The cursor and colour are the update's and the entry's: kept as found.
    const int row = console_.cursorRow();
    const int col = console_.cursorCol();
    const int color = console_.color();
    std::string t = text();
    const size_t length = t.size();
    if (t.size() < shownLength_) t.append(shownLength_ - t.size(), ' ');
    console_.setColor(3);
    console_.locate(4, 10);
    console_.writeText(t);
    console_.setColor(color);
    console_.locate(row, col);
    shownLength_ = length;
    stale_ = false;
}

bool RemoteStatusLine::catchUp() {
    if (!stale_ || ops_.keyboardOwned()) return false;
    draw();
    return true;
}

}  // namespace rl
