/*
 * Checks the SCPI command table from three sides: its ids, the reading of its header notation into
 * nodes, and the matching of sent mnemonics. The last test joins these with the parser: it builds
 * header texts from each entry's nodes, adds a sample parameter where the form takes one, and
 * expects parseMessage() to return that same entry. Entries are compared by address, so the table,
 * the lookup by id and the parser must all hand out the one stored object.
 */
#include "core/scpi/command_table.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "core/scpi/parser.h"

namespace rl::scpi {
namespace {

TEST(ScpiCommandTable, EveryIdHasOneEntryAndEveryNotationReads) {
    std::set<CommandId> ids;
    for (const CommandEntry& entry : commandTable()) {
        EXPECT_TRUE(ids.insert(entry.id).second) << entry.header << " repeats an id";
        const HeaderPattern& p = headerPattern(entry);
        EXPECT_GT(p.count, 0) << entry.header;
        EXPECT_EQ(p.common, entry.header.front() == '*') << entry.header;
        EXPECT_TRUE(entry.command || entry.query) << entry.header;
        EXPECT_EQ(&commandEntry(entry.id), &entry);
    }
    // As no id repeats, this count shows that none is left out, provided the values run from 0
    // without gaps and SystemVersion is the highest. An id added after it, with its table entry,
    // makes the sizes differ until this line names the new last id.
    EXPECT_EQ(ids.size(), static_cast<std::size_t>(CommandId::SystemVersion) + 1);
}

TEST(ScpiCommandTable, NotationReadsIntoNodes) {
    const HeaderPattern f = readHeaderNotation("[SOURce:]FREQuency[:CW|:FIXed]");
    ASSERT_EQ(f.count, 3);
    EXPECT_FALSE(f.common);
    EXPECT_TRUE(f.nodes[0].optional);
    EXPECT_EQ(f.nodes[0].spellings[0], "SOURce");
    EXPECT_FALSE(f.nodes[1].optional);
    EXPECT_EQ(f.nodes[1].spellings[0], "FREQuency");
    EXPECT_TRUE(f.nodes[2].optional);
    ASSERT_EQ(f.nodes[2].spellingCount, 2);
    EXPECT_EQ(f.nodes[2].spellings[0], "CW");
    EXPECT_EQ(f.nodes[2].spellings[1], "FIXed");
    const HeaderPattern idn = readHeaderNotation("*IDN");
    EXPECT_TRUE(idn.common);
    ASSERT_EQ(idn.count, 1);
    EXPECT_EQ(idn.nodes[0].spellings[0], "IDN");
    // What does not read.
    for (const char* bad : {"", "[SOURce:", "A:B:C:D:E:F:G", "A|B|C", "[]", "*"}) {
        // A notation that does not read gives count 0, which is how the first test finds a bad
        // table entry. Seven nodes, or three spellings of one node, are refused as well.
        EXPECT_EQ(readHeaderNotation(bad).count, 0) << bad;
    }
}

TEST(ScpiCommandTable, MnemonicsMatchTheirShortOrLongFormOnly) {
    struct Row {
        const char* longForm;
        const char* sent;
        bool match;
    };
    for (const Row& r : std::vector<Row>{{"FREQuency", "FREQ", true},
                                         {"FREQuency", "freq", true},
                                         {"FREQuency", "FrEqUeNcY", true},
                                         {"FREQuency", "FREQU", false},
                                         {"FREQuency", "FRE", false},
                                         {"FREQuency", "FREQUENCYS", false},
                                         {"FREQuency", "", false},
                                         {"CW", "cw", true},
                                         {"CW", "C", false},
                                         {"MINimum", "min", true},
                                         {"MINimum", "mini", false}}) {
        // The capitals of the long form are its short form: FREQ and FREQUENCY match in any case,
        // but FREQU, which lies between them, does not.
        EXPECT_EQ(mnemonicMatches(r.longForm, r.sent), r.match) << r.longForm << " " << r.sent;
    }
    EXPECT_EQ(shortForm("SWEep"), "SWE");
    EXPECT_EQ(shortForm("LIST"), "LIST");
}

// A parameter the form takes, as text ("" when it takes none).
std::string sampleParam(const ParamRule& p) {
    switch (p.kind) {
        case ParamRule::Kind::None: return "";
        case ParamRule::Kind::Number: return " 1";
        case ParamRule::Kind::Boolean: return " ON";
        case ParamRule::Kind::Choice:
            for (int b = 0; b < kWordCount; ++b) {
                // Each word is one bit of the mask; the lowest one set serves as the sample.
                if (p.words & (1u << b)) return " " + std::string(wordName(1u << b));
            }
    }
    return "";
}

// Every header each entry's notation allows (each optional node sent or
// not, each spelling, short and long, upper and lower case) names that entry
// and no other, from the root and with a leading ':'; so no two entries can
// be read from one header.
TEST(ScpiCommandTable, EverySpellingOfEveryHeaderNamesItsOwnEntry) {
    int checked = 0;
    for (const CommandEntry& entry : commandTable()) {
        const HeaderPattern& p = headerPattern(entry);
        std::vector<std::string> headers{p.common ? "*" : ""};
        for (int n = 0; n < p.count; ++n) {
            const HeaderNode& node = p.nodes[n];
            std::vector<std::string> next;
            // Each node multiplies the headers built so far. "[SOURce:]FREQuency[:CW|:FIXed]"
            // gives 3 after the first node (left out, SOUR, source), 6 after the second and 30
            // after the third, which can be left out or sent in four ways.
            for (const std::string& h : headers) {
                if (node.optional) next.push_back(h);
                for (int s = 0; s < node.spellingCount; ++s) {
                    const std::string longForm(node.spellings[s]);
                    std::string lower;
                    for (char c : longForm) lower += static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
                    for (const std::string& form : {shortForm(longForm), lower}) {
                        // No ':' goes before the first mnemonic sent, which need not be the first
                        // node: h is still empty when the optional nodes before it were left out.
                        next.push_back(h + (h.empty() || h == "*" ? "" : ":") + form);
                    }
                }
            }
            headers = std::move(next);
        }
        for (const std::string& h : headers) {
            // The parser refuses a ':' before a common command, so both prefixes are empty for one
            // and it is simply checked twice.
            for (const std::string& prefix : {std::string(), std::string(p.common ? "" : ":")}) {
                if (entry.command) {
                    const std::string message = prefix + h + sampleParam(entry.commandParam);
                    const Message m = parseMessage(message);
                    ASSERT_FALSE(m.error) << message << ": " << m.error->code << " " << m.error->reason;
                    ASSERT_EQ(m.commands.size(), 1u);
                    EXPECT_EQ(m.commands[0].entry, &entry) << message;
                    EXPECT_FALSE(m.commands[0].query);
                    ++checked;
                }
                if (entry.query) {
                    const std::string message = prefix + h + "?" + sampleParam(entry.queryParam);
                    const Message m = parseMessage(message);
                    ASSERT_FALSE(m.error) << message << ": " << m.error->code << " " << m.error->reason;
                    ASSERT_EQ(m.commands.size(), 1u);
                    EXPECT_EQ(m.commands[0].entry, &entry) << message;
                    EXPECT_TRUE(m.commands[0].query);
                    ++checked;
                }
            }
        }
    }
    EXPECT_GT(checked, 500);
}

}  // namespace
}  // namespace rl::scpi
