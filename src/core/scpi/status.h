// The status model of IEEE 488.2 (device status reporting) and SCPI-99
// that a SCPI session keeps: the error queue, the standard event status
// register with its enable register, the service request enable register,
// the status byte, and SCPI's OPERation and QUEStionable registers.
//
// - The error queue holds kErrorQueueSize errors, oldest first. An error
//   that finds it full replaces the newest one with -350,"Queue overflow"
//   (once: later ones are lost until an entry is read). Each error sets the
//   event status bit of its class (esrBitOf: CME, EXE, DDE, QYE), also when
//   it is lost. SYSTem:ERRor? takes the oldest, "0,"No error"" when empty.
// - The standard event status register (ESR) latches events; *ESR? reads
//   and clears it. *ESE sets which of its bits make ESB (status byte bit
//   5); *SRE which status byte bits make MSS (bit 6; *SRE's own bit 6 is
//   ignored, as IEEE 488.2 says).
// - The status byte: bit 2 the error queue is not empty (SCPI's error /
//   event queue summary), bit 3 the QUEStionable summary, bit 4 MAV (a reply
//   waits to be read: the session knows, and says so), bit 5 ESB, bit 6 MSS,
//   bit 7 the OPERation summary. *STB? reads it without clearing anything.
// - OPERation and QUEStionable: a condition register the device sets, an
//   event register that latches the condition's rising edges (SCPI's
//   default transition filter) and clears when read, and an enable
//   register; the summary is (event & enable) != 0. Bit 15 is always 0.
//   STATus:PRESet sets both enable registers to 0 and leaves the events,
//   the ESE and SRE and the error queue alone.
// - *CLS clears the error queue, the ESR, both event registers and a
//   pending *OPC; it leaves the enable registers, the conditions and MAV
//   (the output queue) alone. *RST leaves the status model alone but for
//   the pending *OPC (IEEE 488.2's operation complete states).
#pragma once

#include <cstdint>
#include <deque>
#include <string>
#include <string_view>

#include "core/scpi/errors.h"

namespace rl::scpi {

// The status byte's bits.
namespace stb {
inline constexpr std::uint8_t kErrorQueue = 1u << 2;
inline constexpr std::uint8_t kQuestionable = 1u << 3;
inline constexpr std::uint8_t kMessageAvailable = 1u << 4;  // MAV
inline constexpr std::uint8_t kEventStatus = 1u << 5;       // ESB
inline constexpr std::uint8_t kMasterSummary = 1u << 6;     // MSS
inline constexpr std::uint8_t kOperation = 1u << 7;
}  // namespace stb

// The bits of the OPERation and QUEStionable registers this device sets.
namespace oper {
inline constexpr std::uint16_t kSweeping = 1u << 3;
inline constexpr std::uint16_t kWaitingForTrigger = 1u << 5;
}  // namespace oper
namespace ques {
inline constexpr std::uint16_t kFrequency = 1u << 5;  // the lock read-back says not locked
}  // namespace ques

inline constexpr std::size_t kErrorQueueSize = 16;

// One of SCPI's 16-bit status registers.
class StatusRegister {
public:
    std::uint16_t condition() const { return condition_; }
    // The new condition; bits that go from 0 to 1 latch in the event
    // register.
    void setCondition(std::uint16_t condition);
    // Reads the event register and clears it.
    std::uint16_t takeEvent();
    std::uint16_t event() const { return event_; }
    std::uint16_t enable() const { return enable_; }
    void setEnable(std::uint16_t enable) { enable_ = enable & kBits; }
    bool summary() const { return (event_ & enable_) != 0; }
    void clearEvent() { event_ = 0; }

private:
    static constexpr std::uint16_t kBits = 0x7FFF;
    std::uint16_t condition_ = 0;
    std::uint16_t event_ = 0;
    std::uint16_t enable_ = 0;
};

struct QueuedError {
    int code = 0;
    std::string reason;
};

class Status {
public:
    // Queues an error (reason: what to put after the ';', or nothing).
    void pushError(int code, std::string_view reason = {});
    // SYSTem:ERRor?: the oldest error as errorEntry writes it, taken off the
    // queue; 0,"No error" when the queue is empty.
    std::string takeError();
    // SYSTem:ERRor:COUNt?
    std::size_t errorCount() const { return errors_.size(); }

    // An event that sets an ESR bit without a queue entry (OPC, PON, URQ).
    void setEvent(std::uint8_t esrBits) { esr_ |= esrBits; }
    // *ESR?: reads the ESR and clears it.
    std::uint8_t takeEventStatus();
    std::uint8_t eventStatus() const { return esr_; }
    // *ESE, *ESE?; *SRE, *SRE? (0 .. 255; the caller refuses other values).
    void setEventStatusEnable(std::uint8_t v) { ese_ = v; }
    std::uint8_t eventStatusEnable() const { return ese_; }
    void setServiceRequestEnable(std::uint8_t v) { sre_ = v & static_cast<std::uint8_t>(~stb::kMasterSummary); }
    std::uint8_t serviceRequestEnable() const { return sre_; }

    // *STB?: the status byte, with MAV as the session gives it.
    std::uint8_t statusByte(bool messageAvailable) const;

    StatusRegister& operation() { return operation_; }
    StatusRegister& questionable() { return questionable_; }
    const StatusRegister& operation() const { return operation_; }
    const StatusRegister& questionable() const { return questionable_; }

    // *OPC: sets OPC in the ESR once the operations under way are done
    // (operationsDone); pending until then.
    void armOperationComplete() { opcArmed_ = true; }
    bool operationCompletePending() const { return opcArmed_; }
    // The operations under way are done: a pending *OPC sets OPC.
    void operationsDone();
    // *RST: a pending *OPC is dropped.
    void reset() { opcArmed_ = false; }

    // *CLS.
    void clear();
    // STATus:PRESet.
    void preset();

private:
    std::deque<QueuedError> errors_;
    std::uint8_t esr_ = 0;
    std::uint8_t ese_ = 0;
    std::uint8_t sre_ = 0;
    bool opcArmed_ = false;
    StatusRegister operation_;
    StatusRegister questionable_;
};

}  // namespace rl::scpi
