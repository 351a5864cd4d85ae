/*
 * Turns a stream of port writes into latched words and recorded breaches by comparing each write's
 * line levels with those of the write before. write() finds the edges, checks the timing and
 * shifts bits in; when Enable rises, latch() sorts the collected bits by length and control bit. A
 * breach is only noted: the bit is still shifted and the word still latched.
 */
#include "core/chip_model.h"


namespace rl {

namespace {

int bitsValue(const std::string& bits, size_t from, size_t count) {
    int v = 0;
    // The first bit is the most significant: "101" gives 1, 2, then 5.
    for (size_t i = from; i < from + count; ++i) v = v * 2 + (bits[i] == '1' ? 1 : 0);
    return v;
}

}  // namespace

void ChipModel::addBreach(std::string text) {
    breaches_.push_back({writes_, std::move(text)});
    ++breachCount_;
}

bool ChipModel::write(LineLevels next) {
    // Counted first, so that this write's breaches and word carry its 1-based number.
    ++writes_;
    if (history_ == History::LatestOnly) {
        words_.clear();
        breaches_.clear();
    }
    const LineLevels prev = lines_;
    const bool dataChanged = prev[Line::Data] != next[Line::Data];
    const bool clockRises = !prev[Line::Clock] && next[Line::Clock];
    const bool enableRises = !prev[Line::Enable] && next[Line::Enable];

    if (dataChanged && prev[Line::Clock] && next[Line::Clock]) {
        addBreach("Data changed while Clock was high");
    } else if (dataChanged && clockRises) {
        addBreach("Data changed together with the rising edge of Clock");
    }
    // Tests levels, not edges, so every write that holds both lines high adds a breach.
    if (next[Line::Clock] && next[Line::Enable]) {
        addBreach("Clock high during the Enable pulse");
    }

    lines_ = next;
    // Comes before the latch: a write raising Clock and Enable together still gets its bit into
    // the word.
    if (clockRises) {
        if (shift_.size() < kKeptBits) shift_ += next[Line::Data] ? '1' : '0';
        ++shiftCount_;
    }
    if (enableRises) {
        latch();
        return true;
    }
    return false;
}

void ChipModel::latch() {
    LatchedWord w;
    w.write = writes_;
    w.bits = shift_;
    w.bitCount = shiftCount_;
    shift_.clear();
    shiftCount_ = 0;
    const size_t n = w.bitCount;
    if (otherBits_ != 0) {
        if (n == static_cast<size_t>(otherBits_)) {
            w.kind = WordKind::Other;
        } else {
            addBreach("word of " + std::to_string(n) + " bits (the chip takes " + std::to_string(otherBits_) +
                      "-bit words)");
        }
    } else if (n == 16 && w.bits[15] == '1') {
        w.kind = WordKind::Reference;
        w.leadBit = w.bits[0] == '1' ? 1 : 0;
        w.R = bitsValue(w.bits, 1, 14);
        R_ = w.R;
    } else if (n == 19 && w.bits[18] == '0') {
        w.kind = WordKind::Divider;
        w.N = bitsValue(w.bits, 0, 11);
        w.A = bitsValue(w.bits, 11, 7);
        N_ = w.N;
        A_ = w.A;
    } else if (n == 16) {
        addBreach("16-bit word with control bit 0 (a reference word ends in 1)");
    } else if (n == 19) {
        addBreach("19-bit word with control bit 1 (a divider word ends in 0)");
    } else {
        addBreach("word of " + std::to_string(n) + " bits (the chip takes 16-bit and 19-bit words)");
    }
    // Invalid words are kept and counted too, but leave R_, N_ and A_ as they were.
    words_.push_back(std::move(w));
    ++wordCount_;
}

}  // namespace rl
