/*
 * Holds the SCPI command table and reads its header notation into nodes that sent mnemonics can be
 * compared with. readHeaderNotation cuts a header at colons and brackets and passes each piece to
 * readSpellings, which cuts it at the bars. headerPattern does this for the whole table on first
 * use and afterwards looks patterns up by the entry's position. The patterns are views into the
 * table's string literals, so nothing is copied and both last as long as the program.
 */
#include "core/scpi/command_table.h"

#include <array>
#include <vector>

namespace rl::scpi {

namespace {

using Kind = ParamRule::Kind;

constexpr ParamRule kNone{};
// A number in unit, or one of words.
constexpr ParamRule number(Unit unit, std::uint32_t words = kNoWords) { return {Kind::Number, unit, words, false, 1}; }
// A list of 1 to kMaxListPoints numbers in unit.
constexpr ParamRule list(Unit unit) { return {Kind::Number, unit, kNoWords, false, kMaxListPoints}; }
// The unit is None because a choice takes words only; a number is not among its values.
constexpr ParamRule choice(std::uint32_t words) { return {Kind::Choice, Unit::None, words, false, 1}; }
constexpr ParamRule kBoolean{Kind::Boolean, Unit::None, kOn | kOff, false, 1};
// What a setting's query may ask instead of the setting: its least or its
// greatest value.
constexpr ParamRule kLimitQuery{Kind::Choice, Unit::None, kMinimum | kMaximum, true, 1};

// Used in the command rules of settings, while kLimitQuery offers the same two words to their
// queries. That query parameter is optional, so a plain query without a word stays valid.
constexpr std::uint32_t kLimits = kMinimum | kMaximum;

// command and query flags
constexpr bool C = true, Q = true, no = false;

// Fields run header, id, command flag, query flag, command parameter, query parameter. A form
// whose flag is no has kNone as its rule. The order is free as far as lookups go, since ids are
// searched for and patterns are built in this same order.
constexpr std::array kTable{
    // IEEE 488.2 common commands.
    CommandEntry{"*CLS", CommandId::Cls, C, no, kNone, kNone},
    CommandEntry{"*ESE", CommandId::Ese, C, Q, number(Unit::None), kNone},
    CommandEntry{"*ESR", CommandId::Esr, no, Q, kNone, kNone},
    CommandEntry{"*IDN", CommandId::Idn, no, Q, kNone, kNone},
    CommandEntry{"*OPC", CommandId::Opc, C, Q, kNone, kNone},
    CommandEntry{"*RST", CommandId::Rst, C, no, kNone, kNone},
    CommandEntry{"*SRE", CommandId::Sre, C, Q, number(Unit::None), kNone},
    CommandEntry{"*STB", CommandId::Stb, no, Q, kNone, kNone},
    CommandEntry{"*TRG", CommandId::Trg, C, no, kNone, kNone},
    CommandEntry{"*TST", CommandId::Tst, no, Q, kNone, kNone},
    CommandEntry{"*WAI", CommandId::Wai, C, no, kNone, kNone},
    // The frequency.
    CommandEntry{"[SOURce:]FREQuency[:CW|:FIXed]", CommandId::Frequency, C, Q,
                 number(Unit::Hertz, kLimits | kUp | kDown), kLimitQuery},
    CommandEntry{"[SOURce:]FREQuency:STEP[:INCRement]", CommandId::FrequencyStep, C, Q,
                 number(Unit::Hertz, kLimits | kDefault), kLimitQuery},
    CommandEntry{"[SOURce:]FREQuency:MODE", CommandId::FrequencyMode, C, Q, choice(kCw | kFixed | kSweep | kList),
                 kNone},
    CommandEntry{"[SOURce:]FREQuency:STARt", CommandId::FrequencyStart, C, Q, number(Unit::Hertz, kLimits),
                 kLimitQuery},
    CommandEntry{"[SOURce:]FREQuency:STOP", CommandId::FrequencyStop, C, Q, number(Unit::Hertz, kLimits),
                 kLimitQuery},
    CommandEntry{"[SOURce:]FREQuency:CENTer", CommandId::FrequencyCenter, C, Q, number(Unit::Hertz, kLimits),
                 kLimitQuery},
    CommandEntry{"[SOURce:]FREQuency:SPAN", CommandId::FrequencySpan, C, Q, number(Unit::Hertz, kLimits),
                 kLimitQuery},
    // Sweeps and lists.
    CommandEntry{"[SOURce:]SWEep:POINts", CommandId::SweepPoints, C, Q, number(Unit::None, kLimits | kDefault),
                 kLimitQuery},
    CommandEntry{"[SOURce:]SWEep:DWELl", CommandId::SweepDwell, C, Q, number(Unit::Second, kLimits | kDefault),
                 kLimitQuery},
    CommandEntry{"[SOURce:]SWEep:SPACing", CommandId::SweepSpacing, C, Q, choice(kLinear | kLogarithmic), kNone},
    CommandEntry{"[SOURce:]SWEep:DIRection", CommandId::SweepDirection, C, Q, choice(kUp | kDown), kNone},
    CommandEntry{"[SOURce:]LIST:FREQuency", CommandId::ListFrequency, C, Q, list(Unit::Hertz), kNone},
    CommandEntry{"[SOURce:]LIST:DWELl", CommandId::ListDwell, C, Q, list(Unit::Second), kNone},
    CommandEntry{"[SOURce:]LIST:POINts", CommandId::ListPoints, no, Q, kNone, kNone},
    CommandEntry{"INITiate[:IMMediate]", CommandId::Initiate, C, no, kNone, kNone},
    CommandEntry{"INITiate:CONTinuous", CommandId::InitiateContinuous, C, Q, kBoolean, kNone},
    CommandEntry{"ABORt", CommandId::Abort, C, no, kNone, kNone},
    CommandEntry{"TRIGger[:SEQuence]:SOURce", CommandId::TriggerSource, C, Q, choice(kImmediate | kBus), kNone},
    // The output switch and the level.
    CommandEntry{"OUTPut[:STATe]", CommandId::OutputState, C, Q, kBoolean, kNone},
    CommandEntry{"[SOURce:]POWer[:LEVel][:IMMediate][:AMPLitude]", CommandId::Power, C, Q,
                 number(Unit::DecibelMilliwatt, kLimits), kLimitQuery},
    // Status.
    CommandEntry{"STATus:OPERation[:EVENt]", CommandId::OperationEvent, no, Q, kNone, kNone},
    CommandEntry{"STATus:OPERation:CONDition", CommandId::OperationCondition, no, Q, kNone, kNone},
    CommandEntry{"STATus:OPERation:ENABle", CommandId::OperationEnable, C, Q, number(Unit::None), kNone},
    CommandEntry{"STATus:QUEStionable[:EVENt]", CommandId::QuestionableEvent, no, Q, kNone, kNone},
    CommandEntry{"STATus:QUEStionable:CONDition", CommandId::QuestionableCondition, no, Q, kNone, kNone},
    CommandEntry{"STATus:QUEStionable:ENABle", CommandId::QuestionableEnable, C, Q, number(Unit::None), kNone},
    CommandEntry{"STATus:PRESet", CommandId::StatusPreset, C, no, kNone, kNone},
    CommandEntry{"SYSTem:ERRor[:NEXT]", CommandId::SystemError, no, Q, kNone, kNone},
    CommandEntry{"SYSTem:ERRor:COUNt", CommandId::SystemErrorCount, no, Q, kNone, kNone},
    CommandEntry{"SYSTem:VERSion", CommandId::SystemVersion, no, Q, kNone, kNone},
};

// Index i must name the bit 1u << i of Word: "CW" stands at index 9 because kCw is 1u << 9. A new
// word has to be added at the same place in both, and kWordCount raised; a name left out would be
// an empty view, not a compile error.
constexpr std::array<std::string_view, kWordCount> kWordNames{
    "MINimum", "MAXimum", "DEFault", "UP",   "DOWN",      "ON",       "OFF", "LINear",
    "LOGarithmic", "CW",  "FIXed",   "SWEep", "LIST",     "IMMediate", "BUS",
};

// Changes ASCII letters only and does not depend on the locale; other characters are compared as
// they are.
char upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

bool sameLetters(std::string_view a, std::string_view b) {
    // Besides rejecting prefixes, the length check keeps b[i] in range in the loop.
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (upper(a[i]) != upper(b[i])) return false;
    }
    return true;
}

// Adds the spellings of "CW|:FIXed" (colons dropped) to node; false when
// there are more than two or one is empty.
bool readSpellings(std::string_view text, HeaderNode& node) {
    // For "CW|:FIXed" the first pass takes "CW" and drops the text through the bar; the second
    // takes ":FIXed", strips the colon and finds no further bar, which ends the loop.
    while (true) {
        const std::size_t bar = text.find('|');
        // When there is no bar, bar is npos and substr takes all the remaining text.
        std::string_view one = text.substr(0, bar);
        while (!one.empty() && one.front() == ':') one.remove_prefix(1);
        while (!one.empty() && one.back() == ':') one.remove_suffix(1);
        // The count is tested before the store because spellings has just two slots. A trailing
        // bar as in "CW|" leaves an empty last piece and fails here as well.
        if (one.empty() || node.spellingCount == 2) return false;
        node.spellings[node.spellingCount++] = one;
        if (bar == std::string_view::npos) return true;
        text.remove_prefix(bar + 1);
    }
}

}  // namespace

std::string_view wordName(std::uint32_t word) {
    for (int i = 0; i < kWordCount; ++i) {
        // Compares for equality, so zero or a combination such as kMinimum | kMaximum matches no
        // name and yields the empty view.
        if (word == (1u << i)) return kWordNames[static_cast<std::size_t>(i)];
    }
    return {};
}

// "[SOURce:]FREQuency[:CW|:FIXed]" becomes three nodes: SOURce, optional; FREQuency, required; and
// an optional one with the spellings CW and FIXed. The spellings are views into notation, so its
// text must outlive the pattern.
HeaderPattern readHeaderNotation(std::string_view notation) {
    HeaderPattern p;
    // Returns a fresh pattern instead of p, so nodes read before the failure are dropped and count
    // is 0.
    const auto fail = [] { return HeaderPattern{}; };
    if (!notation.empty() && notation.front() == '*') {
        p.common = true;
        // Everything after the star is a single node; a lone "*" has an empty spelling and fails.
        if (!readSpellings(notation.substr(1), p.nodes[0])) return fail();
        p.count = 1;
        return p;
    }
    std::size_t i = 0;
    while (i < notation.size()) {
        // Colons only separate nodes, so they are skipped here and make no node of their own.
        if (notation[i] == ':') {
            ++i;
            continue;
        }
        // Must come before nodes[p.count] is bound, which would lie past the array once six nodes
        // are in. A header of exactly six nodes still reads, because the check runs only when
        // another one begins.
        if (p.count == kMaxHeaderNodes) return fail();
        HeaderNode& node = p.nodes[p.count];
        std::size_t end = 0;
        if (notation[i] == '[') {
            node.optional = true;
            end = notation.find(']', i);
            if (end == std::string_view::npos) return fail();
            // Passes the text between the brackets: for "[:STATe]" that is ":STATe", whose colon
            // readSpellings strips. The increment after it steps over the closing bracket.
            if (!readSpellings(notation.substr(i + 1, end - i - 1), node)) return fail();
            ++end;
        } else {
            // A bracket ends a node just as a colon does, since an optional node follows without
            // one in between, as in "FREQuency[:CW|:FIXed]".
            end = notation.find_first_of(":[", i);
            if (end == std::string_view::npos) end = notation.size();
            if (!readSpellings(notation.substr(i, end - i), node)) return fail();
        }
        ++p.count;
        // end is past i in both branches, so the loop moves forward with every node.
        i = end;
    }
    // Reached with no nodes when the notation is empty or holds nothing but colons.
    if (p.count == 0) return fail();
    return p;
}

const HeaderPattern& headerPattern(const CommandEntry& entry) {
    // Built once, in table order, by the first call; initialization of a local static is
    // thread-safe in C++.
    static const std::vector<HeaderPattern> patterns = [] {
        std::vector<HeaderPattern> v;
        for (const CommandEntry& s : kTable) v.push_back(readHeaderNotation(s.header));
        return v;
    }();
    // The index is the distance from the start of kTable, so entry must be a reference to an
    // element of the table, as commandTable and commandEntry give out. A copy of an entry would
    // produce a meaningless index.
    return patterns[static_cast<std::size_t>(&entry - kTable.data())];
}

std::string shortForm(std::string_view longForm) {
    // Counts up to the first lower-case letter: 4 for "FREQuency". A form with no lower-case
    // letters, such as "CW" or "LIST", is its own short form.
    std::size_t n = 0;
    while (n < longForm.size() && !(longForm[n] >= 'a' && longForm[n] <= 'z')) ++n;
    return std::string(longForm.substr(0, n));
}

bool mnemonicMatches(std::string_view longForm, std::string_view sent) {
    // The arguments are not interchangeable: the capitals of longForm mark where its short form
    // ends, while the case of sent is ignored.
    return sameLetters(longForm, sent) || sameLetters(shortForm(longForm), sent);
}

std::span<const CommandEntry> commandTable() { return kTable; }

const CommandEntry& commandEntry(CommandId id) {
    // A search by id rather than an index, so the table need not follow the order of CommandId.
    for (const CommandEntry& s : kTable) {
        if (s.id == id) return s;
    }
    return kTable.front();  // not reached: every id has an entry (a test holds the table to it)
}

}  // namespace rl::scpi
