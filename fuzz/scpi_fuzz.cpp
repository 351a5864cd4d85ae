// libFuzzer target for the SCPI message parser: any bytes parse into
// commands of the table with parameters of the types their form takes,
// and at most one error with a standard number; what an error's text and
// reason hold is printable ASCII with its quotes doubled, so that a client's
// bytes never come back raw in SYSTem:ERRor?. The same bytes parse the same
// way twice.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <set>
#include <string>
#include <string_view>

#include "core/scpi/command_table.h"
#include "core/scpi/errors.h"
#include "core/scpi/parser.h"
#include "core/scpi/status.h"

namespace {

using namespace rl::scpi;

void check(bool ok) {
    if (!ok) std::abort();
}

// The numbers the parser documents that it gives.
const std::set<int> kParserErrors{-101, -102, -103, -104, -108, -109, -111, -112, -113, -120,
                                  -121, -123, -124, -131, -134, -138, -141, -144, -151};

bool printable(std::string_view s) {
    for (char c : s) {
        if (static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) > 0x7E) return false;
    }
    return true;
}

void checkNumber(const Number& n) {
    if (n.digits.empty()) {
        check(!n.negative && n.exponent == 0);
    } else {
        check(n.digits.front() != '0' && n.digits.back() != '0');
        for (char c : n.digits) check(c >= '0' && c <= '9');
    }
    (void)n.toDouble();
    (void)n.scaled(3);
    (void)n.scaled(0);
}

void checkParams(const Command& c) {
    const ParamRule& rule = c.query ? c.entry->queryParam : c.entry->commandParam;
    if (rule.kind == ParamRule::Kind::None) {
        check(c.params.empty());
        return;
    }
    check(c.params.size() <= rule.maxCount);
    check(!c.params.empty() || rule.optional);
    for (const Param& p : c.params) {
        switch (rule.kind) {
            case ParamRule::Kind::Number:
                check(p.kind == Param::Kind::Number ||
                      (p.kind == Param::Kind::Word && (p.word & rule.words) == p.word));
                break;
            case ParamRule::Kind::Boolean: check(p.kind == Param::Kind::Boolean); break;
            case ParamRule::Kind::Choice: check(p.kind == Param::Kind::Word && (p.word & rule.words) == p.word); break;
            case ParamRule::Kind::None: break;
        }
        if (p.kind == Param::Kind::Word) check(p.word != 0 && (p.word & (p.word - 1)) == 0);
        if (p.kind == Param::Kind::Number) checkNumber(p.number);
        if (p.kind == Param::Kind::Number && p.number.suffixed) check(rule.unit != Unit::None);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const Message m = parseMessage(text);
    const auto table = commandTable();
    for (const Command& c : m.commands) {
        check(c.entry >= table.data() && c.entry < table.data() + table.size());
        check(c.query ? c.entry->query : c.entry->command);
        check(!c.header.empty() && text.find(c.header) != std::string_view::npos);
        checkParams(c);
    }
    if (m.error) {
        check(kParserErrors.count(m.error->code) == 1);
        check(printable(m.error->reason));
        Status status;
        status.pushError(m.error->code, m.error->reason);
        check(status.statusByte(false) == stb::kErrorQueue);
        const std::string entry = status.takeError();
        check(entry.rfind(std::to_string(m.error->code) + ",\"", 0) == 0 && entry.back() == '"');
        // Inside the outer quotes every quote is doubled.
        const std::size_t open = entry.find('"');
        const std::string_view inner = std::string_view(entry).substr(open + 1, entry.size() - open - 2);
        for (std::size_t i = 0; i < inner.size(); ++i) {
            if (inner[i] == '"') {
                check(i + 1 < inner.size() && inner[i + 1] == '"');
                ++i;
            }
        }
    }
    // The same bytes, the same result.
    const Message again = parseMessage(text);
    check(again.commands.size() == m.commands.size() && again.error == m.error);
    for (std::size_t i = 0; i < m.commands.size(); ++i) {
        check(again.commands[i].entry == m.commands[i].entry && again.commands[i].params == m.commands[i].params);
    }
    return 0;
}
