/*
 * Turns SCPI error and event numbers into the texts, status bits and quoted entries a client gets.
 * errorText looks a number up in a fixed table and falls back on its hundred, while esrBitOf goes
 * by sign and hundred alone, so the two switches have to agree on what each class means.
 * errorEntry builds on errorText: it joins text and reason, cuts the result to length and only
 * then quotes it. No state is kept between calls.
 */
#include "core/scpi/errors.h"

#include <array>
#include <utility>

namespace rl::scpi {

namespace {

constexpr std::size_t kMaxDescription = 255;

// errorText scans from the front, so order would matter only for a repeated number, where the
// first row wins. The size is written out: a row added without raising 64 does not compile.
constexpr std::array<std::pair<int, std::string_view>, 64> kTexts{{
    {0, "No error"},
    {-100, "Command error"},
    {-101, "Invalid character"},
    {-102, "Syntax error"},
    {-103, "Invalid separator"},
    {-104, "Data type error"},
    {-105, "GET not allowed"},
    {-108, "Parameter not allowed"},
    {-109, "Missing parameter"},
    {-110, "Command header error"},
    {-111, "Header separator error"},
    {-112, "Program mnemonic too long"},
    {-113, "Undefined header"},
    {-114, "Header suffix out of range"},
    {-115, "Unexpected number of parameters"},
    {-120, "Numeric data error"},
    {-121, "Invalid character in number"},
    {-123, "Exponent too large"},
    {-124, "Too many digits"},
    {-128, "Numeric data not allowed"},
    {-130, "Suffix error"},
    {-131, "Invalid suffix"},
    {-134, "Suffix too long"},
    {-138, "Suffix not allowed"},
    {-140, "Character data error"},
    {-141, "Invalid character data"},
    {-144, "Character data too long"},
    {-148, "Character data not allowed"},
    {-150, "String data error"},
    {-151, "Invalid string data"},
    {-158, "String data not allowed"},
    {-160, "Block data error"},
    {-161, "Invalid block data"},
    {-168, "Block data not allowed"},
    {-170, "Expression error"},
    {-171, "Invalid expression"},
    {-178, "Expression data not allowed"},
    {-200, "Execution error"},
    {-203, "Command protected"},
    {-210, "Trigger error"},
    {-211, "Trigger ignored"},
    {-213, "Init ignored"},
    {-214, "Trigger deadlock"},
    {-220, "Parameter error"},
    {-221, "Settings conflict"},
    {-222, "Data out of range"},
    {-223, "Too much data"},
    {-224, "Illegal parameter value"},
    {-230, "Data corrupt or stale"},
    {-240, "Hardware error"},
    {-241, "Hardware missing"},
    {-300, "Device-specific error"},
    {-310, "System error"},
    {-350, "Queue overflow"},
    {-360, "Communication error"},
    {-363, "Input buffer overrun"},
    {-400, "Query error"},
    {-410, "Query INTERRUPTED"},
    {-420, "Query UNTERMINATED"},
    {-430, "Query DEADLOCKED"},
    {-440, "Query UNTERMINATED after indefinite response"},
    {-500, "Power on"},
    {-600, "User request"},
    {-800, "Operation complete"},
}};

// The length of the longest start of text that is at most max bytes and
// does not end inside a UTF-8 sequence.
std::size_t wholeCharacters(std::string_view text, std::size_t max) {
    if (text.size() <= max) return text.size();
    // text is longer than max here, so text[max] exists; it is the first byte to be dropped. If a
    // two-byte character sits at 254 and 255 and max is 255, text[255] is a continuation byte and
    // n steps back to 254.
    std::size_t n = max;
    // Step back over continuation bytes (10xxxxxx) to the start of the
    // character that does not fit.
    while (n > 0 && (static_cast<unsigned char>(text[n]) & 0xC0u) == 0x80u) --n;
    return n;
}

}  // namespace

std::string_view errorText(int code) {
    for (const auto& [number, text] : kTexts) {
        if (number == code) return text;
    }
    if (code > 0) return "Device-specific error";
    // Division drops the last two digits: -199 gives 1. -700 has no row above and gets its text
    // here; -50 gives 0 and takes the default.
    switch (-code / 100) {
        case 1: return "Command error";
        case 2: return "Execution error";
        case 3: return "Device-specific error";
        case 4: return "Query error";
        case 5: return "Power on";
        case 6: return "User request";
        case 7: return "Request control";
        case 8: return "Operation complete";
        default: return "Device-specific error";
    }
}

std::uint8_t esrBitOf(int code) {
    // Positive numbers have to leave before the switch: -code / 100 is zero or negative for them
    // and would reach the default, which sets no bit.
    if (code > 0) return esr::kDeviceError;
    switch (-code / 100) {
        case 1: return esr::kCommandError;
        case 2: return esr::kExecutionError;
        case 3: return esr::kDeviceError;
        case 4: return esr::kQueryError;
        case 5: return esr::kPowerOn;
        case 6: return esr::kUserRequest;
        case 7: return esr::kRequestControl;
        case 8: return esr::kOperationComplete;
        default: return 0;
    }
}

std::string errorEntry(int code, std::string_view reason) {
    std::string description(errorText(code));
    if (!reason.empty()) {
        description += ';';
        description += reason;
    }
    // Cut before quotes are doubled, so the limit counts bytes of the undoubled text and no
    // doubled pair is split. After "Data out of range" (17 bytes) and ';', 237 bytes remain for
    // the reason.
    description.resize(wholeCharacters(description, kMaxDescription));
    std::string out = std::to_string(code);
    out += ",\"";
    for (char c : description) {
        out += c;
        if (c == '"') out += '"';
    }
    out += '"';
    return out;
}

}  // namespace rl::scpi
