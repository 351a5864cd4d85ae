#include "app/network.h"

#include <algorithm>
#include <cstdio>

#include "core/fields.h"

namespace rl {

int OperationsRig::setFrequency(double fs) {
    if (ops_.keyboardOwned()) return rprt::kBusy;
    if (!ops_.setField(Field::fs, fs)) return rprt::kInvalid;
    if (onSet) onSet();
    return rprt::kOk;
}

std::string loadedText(const Settings& s, const DividerSet& d) {
    char text[200];
    std::snprintf(text, sizeof text, "fs = %.9g MHz: R = %d, N = %d, A = %d, %lld Hz made", s.fs, s.R, d.N, d.A,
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
