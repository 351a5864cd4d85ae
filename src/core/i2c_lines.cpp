/*
 * Turns register writes into successive levels of SCL and SDA, and recorded levels back into
 * transactions and register writes. The writer keeps the current levels and appends a copy after
 * each step, so its calls must come in bus order: start, bytes, stop. The reader compares each
 * write with the levels before it: SCL pulses give bits, bits gather into bytes, and a START, a
 * STOP or the end of the recording closes the running transaction. The register functions then
 * word what went wrong in it.
 */
#include "core/i2c_lines.h"

namespace rl {

LineLevels i2cIdle() {
    LineLevels l;
    l[kSclLine] = true;
    l[kSdaLine] = true;
    return l;
}

// ---- Writing ------------------------------------------------------------------

void I2cLineWriter::put() { out_.push_back(now_); }

void I2cLineWriter::start() {
    if (running_) {
        // After an acknowledge slot SCL is low: release SDA, raise SCL.
        now_[kSdaLine] = true;
        // SDA goes up in a step of its own while SCL is still low; raised after SCL, it would read
        // as a STOP.
        put();
        now_[kSclLine] = true;
        put();
    }
    now_[kSdaLine] = false;  // falls while SCL is high
    put();
    now_[kSclLine] = false;
    put();
    running_ = true;
}

void I2cLineWriter::byte(uint8_t value, bool acked) {
    // Each clock expects SCL low and leaves it low, so the next step may change SDA without making
    // a START or STOP.
    const auto clock = [&](bool sda) {
        now_[kSdaLine] = sda;
        put();
        now_[kSclLine] = true;
        put();
        now_[kSclLine] = false;
        put();
    };
    for (int i = 7; i >= 0; --i) clock(((value >> i) & 1) != 0);
    clock(!acked);
}

void I2cLineWriter::stop() {
    if (!running_) return;
    now_[kSdaLine] = false;
    put();
    now_[kSclLine] = true;
    put();
    now_[kSdaLine] = true;  // rises while SCL is high
    put();
    running_ = false;
}

std::vector<LineLevels> i2cWriteLevels(uint8_t address, uint8_t reg, const std::vector<uint8_t>& bytes,
                                       I2cAnswer answer) {
    std::vector<LineLevels> out;
    // Room for the whole result: 4 covers the START, 27 is nine clocks of three steps, the two
    // added bytes are the address and the register, and 3 is the STOP. One data byte reserves 88
    // and uses 86.
    out.reserve(4 + 27 * (bytes.size() + 2) + 3);
    const bool acked = answer == I2cAnswer::Acknowledge;
    I2cLineWriter w(out);
    w.start();
    // The 7-bit address sits above the direction bit: 0x60 goes out as 0xC0.
    w.byte(static_cast<uint8_t>((address & 0x7F) << 1), acked);  // the write bit is 0
    w.byte(reg, acked);
    for (const uint8_t b : bytes) w.byte(b, acked);
    w.stop();
    return out;
}

// ---- Reading ------------------------------------------------------------------

I2cLineReader::I2cLineReader(const LineLevels& initial) : scl_(initial[kSclLine]), sda_(initial[kSdaLine]) {}

void I2cLineReader::endRunning(I2cTransaction::End end) {
    current_.end = end;
    // The counters are copied before the move and the resets below; ended_ then keeps its value
    // until the next transaction ends.
    current_.looseBits = bits_;
    current_.endWrite = writes_;
    ended_ = std::move(current_);
    current_ = {};
    running_ = false;
    bits_ = 0;
    value_ = 0;
    haveAddress_ = false;
}

void I2cLineReader::bit(bool high) {
    if (bits_ < 8) {
        value_ = static_cast<uint8_t>((value_ << 1) | (high ? 1 : 0));
        ++bits_;
        return;
    }
    const bool acked = !high;  // the ninth clock: the receiver pulls SDA low
    if (!haveAddress_) {
        current_.addressed = true;
        current_.address = static_cast<uint8_t>(value_ >> 1);
        current_.read = (value_ & 1) != 0;
        current_.addressAcked = acked;
        haveAddress_ = true;
    } else {
        current_.bytes.push_back({value_, acked});
    }
    bits_ = 0;
    value_ = 0;
}

void I2cLineReader::rise() {
    if (!running_) return;
    sample_ = sda_;
    sampled_ = true;
}

void I2cLineReader::fall() {
    // A bit counts only at the fall, so that a START or STOP during the pulse can still withdraw
    // it. There is no sample either when SCL rose with no transaction running.
    if (!sampled_) return;
    sampled_ = false;
    bit(sample_);
}

bool I2cLineReader::write(const LineLevels& levels) {
    ++writes_;
    const bool scl = levels[kSclLine];
    const bool sda = levels[kSdaLine];
    if (scl != scl_ && sda != sda_) {
        // Both at once: SDA changes while SCL is low.
        if (scl) {
            // SDA is stored first because rise() samples sda_.
            sda_ = sda;
            scl_ = true;
            rise();
        } else {
            scl_ = false;
            fall();
            sda_ = sda;
        }
        return false;
    }
    if (scl != scl_) {
        scl_ = scl;
        if (scl_) {
            rise();
        } else {
            fall();
        }
        return false;
    }
    if (sda == sda_) return false;
    sda_ = sda;
    if (!scl_) return false;  // data set up for the next clock
    // A START or STOP: the clock pulse it came in carried no bit.
    sampled_ = false;
    bool ended = false;
    if (running_) {
        endRunning(sda_ ? I2cTransaction::End::Stop : I2cTransaction::End::RepeatedStart);
        ended = true;
    }
    if (!sda_) {  // START
        running_ = true;
        current_ = {};
        current_.startWrite = writes_;
    }
    return ended;
}

bool I2cLineReader::finish() {
    if (!running_) return false;
    fall();  // a bit whose clock is still high was read at its rising edge
    // When fall() completes the ninth bit, bits_ is back at 0 and the end is NoStop; after any
    // other bit it is Cut. A START with no bits after it also ends as NoStop.
    endRunning(bits_ == 0 ? I2cTransaction::End::NoStop : I2cTransaction::End::Cut);
    return true;
}

std::vector<I2cTransaction> i2cTransactions(const LineLevels& initial, const std::vector<LineLevels>& writes) {
    std::vector<I2cTransaction> out;
    I2cLineReader reader(initial);
    for (const LineLevels& l : writes) {
        // The transaction is copied out at once, since the next one to end overwrites it.
        if (reader.write(l)) out.push_back(reader.transaction());
    }
    if (reader.finish()) out.push_back(reader.transaction());
    return out;
}

// ---- Register writes ------------------------------------------------------------

namespace {

std::string hex2(unsigned v) {
    static const char digits[] = "0123456789abcdef";
    return std::string("0x") + digits[(v >> 4) & 0xF] + digits[v & 0xF];
}

std::string registerName(const I2cTransaction& t, size_t byteIndex) {
    if (byteIndex == 0) return "the register number";
    // The register number wraps at 256: with first register 255, byteIndex 2 names register 0. An
    // index equal to bytes.size() is allowed and names the byte that did not come whole.
    const unsigned reg = (t.bytes[0].value + byteIndex - 1) & 0xFF;
    return "the byte to register " + std::to_string(reg);
}

}  // namespace

std::optional<I2cRegisterWrite> registerWriteOf(const I2cTransaction& t) {
    if (!t.addressed || t.read || t.bytes.size() < 2) return std::nullopt;
    I2cRegisterWrite w;
    w.address = t.address;
    w.reg = t.bytes[0].value;
    for (size_t i = 1; i < t.bytes.size(); ++i) w.bytes.push_back(t.bytes[i].value);
    w.write = t.endWrite;

    std::vector<std::string> problems;
    if (!t.addressAcked) problems.push_back("no device acknowledged the address " + hex2(t.address));
    for (size_t i = 0; i < t.bytes.size(); ++i) {
        if (!t.bytes[i].acked) {
            problems.push_back(registerName(t, i) + " was not acknowledged");
            // Only the first unacknowledged byte is named, so a silent bus does not list them all.
            break;
        }
    }
    const std::string loose = std::to_string(t.looseBits) + (t.looseBits == 1 ? " bit" : " bits");
    switch (t.end) {
        case I2cTransaction::End::Stop:
            if (t.looseBits > 0) problems.push_back("a STOP came " + loose + " into " + registerName(t, t.bytes.size()));
            break;
        case I2cTransaction::End::RepeatedStart:
            if (t.looseBits > 0) {
                problems.push_back("a START came " + loose + " into " + registerName(t, t.bytes.size()));
            }
            break;
        case I2cTransaction::End::NoStop: problems.push_back("the recording ends before its STOP"); break;
        case I2cTransaction::End::Cut:
            problems.push_back("the recording ends " + loose + " into " + registerName(t, t.bytes.size()));
            break;
    }
    for (size_t i = 0; i < problems.size(); ++i) w.problem += (i > 0 ? "; " : "") + problems[i];
    return w;
}

std::vector<I2cRegisterWrite> i2cRegisterWrites(const LineLevels& initial, const std::vector<LineLevels>& writes) {
    std::vector<I2cRegisterWrite> out;
    for (const I2cTransaction& t : i2cTransactions(initial, writes)) {
        if (auto w = registerWriteOf(t)) out.push_back(std::move(*w));
    }
    return out;
}

}  // namespace rl
