#include "app/network.h"

#include <algorithm>
#include <cstdio>

#include "core/chip_model.h"
#include "core/divider.h"
#include "core/fields.h"

namespace rl {

namespace {

// Why fs cannot be set with the other settings as they are; empty when it
// can.
std::string setRefusal(const Settings& settings, double fs) {
    if (chipTakes(settings, fs)) return {};
    Settings s = settings;
    s.fs = fs;
    if (const std::optional<std::string> error = Operations::updateError(s)) return *error;
    const DividerSet d = computeDividerSet(s);
    return rangeWarning(s.R, d.N, d.A);
}

}  // namespace

int OperationsRig::setFrequency(double fs) {
    std::string why = setRefusal(ops_.settings(), fs);
    if (why.empty()) {
        if (ops_.keyboardOwned()) return rprt::kBusy;
        const OpResult done = ops_.setField(Field::fs, fs);
        if (done) {
            if (onSet) onSet();
            // The screen and the status row follow either way; the client is
            // told when the word did not reach the port.
            return done.portFailed ? rprt::kIoError : rprt::kOk;
        }
        why = done.refusal;
    }
    if (onRefused) onRefused(fs, why);
    return rprt::kInvalid;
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
