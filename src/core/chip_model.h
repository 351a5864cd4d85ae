// The synthesizer chip as it sees the port: Data shifted in on each rising
// edge of Clock, the bits latched on each rising edge of Enable, and the
// timing rules a load has to keep. Pure: it only reads the line levels of
// successive writes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/line.h"

namespace rl {

enum class WordKind {
    Reference,  // 16 bits, control bit 1: lead bit, R in 14 bits
    Divider,    // 19 bits, control bit 0: N in 11 bits, A in 7 bits
    Invalid,    // any other length, or the wrong control bit
    Other,      // a word of another chip's length (see ChipModel::takeWordsOf)
};

// Of the bits shifted in since the last Enable pulse, at most this many are
// kept as text (a valid word has 19); the rest are only counted, so that a
// stream of Clock pulses without an Enable pulse needs no more memory.
inline constexpr size_t kKeptBits = 64;

// A word taken by an Enable pulse.
struct LatchedWord {
    size_t write = 0;  // 1-based number of the write that raised Enable
    std::string bits;  // as shifted in, first bit first, '0' and '1' (the first kKeptBits)
    size_t bitCount = 0;  // all bits shifted in for it
    WordKind kind = WordKind::Invalid;
    int leadBit = 0;   // reference word: the bit before R
    int R = 0;         // reference word
    int N = 0;         // divider word
    int A = 0;         // divider word
};

// A timing or format rule the stream broke.
struct Breach {
    size_t write = 0;  // 1-based number of the write where it shows
    std::string text;
};

// What a ChipModel keeps of what it has seen: everything, or (for streams
// of any length, in constant memory) only the word and the breaches of the
// latest write.
enum class History { Keep, LatestOnly };

class ChipModel {
public:
    // Starts with all lines low, or with the given levels.
    ChipModel() = default;
    explicit ChipModel(LineLevels initial, History history = History::Keep) : lines_(initial), history_(history) {}

    // One write to the port. Returns true when it latched a word (then
    // words().back() is that word).
    bool write(LineLevels next);
    bool writeByte(uint8_t byte) { return write(linesOfByte(byte)); }
    // The chip is one of another family, whose words have bits bits each:
    // those are latched as WordKind::Other (the caller reads their fields),
    // and a word of any other length is a breach.
    void takeWordsOf(int bits) { otherBits_ = bits; }

    size_t writes() const { return writes_; }
    // Every word and breach so far; with History::LatestOnly those of the
    // latest write only.
    const std::vector<LatchedWord>& words() const { return words_; }
    const std::vector<Breach>& breaches() const { return breaches_; }
    // How many words were latched and breaches found, in either history.
    size_t wordCount() const { return wordCount_; }
    size_t breachCount() const { return breachCount_; }
    // Bits shifted in since the last Enable pulse, not latched (yet): the
    // first kKeptBits of them, and how many there are.
    const std::string& pendingBits() const { return shift_; }
    size_t pendingBitCount() const { return shiftCount_; }

    // The counters as last latched by a valid word, if any.
    std::optional<int> R() const { return R_; }
    std::optional<int> N() const { return N_; }
    std::optional<int> A() const { return A_; }

private:
    void latch();
    void addBreach(std::string text);

    LineLevels lines_;
    History history_ = History::Keep;
    size_t writes_ = 0;
    std::string shift_;
    size_t shiftCount_ = 0;
    std::vector<LatchedWord> words_;
    std::vector<Breach> breaches_;
    size_t wordCount_ = 0, breachCount_ = 0;
    std::optional<int> R_, N_, A_;
    int otherBits_ = 0;
};

}  // namespace rl
