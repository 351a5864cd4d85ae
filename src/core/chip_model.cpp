/*
 * Plays the receiving chip: it takes successive line levels, rebuilds the words shifted in and
 * notes each rule they break. write() compares the new levels with the last ones, shifts a bit on
 * a rising Clock and calls latch() on a rising Enable, which sorts the word by length and control
 * bit and stores its counters. rangeWarning() uses the same model the other way round: it sends an
 * update's words into a fresh chip and compares what arrives with what was meant.
 */
#include "core/chip_model.h"

#include "core/divider.h"
#include "core/numeric.h"
#include "core/serial_load.h"
#include "core/memory_port.h"

namespace rl {

namespace {

// The first bit is the highest: "1010" gives 10. The caller makes sure that the range lies within
// the text.
int bitsValue(const std::string& bits, size_t from, size_t count) {
    int v = 0;
    for (size_t i = from; i < from + count; ++i) v = v * 2 + (bits[i] == '1' ? 1 : 0);
    return v;
}

void appendNote(std::string& to, const std::string& note) {
    if (!to.empty()) to += "; ";
    to += note;
}

std::string outside(const char* name, int value, int lo, int hi) {
    return std::string(name) + " = " + std::to_string(value) + " is outside " + std::to_string(lo) + ".." +
           std::to_string(hi);
}

}  // namespace

void ChipModel::addBreach(std::string text) {
    breaches_.push_back({writes_, std::move(text)});
    // Counted apart from the list, which write() empties each time under LatestOnly.
    ++breachCount_;
}

bool ChipModel::write(LineLevels next) {
    ++writes_;
    if (history_ == History::LatestOnly) {
        words_.clear();
        breaches_.clear();
    }
    const LineLevels prev = lines_;
    const bool dataChanged = prev[Line::Data] != next[Line::Data];
    const bool clockRises = !prev[Line::Clock] && next[Line::Clock];
    const bool enableRises = !prev[Line::Enable] && next[Line::Enable];

    // Data may change while Clock is low or as it falls; neither branch takes those cases.
    if (dataChanged && prev[Line::Clock] && next[Line::Clock]) {
        addBreach("Data changed while Clock was high");
    } else if (dataChanged && clockRises) {
        addBreach("Data changed together with the rising edge of Clock");
    }
    // This tests levels, not edges, so each write that holds both lines high adds a breach.
    if (next[Line::Clock] && next[Line::Enable]) {
        addBreach("Clock high during the Enable pulse");
    }

    lines_ = next;
    // Shifting comes before latching: if Clock and Enable rise in one write, that bit still
    // belongs to the word.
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
    // Emptied before the word is judged, so a rejected word leaves no bits in front of the next
    // one.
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
        // Bit 0 is the lead bit, bits 1 to 14 are R and bit 15 is the control bit.
        w.kind = WordKind::Reference;
        w.leadBit = w.bits[0] == '1' ? 1 : 0;
        w.R = bitsValue(w.bits, 1, 14);
        R_ = w.R;
    } else if (n == 19 && w.bits[18] == '0') {
        w.kind = WordKind::Divider;
        // For N = 16 and A = 5 the bits are 00000010000, 0000101 and the control bit 0.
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
    // A rejected word is listed too, as Invalid, but R_, N_ and A_ keep the values of the last
    // valid one.
    words_.push_back(std::move(w));
    ++wordCount_;
}

std::string referenceRangeWarning(int R) {
    if (R >= kChipRMin && R <= kChipRMax) return {};
    return outside("R", R, kChipRMin, kChipRMax);
}

std::string dividerRangeWarning(int N, int A) {
    std::string out;
    if (N < kChipNMin || N > kChipNMax) appendNote(out, outside("N", N, kChipNMin, kChipNMax));
    if (A < kChipAMin || A > kChipAMax) appendNote(out, outside("A", A, kChipAMin, kChipAMax));
    if (A > N) appendNote(out, "A = " + std::to_string(A) + " is above N = " + std::to_string(N));
    return out;
}

std::string rangeWarning(int16_t R, int16_t N, int16_t A) {
    // Inside the ranges the chip takes the numbers as they are; this is the
    // case of every hop, so it must not cost a load.
    if (R >= kChipRMin && R <= kChipRMax && N >= kChipNMin && N <= kChipNMax && A >= kChipAMin && A <= kChipAMax &&
        A <= N)
        return {};
    // Send both words exactly as an update does and read back what latches.
    LineState lines;
    MemoryPort port;
    // Both loads share lines and port, so the second word starts from the levels the first one
    // left, and the bytes form one stream.
    loadWord(referenceWord(R), lines, port, 0);
    loadWord(dividerWord(N, A), lines, port, 0);
    ChipModel chip;
    for (uint8_t b : port.bytes) chip.writeByte(b);
    // -1 stands for a counter that was never latched; latched ones cannot be negative.
    const int gotR = chip.R().value_or(-1);
    const int gotN = chip.N().value_or(-1);
    const int gotA = chip.A().value_or(-1);

    std::string out;
    auto check = [&out](const char* name, int value, int got, int lo, int hi) {
        if (value >= lo && value <= hi && value == got) return;
        std::string note = outside(name, value, lo, hi);
        if (got != value) note += std::string(": the chip receives ") + name + " = " + std::to_string(got);
        appendNote(out, note);
    };
    check("R", R, gotR, kChipRMin, kChipRMax);
    check("N", N, gotN, kChipNMin, kChipNMax);
    check("A", A, gotA, kChipAMin, kChipAMax);
    // The received values are compared, as they are what the chip would count with. The wording
    // names them as received unless both arrived unchanged: A = 20 and N = 16 intact give "A = 20
    // is above N = 16".
    if (gotA > gotN) {
        const bool asGiven = gotA == A && gotN == N;
        appendNote(out, (asGiven ? "A = " : "the chip receives A = ") + std::to_string(gotA) +
                            (asGiven ? " is above N = " : " above N = ") + std::to_string(gotN));
    }
    return out;
}

}  // namespace rl
