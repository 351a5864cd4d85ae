/*
 * Exercises the SCPI status model: an error queue, the event status register, the status byte and
 * the OPERation and QUEStionable registers. A pushed error goes two ways, into the queue and as a
 * class bit into the event status register; the status byte sums these up together with the
 * enabled events of the other two registers. Methods whose names start with take clear what they
 * return, so the order of calls within a test matters. The last test covers the texts of the queue
 * entries.
 */
#include "core/scpi/status.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/scpi/errors.h"

namespace rl::scpi {
namespace {

// Reads the queue oldest first until it is empty. The count is read once, before the loop, because
// takeError shrinks the queue and on an empty one returns the No error entry instead of failing.
std::vector<std::string> drain(Status& s) {
    std::vector<std::string> out;
    for (std::size_t n = s.errorCount(); n > 0; --n) out.push_back(s.takeError());
    return out;
}

TEST(ScpiStatus, ErrorQueueKeepsSixteenThenReplacesTheNewestWithQueueOverflow) {
    Status s;
    EXPECT_EQ(s.takeError(), "0,\"No error\"");
    // Twenty errors go into sixteen places: entries 1 to 15 stay, the overflow entry takes the
    // place of entry 16, and 17 to 20 leave no trace.
    for (int i = 1; i <= 20; ++i) s.pushError(err::kDataOutOfRange, "entry " + std::to_string(i));
    EXPECT_EQ(s.errorCount(), kErrorQueueSize);
    const std::vector<std::string> all = drain(s);
    ASSERT_EQ(all.size(), 16u);
    for (int i = 0; i < 15; ++i) EXPECT_EQ(all[i], "-222,\"Data out of range;entry " + std::to_string(i + 1) + "\"");
    EXPECT_EQ(all[15], "-350,\"Queue overflow\"");
    EXPECT_EQ(s.takeError(), "0,\"No error\"");
    EXPECT_EQ(s.errorCount(), 0u);

    // Once an entry is read there is room again; the overflow stays where it is.
    for (int i = 1; i <= 17; ++i) s.pushError(err::kSyntax);
    EXPECT_EQ(s.takeError(), "-102,\"Syntax error\"");
    // The 17 pushes left 15 syntax errors and the overflow. Taking one leaves 14 and the overflow,
    // so this push fits as the sixteenth: indexes 0 to 13 are syntax errors, 14 the overflow and
    // 15 the new entry.
    s.pushError(err::kHardwareMissing, "MB1501 has no output switch");
    const std::vector<std::string> rest = drain(s);
    ASSERT_EQ(rest.size(), 16u);
    EXPECT_EQ(rest[13], "-102,\"Syntax error\"");
    EXPECT_EQ(rest[14], "-350,\"Queue overflow\"");
    EXPECT_EQ(rest[15], "-241,\"Hardware missing;MB1501 has no output switch\"");
}

TEST(ScpiStatus, ErrorsSetTheEventBitOfTheirClassEvenWhenLost) {
    struct Row {
        int code;
        std::uint8_t bit;
    };
    // The hundreds choose the class: -1xx command, -2xx execution, -3xx device, -4xx query. A
    // positive number such as 7 counts as a device error.
    for (const Row& r : std::vector<Row>{{-113, esr::kCommandError},
                                         {-102, esr::kCommandError},
                                         {-222, esr::kExecutionError},
                                         {-241, esr::kExecutionError},
                                         {-350, esr::kDeviceError},
                                         {-363, esr::kDeviceError},
                                         {7, esr::kDeviceError},
                                         {-410, esr::kQueryError},
                                         {-420, esr::kQueryError}}) {
        Status s;
        s.pushError(r.code);
        EXPECT_EQ(s.takeEventStatus(), r.bit) << r.code;
        EXPECT_EQ(s.eventStatus(), 0) << r.code;  // *ESR? clears it
    }
    Status full;
    for (std::size_t i = 0; i < kErrorQueueSize; ++i) full.pushError(err::kSyntax);
    // Drops the command error bit that the filling set, so what is read below can come only from
    // the lost error. The overflow itself adds no device error bit here, though a pushed -350
    // does.
    full.takeEventStatus();
    full.pushError(err::kDataOutOfRange);  // lost: the queue is full
    EXPECT_EQ(full.takeEventStatus(), esr::kExecutionError);
}

TEST(ScpiStatus, StatusByteSummariesAndServiceRequest) {
    Status s;
    EXPECT_EQ(s.statusByte(false), 0);
    EXPECT_EQ(s.statusByte(true), stb::kMessageAvailable);

    s.pushError(err::kUndefinedHeader);
    EXPECT_EQ(s.statusByte(false), stb::kErrorQueue);  // CME is set but not enabled for ESB
    s.setEventStatusEnable(esr::kCommandError);
    EXPECT_EQ(s.statusByte(false), stb::kErrorQueue | stb::kEventStatus);
    // The master summary appears once a bit enabled here is also set in the status byte. The error
    // queue bit alone does not raise it, as it is not enabled.
    s.setServiceRequestEnable(stb::kEventStatus);
    EXPECT_EQ(s.statusByte(false), stb::kErrorQueue | stb::kEventStatus | stb::kMasterSummary);
    // Reading the status byte clears nothing.
    EXPECT_EQ(s.statusByte(false), stb::kErrorQueue | stb::kEventStatus | stb::kMasterSummary);
    EXPECT_EQ(s.takeEventStatus(), esr::kCommandError);
    EXPECT_EQ(s.statusByte(false), stb::kErrorQueue);
    s.takeError();
    EXPECT_EQ(s.statusByte(false), 0);

    // The SRE's own bit 6 cannot be set; MAV makes a service request when enabled.
    s.setServiceRequestEnable(0xFF);
    EXPECT_EQ(s.serviceRequestEnable(), 0xBF);
    EXPECT_EQ(s.statusByte(true), stb::kMessageAvailable | stb::kMasterSummary);

    // The OPERation and QUEStionable summaries: events and enables.
    Status t;
    t.operation().setCondition(oper::kSweeping);
    EXPECT_EQ(t.statusByte(false), 0);
    // The event was latched before this enable was set. The summary combines event and enable as
    // they stand when the byte is read, so the order does not matter; QUEStionable below does it
    // the other way round.
    t.operation().setEnable(oper::kSweeping);
    EXPECT_EQ(t.statusByte(false), stb::kOperation);
    t.questionable().setEnable(ques::kFrequency);
    t.questionable().setCondition(ques::kFrequency);
    EXPECT_EQ(t.statusByte(false), stb::kOperation | stb::kQuestionable);
    t.questionable().takeEvent();
    EXPECT_EQ(t.statusByte(false), stb::kOperation);  // the condition alone makes no summary
}

TEST(ScpiStatus, EventRegistersLatchRisingEdgesOnly) {
    StatusRegister r;
    r.setCondition(oper::kSweeping);
    EXPECT_EQ(r.condition(), oper::kSweeping);
    r.setCondition(0);  // the sweep ended: the event stays
    EXPECT_EQ(r.condition(), 0);
    EXPECT_EQ(r.takeEvent(), oper::kSweeping);
    EXPECT_EQ(r.takeEvent(), 0);  // read clears it
    r.setCondition(oper::kSweeping | oper::kWaitingForTrigger);
    EXPECT_EQ(r.takeEvent(), oper::kSweeping | oper::kWaitingForTrigger);
    r.setCondition(oper::kSweeping);  // a falling edge latches nothing
    r.setCondition(oper::kSweeping);  // nor does a level that stays
    EXPECT_EQ(r.takeEvent(), 0);
    // Bit 15 is always 0.
    r.setCondition(0xFFFF);
    r.setEnable(0xFFFF);
    EXPECT_EQ(r.condition(), 0x7FFF);
    EXPECT_EQ(r.enable(), 0x7FFF);
    // Sweeping was already 1 before 0xFFFF was written, so it has no rising edge and stays out of
    // the event. Waiting for trigger had fallen to 0 and latches again.
    EXPECT_EQ(r.event(), 0x7FFF & ~oper::kSweeping);
}

TEST(ScpiStatus, ClearPresetAndOperationComplete) {
    Status s;
    s.setEventStatusEnable(0x3C);
    s.setServiceRequestEnable(0x20);
    s.operation().setEnable(oper::kSweeping);
    s.questionable().setEnable(ques::kFrequency);
    s.operation().setCondition(oper::kSweeping);
    s.questionable().setCondition(ques::kFrequency);
    s.pushError(err::kSyntax);
    s.armOperationComplete();

    // STATus:PRESet: only the enable registers of OPERation and QUEStionable.
    s.preset();
    EXPECT_EQ(s.operation().enable(), 0);
    EXPECT_EQ(s.questionable().enable(), 0);
    EXPECT_EQ(s.operation().event(), oper::kSweeping);
    EXPECT_EQ(s.eventStatusEnable(), 0x3C);
    EXPECT_EQ(s.serviceRequestEnable(), 0x20);
    EXPECT_EQ(s.errorCount(), 1u);
    EXPECT_TRUE(s.operationCompletePending());

    // *CLS: the queue, the ESR, the events and a pending *OPC; not the
    // enables or the conditions.
    s.operation().setEnable(oper::kSweeping);
    // The enable was set again just above because preset had zeroed it; without that, the check on
    // it below could not show that clear keeps it.
    s.clear();
    EXPECT_EQ(s.errorCount(), 0u);
    EXPECT_EQ(s.eventStatus(), 0);
    EXPECT_EQ(s.operation().event(), 0);
    EXPECT_EQ(s.questionable().event(), 0);
    EXPECT_FALSE(s.operationCompletePending());
    // The conditions outlast their cleared events. As only rising edges latch, a new event needs
    // the bit to go to 0 and rise again.
    EXPECT_EQ(s.operation().condition(), oper::kSweeping);
    EXPECT_EQ(s.questionable().condition(), ques::kFrequency);
    EXPECT_EQ(s.operation().enable(), oper::kSweeping);
    EXPECT_EQ(s.eventStatusEnable(), 0x3C);
    EXPECT_EQ(s.serviceRequestEnable(), 0x20);
    s.operationsDone();  // the *OPC was dropped: no OPC bit
    EXPECT_EQ(s.eventStatus(), 0);

    // *OPC sets OPC when the operations under way are done, once.
    s.armOperationComplete();
    EXPECT_EQ(s.eventStatus(), 0);
    // Arming alone sets no bit; the bit comes with this call, which also uses up the request, so
    // the second call below finds nothing pending.
    s.operationsDone();
    EXPECT_EQ(s.eventStatus(), esr::kOperationComplete);
    s.takeEventStatus();
    s.operationsDone();
    EXPECT_EQ(s.eventStatus(), 0);
    // *RST drops a pending *OPC.
    s.armOperationComplete();
    s.reset();
    s.operationsDone();
    EXPECT_EQ(s.eventStatus(), 0);
}

TEST(ScpiErrors, TextsAndEntries) {
    struct Row {
        int code;
        const char* text;
    };
    // A number without a text of its own falls back on the text of its class, chosen by the same
    // hundreds as the event bit: -199 gives Command error and 12 gives Device-specific error.
    for (const Row& r : std::vector<Row>{{0, "No error"},
                                         {-101, "Invalid character"},
                                         {-102, "Syntax error"},
                                         {-103, "Invalid separator"},
                                         {-104, "Data type error"},
                                         {-108, "Parameter not allowed"},
                                         {-109, "Missing parameter"},
                                         {-111, "Header separator error"},
                                         {-112, "Program mnemonic too long"},
                                         {-113, "Undefined header"},
                                         {-120, "Numeric data error"},
                                         {-121, "Invalid character in number"},
                                         {-123, "Exponent too large"},
                                         {-124, "Too many digits"},
                                         {-131, "Invalid suffix"},
                                         {-134, "Suffix too long"},
                                         {-138, "Suffix not allowed"},
                                         {-141, "Invalid character data"},
                                         {-144, "Character data too long"},
                                         {-151, "Invalid string data"},
                                         {-211, "Trigger ignored"},
                                         {-213, "Init ignored"},
                                         {-221, "Settings conflict"},
                                         {-222, "Data out of range"},
                                         {-240, "Hardware error"},
                                         {-241, "Hardware missing"},
                                         {-350, "Queue overflow"},
                                         {-363, "Input buffer overrun"},
                                         {-410, "Query INTERRUPTED"},
                                         // Numbers the standard does not name: their class.
                                         {-199, "Command error"},
                                         {-299, "Execution error"},
                                         {-498, "Query error"},
                                         {12, "Device-specific error"}}) {
        EXPECT_EQ(errorText(r.code), r.text) << r.code;
    }
    // An entry is the number, a comma and a quoted string, with the reason after the standard text
    // and a semicolon. Without a reason, as for -113 below, the semicolon is left out too.
    EXPECT_EQ(errorEntry(-222, "A = 120 is above N = 90"), "-222,\"Data out of range;A = 120 is above N = 90\"");
    EXPECT_EQ(errorEntry(-221, "a value entry or page is open"),
              "-221,\"Settings conflict;a value entry or page is open\"");
    // A quote inside the string is doubled, so that a reader does not take it for the end of the
    // string.
    EXPECT_EQ(errorEntry(-240, "port \"lpt\" said \"busy\""),
              "-240,\"Hardware error;port \"\"lpt\"\" said \"\"busy\"\"\"");
    EXPECT_EQ(errorEntry(-113), "-113,\"Undefined header\"");

    // The text inside the quotes keeps to 255 bytes, cut at a whole UTF-8
    // character: "Hardware error;" is 15, then 239 x 'a' and a 2-byte 'é'
    // would end at 256.
    const std::string reason = std::string(239, 'a') + "\xC3\xA9" + "tail";
    // 15 + 239 is 254, and half of the 2-byte character would still fit. It is dropped whole, and
    // the text ends there at 254 bytes.
    const std::string entry = errorEntry(-240, reason);
    EXPECT_EQ(entry, "-240,\"Hardware error;" + std::string(239, 'a') + "\"");
    // One 'a' less: 15 + 238 + 2 is exactly 255, so the 2-byte character stays and only the tail
    // is cut.
    const std::string fits = errorEntry(-240, std::string(238, 'a') + "\xC3\xA9" + "tail");
    EXPECT_EQ(fits, "-240,\"Hardware error;" + std::string(238, 'a') + "\xC3\xA9" + "\"");
}

}  // namespace
}  // namespace rl::scpi
