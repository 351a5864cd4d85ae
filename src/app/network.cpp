#include "app/network.h"

#include <algorithm>
#include <cstdio>

#include "core/chip_model.h"
#include "core/divider.h"
#include "core/fields.h"

namespace rl {

namespace {

// Why the update of these settings cannot be made as they are (the run-time
// error it would raise, or the numbers outside the chip's ranges); empty
// when it can.
std::string setRefusal(const Settings& s, const CheckedSet& checked) {
    if (!checked) return checked.error;
    return rangeWarning(s.R, checked.set->N, checked.set->A);
}

}  // namespace

int OperationsRig::setFrequency(double fs) {
    // The update is computed once: for the check, and then shown and loaded.
    Settings candidate = ops_.settings();
    fieldInfo(Field::fs).store(candidate, fs);
    const CheckedSet checked = checkDividerSet(candidate);
    const std::string why = setRefusal(candidate, checked);
    if (!why.empty()) {
        if (onRefused) onRefused(fs, why);
        return rprt::kInvalid;
    }
    if (ops_.keyboardOwned()) return rprt::kBusy;
    const OpResult done = ops_.set(candidate, *checked.set);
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

std::string loadedText(const Settings& s, const DividerSet& d) {
    char text[200];
    std::snprintf(text, sizeof text, "%s: R = %d, N = %d, A = %d, %lld Hz made", fsText(s.fs).c_str(), s.R, d.N, d.A,
                  hzOfMHz(d.fsact));
    return text;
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
