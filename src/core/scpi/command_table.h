// The SCPI commands Ravelock answers, as data: each one's header in SCPI's
// own notation, whether it is a command, a query or both, the parameter
// each form takes, and the id the dispatcher switches on. This table is the
// one place the commands are named; the parser reads headers against it.
//
// The notation, as SCPI-99 writes it:
// - a node is a mnemonic whose upper-case letters are its short form:
//   "FREQuency" is sent as FREQ or FREQUENCY, in any case, and nothing in
//   between (FREQU is no header);
// - nodes are joined by ':', a node in brackets may be left out
//   ("[SOURce:]FREQuency[:CW|:FIXed]" is FREQ, SOUR:FREQ, FREQ:CW,
//   SOUR:FREQ:FIX, ...), '|' separates spellings of one node;
// - a common command of IEEE 488.2 is '*' and its mnemonic ("*IDN").
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace rl::scpi {

enum class CommandId {
    // IEEE 488.2 common commands.
    Cls,
    Ese,
    Esr,
    Idn,
    Opc,
    Rst,
    Sre,
    Stb,
    Trg,
    Tst,
    Wai,
    // The frequency.
    Frequency,       // [SOURce:]FREQuency[:CW|:FIXed]
    FrequencyStep,   // [SOURce:]FREQuency:STEP[:INCRement]
    FrequencyMode,   // [SOURce:]FREQuency:MODE
    FrequencyStart,  // [SOURce:]FREQuency:STARt
    FrequencyStop,   // [SOURce:]FREQuency:STOP
    FrequencyCenter, // [SOURce:]FREQuency:CENTer
    FrequencySpan,   // [SOURce:]FREQuency:SPAN
    // Sweeps and lists.
    SweepPoints,
    SweepDwell,
    SweepSpacing,
    SweepDirection,
    ListFrequency,
    ListDwell,
    ListPoints,
    Initiate,
    InitiateContinuous,
    Abort,
    TriggerSource,
    // The output switch and the level.
    OutputState,
    Power,
    // Status.
    OperationEvent,
    OperationCondition,
    OperationEnable,
    QuestionableEvent,
    QuestionableCondition,
    QuestionableEnable,
    StatusPreset,
    SystemError,
    SystemErrorCount,
    SystemVersion,
};

// The character data words a parameter may take, as bits: each is sent in
// its long or short form ("MINimum": MIN or MINIMUM), in any case.
enum Word : std::uint32_t {
    kNoWords = 0,
    kMinimum = 1u << 0,      // MINimum
    kMaximum = 1u << 1,      // MAXimum
    kDefault = 1u << 2,      // DEFault
    kUp = 1u << 3,           // UP
    kDown = 1u << 4,         // DOWN
    kOn = 1u << 5,           // ON (a boolean's)
    kOff = 1u << 6,          // OFF (a boolean's)
    kLinear = 1u << 7,       // LINear
    kLogarithmic = 1u << 8,  // LOGarithmic
    kCw = 1u << 9,           // CW
    kFixed = 1u << 10,       // FIXed
    kSweep = 1u << 11,       // SWEep
    kList = 1u << 12,        // LIST
    kImmediate = 1u << 13,   // IMMediate
    kBus = 1u << 14,         // BUS
};
inline constexpr int kWordCount = 15;
// The long form of one word bit ("MINimum"); empty for anything else.
std::string_view wordName(std::uint32_t word);

// The unit a number is in, and so the suffixes it may carry (none for
// Unit::None).
enum class Unit { None, Hertz, Second, DecibelMilliwatt };

// The one parameter a command or query form takes (no form here takes
// more than one; a list is one parameter repeated).
struct ParamRule {
    enum class Kind {
        None,     // takes no parameter
        Number,   // decimal numeric data in `unit`, or one of `words`
        Boolean,  // ON, OFF or a number (0 is OFF, any other whole number ON)
        Choice,   // one of `words`
    };
    Kind kind = Kind::None;
    Unit unit = Unit::None;
    std::uint32_t words = kNoWords;
    bool optional = false;       // may be left out
    std::uint16_t maxCount = 1;  // more than 1: a list of 1 to maxCount values, comma separated
};

struct CommandEntry {
    std::string_view header;  // in the notation above
    CommandId id;
    bool command;  // may be sent as a command
    bool query;    // may be sent as a query ('?' after the header)
    ParamRule commandParam;
    ParamRule queryParam;
};

// The most points a list takes.
inline constexpr std::uint16_t kMaxListPoints = 4096;

// A header's notation read into its nodes.
struct HeaderNode {
    std::string_view spellings[2];  // the node's long forms ("CW", "FIXed")
    int spellingCount = 0;
    bool optional = false;
};
inline constexpr int kMaxHeaderNodes = 6;
struct HeaderPattern {
    bool common = false;  // "*IDN": one node, its mnemonic after the '*'
    HeaderNode nodes[kMaxHeaderNodes];
    int count = 0;  // 0: the notation did not read
};
HeaderPattern readHeaderNotation(std::string_view notation);
// The nodes of an entry of commandTable(), read once.
const HeaderPattern& headerPattern(const CommandEntry& entry);
// Whether a mnemonic as sent is the long form's short or long form, in any
// case: "freq" and "FREQUENCY" are "FREQuency", "FREQU" is not.
bool mnemonicMatches(std::string_view longForm, std::string_view sent);
// The short form: the long form's leading upper-case letters ("FREQ").
std::string shortForm(std::string_view longForm);

// Every command, in the order the reference documents them.
std::span<const CommandEntry> commandTable();
// The entry of an id (every id has exactly one).
const CommandEntry& commandEntry(CommandId id);

}  // namespace rl::scpi
