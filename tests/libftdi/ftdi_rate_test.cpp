// The ftdi port's model of how libftdi programs the baud generator, checked
// against libftdi itself: the real library (the one the program links) is
// asked for every bit-bang rate the port can ask for, on each chip type,
// with the USB control transfer that would carry the divisor to the chip
// caught at libusb's boundary. The divisor caught gives the rate the
// generator runs at; the port's model must give the same rate, and refuse
// exactly the rates the library refuses.
#include <ftdi.h>
#include <libusb.h>

#include <gtest/gtest.h>

#include <cstdint>

#include "ports/ftdi_rate.h"

namespace {

uint16_t g_value = 0, g_index = 0;
int g_transfers = 0;

}  // namespace

// libftdi's one call into libusb here: the divisor goes out as a control
// request. It is caught, and reported as sent.
extern "C" int libusb_control_transfer(libusb_device_handle*, uint8_t, uint8_t request, uint16_t value,
                                       uint16_t index, unsigned char*, uint16_t, unsigned int) {
    if (request == SIO_SET_BAUDRATE_REQUEST) {
        g_value = value;
        g_index = index;
        ++g_transfers;
    }
    return 0;
}

namespace rl {
namespace {

bool hChip(int type) { return type == TYPE_2232H || type == TYPE_4232H || type == TYPE_232H; }

// The generator's rate for a divisor as FTDI's chips read it: an integer
// part in 14 bits and eighths in a 3-bit code (a divisor of 0 is the base
// rate, 1 two thirds of it), of 3 MHz, or of 12 MHz on the H chips' 120 MHz
// clock (bit 17).
double rateOfDivisor(int type, uint16_t value, uint16_t index) {
    // The H chips carry the interface in the index's low byte.
    uint32_t encoded = value | (static_cast<uint32_t>(hChip(type) ? index >> 8 : index) << 16);
    const bool clock120 = hChip(type) && (encoded & 0x20000) != 0;
    encoded &= ~0x20000u;
    const uint32_t whole = encoded & 0x3fff;
    static const int eighthsOfCode[8] = {0, 4, 2, 1, 3, 5, 6, 7};
    const uint32_t eighths = static_cast<uint32_t>(eighthsOfCode[(encoded >> 14) & 7]);
    const double base = clock120 ? 12e6 : 3e6;
    if (whole == 0 && eighths == 0) return base;
    if (whole == 1 && eighths == 0) return base / 1.5;
    return base * 8.0 / static_cast<double>(whole * 8 + eighths);
}

TEST(LibftdiRate, TheModelIsWhatLibftdiProgramsForEveryRateOnEveryChip) {
    const int types[] = {TYPE_BM, TYPE_R, TYPE_230X, TYPE_2232C, TYPE_2232H, TYPE_4232H, TYPE_232H};
    ftdi_context ctx;
    ASSERT_EQ(ftdi_init(&ctx), 0);
    ctx.usb_dev = reinterpret_cast<libusb_device_handle*>(&ctx);  // used only by the caught call
    ctx.bitbang_enabled = 1;
    for (const int type : types) {
        ctx.type = static_cast<ftdi_chip_type>(type);
        int taken = 0, refused = 0;
        // The arguments the port gives ftdi_set_baudrate: 44 (FT232R class)
        // or 184 (H chips) up to 62 500, and some beyond.
        for (int argument = 40; argument <= 70000; ++argument) {
            const int before = g_transfers;
            const int rc = ftdi_set_baudrate(&ctx, argument);

            const int model = ftdiGeneratorRate(type, 4 * argument);
            const bool modelTakes = ftdiTakesRate(4 * argument, model);
            ASSERT_EQ(rc == 0, modelTakes) << "type " << type << ", argument " << argument << ": libftdi gives " << rc;
            if (rc != 0) {
                ++refused;
                continue;
            }
            ASSERT_EQ(g_transfers, before + 1);
            ++taken;
            // The model gives libftdi's whole-number rate; the divisor's exact one is within one of it.
            ASSERT_NEAR(rateOfDivisor(type, g_value, g_index), model, 1.0)
                << "type " << type << ", argument " << argument;
        }
        EXPECT_GT(taken, 60000) << "type " << type;
        EXPECT_GT(refused, 0) << "type " << type << ": the slowest rates are refused";
    }
    ctx.usb_dev = nullptr;
    ftdi_deinit(&ctx);
}

}  // namespace
}  // namespace rl
