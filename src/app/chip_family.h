// A chip family is one entry: its chips, the parse of their keys into the
// family's configuration, its driver and decoder, the wiring it wants, the
// bus it needs and the rows of the main screen it draws on. Each family's
// file of app/chips/ ends in its entry; chipFamilies() (app/chip_family.cpp)
// is the one list of them, the default chip's family first. Nothing outside
// a family's own files and that list names a family.
#pragma once

#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "app/chip_driver.h"
#include "core/chip_model.h"
#include "core/chip_profile.h"
#include "core/chips/chip_table.h"
#include "core/record.h"

namespace rl {

struct I2cRegisterWrite;  // core/i2c_lines.h

// One chip of a family with its keys parsed: what the family's hooks work
// on. Each family derives its own.
struct ChipConfig {
    virtual ~ChipConfig() = default;
};

// How a family's words reach the chip.
enum class ChipBus {
    // Data shifted in on Clock, each word latched by a pulse of Enable, the
    // Trigg line high with the word that sets the frequency: the four lines
    // of every lines backend, or SPI with the chip select as the latch.
    LatchedThreeWire,
    // Register writes over I2C (SerialWord::i2cBytes).
    I2c,
};

// fo and fi as decode is given them (fo=MHZ, fi=MHZ).
struct DecodeReference {
    std::optional<double> fo;
    double fi = 0;
};

// What decode prints of one latched word: its record, its text (lines with
// their line ends), then its warnings, a record each.
struct DecodedWord {
    Record record;
    std::string text;
    std::vector<std::string> warnings;
};

// The chip as decode reads a recording: the words its model latches, each
// with its fields and what the loop then makes.
class ChipDecoder {
public:
    virtual ~ChipDecoder() = default;
    // Makes the model take the chip's words.
    virtual void prepare(ChipModel& model) const = 0;
    // The word just latched (model holds it and what it latched before).
    virtual DecodedWord word(const ChipModel& model, const LatchedWord& w) = 0;
    // A chip on I2C (ChipBus::I2c): decode reads the recording's SCL and SDA
    // instead, and each register write comes here.
    virtual DecodedWord registerWrite(const I2cRegisterWrite& w) {
        (void)w;
        return {};
    }
};

struct ChipFamily {
    const char* name;
    // The rows `ravelock chips` prints, one per chip, in its order.
    const std::vector<ChipListing>& (*chips)();
    // The chip's configuration from the keys given after its name, or
    // nullptr and why not (starting "--chip=NAME: " where the family says
    // so; chooseChip adds it otherwise).
    std::shared_ptr<const ChipConfig> (*configure)(const ChipListing& chip, std::span<const ChipKeyValue> keys,
                                                   std::string& error);
    std::unique_ptr<ChipDriver> (*makeDriver)(const ChipConfig& config, const ChipParts& parts);
    std::unique_ptr<ChipDecoder> (*makeDecoder)(const ChipConfig& config, const DecodeReference& reference);
    // The wiring paragraph of the chip's info page (F1); empty when the chip
    // has no page of its own (the default chip, whose four pages say it all).
    std::string (*wiring)(const ChipConfig& config);
    ChipBus bus;
    // The rows of the main screen the family's numbers are drawn on.
    std::span<const int> rows;
};

// Every family, the default chip's first: the one list a family is added to.
std::span<const ChipFamily* const> chipFamilies();

// Every chip of every family, in the order `ravelock chips` lists them; the
// first is the default chip.
const std::vector<ChipListing>& chipListings();
const ChipListing& defaultChip();
// The chip of that name (lower case), or nullptr; its family in family.
const ChipListing* findChip(std::string_view name, const ChipFamily** family = nullptr);
// Whether any chip takes a key of this name.
bool keyOfAnyChip(std::string_view key);
// Which of these keys (lower case, none given twice) the chip does not
// have, or "" when it has them all: a key no chip has, or a key of other
// chips only; the message names it.
std::string checkChipKeys(const ChipListing& chip, const std::vector<ChipKeyValue>& keys);

// For the decoders' texts: a number as the shortest text that reads back
// as it ("434", "145.5"), and a field's name as a JSON member's ("CP
// current 1" as "CP_current_1").
std::string shortestText(double v);
std::string jsonMemberName(std::string_view field);

}  // namespace rl
