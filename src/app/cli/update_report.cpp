/*
 * Turns the outcome of an update into record fields and warning messages. The sent words are
 * replayed into memory and decoded again, so the listing comes from the bytes a port would get,
 * while the lock field comes from a reading the caller already holds.
 */
#include "app/cli/update_report.h"

#include <cstdio>
#include <memory>

#include "app/chip_choice.h"
#include "core/chip_model.h"
#include "core/chips/exact_hz.h"
#include "core/lock_detect.h"
#include "core/memory_port.h"
#include "core/record.h"
#include "platform/messages.h"

namespace rl {

namespace {

// The bits as "0x" and hexadecimal digits, as many as the bits need.
std::string hexOfBits(const std::string& bits) {
    std::string hex = "0x";
    // The outer % 4 keeps whole groups unpadded: 19 bits get one leading zero and make 5 digits,
    // 16 bits get none and make 4.
    const size_t lead = (4 - bits.size() % 4) % 4;
    const std::string padded = std::string(lead, '0') + bits;
    for (size_t i = 0; i < padded.size(); i += 4) {
        hex += "0123456789ABCDEF"[std::stoi(padded.substr(i, 4), nullptr, 2)];
    }
    return hex;
}

}  // namespace

void addSent(Record& r, const ChipChoice& chip, const std::vector<SerialWord>& words) {
    const std::unique_ptr<ChipDecoder> decoder = makeChipDecoder(chip, {});
    ChipModel model;
    decoder->prepare(model);
    std::vector<Record> sent;
    // Line levels and the model carry over from word to word, as on a real port; only the
    // MemoryPort is new each time, so its bytes belong to one word.
    LineState lines;
    for (const SerialWord& word : words) {
        if (word.isI2c()) {  // a register write: its first register and its bytes
            Record item;
            item.integer("register", word.i2cRegister).text("bytes", hexBytesText(word.i2cBytes));
            sent.push_back(std::move(item));
            continue;
        }
        MemoryPort port;
        loadWord(word, lines, port, 0);
        port.endUpdate();
        Record item;
        for (const uint8_t byte : port.bytes) {
            // Bytes that complete no word are skipped; words().back() is read only after writeByte
            // reports one.
            if (!model.writeByte(byte)) continue;
            const LatchedWord& w = model.words().back();
            const DecodedWord d = decoder->word(model, w);
            item.text("latch", d.record.textOf("latch").value_or(d.record.textOf("kind").value_or("")));
            item.text("word", hexOfBits(w.bits));
        }
        if (word.pauseBefore.count() > 0) item.integer("pause_before_ms", word.pauseBefore.count());
        sent.push_back(std::move(item));
    }
    r.objects("sent", std::move(sent));
}

void addLock(Record& r, const LockReading* lock, const std::string& said) {
    if (lock == nullptr) return;
    if (lock->result == LockResult::Pending) {
        // A pending result wins over said, which is then ignored.
        r.null("lock", "unknown");
    } else {
        r.text("lock", said.empty() ? std::string(lockResultText(lock->result)) : said);
    }
}

void warnAll(const std::vector<std::string>& warnings) {
    for (const std::string& w : warnings) printMessage("warning: " + w);
}

}  // namespace rl
