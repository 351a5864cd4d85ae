// The error and event numbers of SCPI-99 with their standard texts, and
// which bit of IEEE 488.2's standard event status register each class
// sets.
//
// An error reported to a client is its number, its standard text and, where
// there is one, a reason after ';' inside the quotes:
//   -222,"Data out of range;A = 120 is above N = 90"
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace rl::scpi {

namespace err {
inline constexpr int kNone = 0;
// Command errors (-100 .. -199): the message does not parse or does not fit
// the command. They set the command error bit (CME).
inline constexpr int kCommand = -100;
inline constexpr int kInvalidCharacter = -101;
inline constexpr int kSyntax = -102;
inline constexpr int kInvalidSeparator = -103;
inline constexpr int kDataType = -104;
inline constexpr int kGetNotAllowed = -105;
inline constexpr int kParameterNotAllowed = -108;
inline constexpr int kMissingParameter = -109;
inline constexpr int kCommandHeader = -110;
inline constexpr int kHeaderSeparator = -111;
inline constexpr int kMnemonicTooLong = -112;
inline constexpr int kUndefinedHeader = -113;
inline constexpr int kHeaderSuffixOutOfRange = -114;
inline constexpr int kUnexpectedParameterCount = -115;
inline constexpr int kNumericData = -120;
inline constexpr int kInvalidCharacterInNumber = -121;
inline constexpr int kExponentTooLarge = -123;
inline constexpr int kTooManyDigits = -124;
inline constexpr int kNumericDataNotAllowed = -128;
inline constexpr int kSuffix = -130;
inline constexpr int kInvalidSuffix = -131;
inline constexpr int kSuffixTooLong = -134;
inline constexpr int kSuffixNotAllowed = -138;
inline constexpr int kCharacterData = -140;
inline constexpr int kInvalidCharacterData = -141;
inline constexpr int kCharacterDataTooLong = -144;
inline constexpr int kCharacterDataNotAllowed = -148;
inline constexpr int kStringData = -150;
inline constexpr int kInvalidStringData = -151;
inline constexpr int kStringDataNotAllowed = -158;
inline constexpr int kBlockData = -160;
inline constexpr int kInvalidBlockData = -161;
inline constexpr int kBlockDataNotAllowed = -168;
inline constexpr int kExpression = -170;
inline constexpr int kInvalidExpression = -171;
inline constexpr int kExpressionDataNotAllowed = -178;
// Execution errors (-200 .. -299): a command that parsed could not be
// carried out. They set the execution error bit (EXE).
inline constexpr int kExecution = -200;
inline constexpr int kTriggerIgnored = -211;
inline constexpr int kInitIgnored = -213;
inline constexpr int kTriggerDeadlock = -214;
inline constexpr int kParameter = -220;
inline constexpr int kSettingsConflict = -221;
inline constexpr int kDataOutOfRange = -222;
inline constexpr int kTooMuchData = -223;
inline constexpr int kIllegalParameterValue = -224;
inline constexpr int kHardware = -240;
inline constexpr int kHardwareMissing = -241;
// Device-specific errors (-300 .. -399, and every positive number): they set
// the device-dependent error bit (DDE).
inline constexpr int kDeviceSpecific = -300;
inline constexpr int kSystem = -310;
inline constexpr int kQueueOverflow = -350;
inline constexpr int kCommunication = -360;
inline constexpr int kInputBufferOverrun = -363;
// Query errors (-400 .. -499): the output queue was read when empty, or its
// replies were lost. They set the query error bit (QYE).
inline constexpr int kQuery = -400;
inline constexpr int kQueryInterrupted = -410;
inline constexpr int kQueryUnterminated = -420;
inline constexpr int kQueryDeadlocked = -430;
inline constexpr int kQueryUnterminatedIndefinite = -440;
}  // namespace err

// The standard text of a number ("Undefined header"); for a number the
// standard does not name, the text of its class ("Command error", ...);
// "No error" for 0.
std::string_view errorText(int code);

// The standard event status register's bits (IEEE 488.2).
namespace esr {
inline constexpr std::uint8_t kOperationComplete = 1u << 0;   // OPC
inline constexpr std::uint8_t kRequestControl = 1u << 1;      // RQC
inline constexpr std::uint8_t kQueryError = 1u << 2;          // QYE
inline constexpr std::uint8_t kDeviceError = 1u << 3;         // DDE
inline constexpr std::uint8_t kExecutionError = 1u << 4;      // EXE
inline constexpr std::uint8_t kCommandError = 1u << 5;        // CME
inline constexpr std::uint8_t kUserRequest = 1u << 6;         // URQ
inline constexpr std::uint8_t kPowerOn = 1u << 7;             // PON
}  // namespace esr

// The event status bit an error or event number sets: -1xx CME, -2xx EXE,
// -3xx and positive numbers DDE, -4xx QYE, -5xx PON, -6xx URQ, -7xx RQC,
// -8xx OPC; none for 0, -1 .. -99 and the numbers below -899.
std::uint8_t esrBitOf(int code);

// An error as SYSTem:ERRor? answers it: the number, a comma and, in double
// quotes, the standard text and, when reason is not empty, ';' and the
// reason. A quote inside is doubled (IEEE 488.2 string response data); the
// reason is cut (at a whole UTF-8 character) so that the text inside the
// quotes keeps to SCPI's 255 characters.
std::string errorEntry(int code, std::string_view reason = {});

}  // namespace rl::scpi
