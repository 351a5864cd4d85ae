/*
 * Builds a small proc and dev tree in a temporary directory, adds fake FTDI adapters and a fake
 * GPIO chip, and checks the text connectedPortsReport makes of them. The fakes are state shared
 * through fakehw, so they are reset before devices are added and again before the report on an
 * empty machine. The test is built only when both FTDI and GPIO support are.
 */
#include "ports/listing.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "fakes/fake_hw.h"
#include "support/files.h"
#include "support/temp_dir.h"

namespace rl {
namespace {

namespace fs = std::filesystem;

#if defined(RAVELOCK_HAVE_FTDI) && defined(RAVELOCK_HAVE_GPIOD)
TEST(PortsReport, ListsEachKindWithWhatToDo) {
    const test::TempDir tmp("ravelock-list");
    const fs::path dir = tmp.path();
    fs::create_directories(dir / "proc/parport0");
    fs::create_directories(dir / "proc/parport1");
    fs::create_directories(dir / "dev");
    // The report shows only the first of the two numbers, in decimal and hexadecimal: 888 becomes
    // 0x378.
    test::writeFile(dir / "proc/parport0/base-addr", "888\t1912\n");
    test::writeFile(dir / "proc/parport1/base-addr", "632\t1656\n");
    test::writeFile(dir / "dev/parport0", "");  // parport1 has no device file

    fakehw::resetFtdi();
    fakehw::resetGpio();
    fakehw::addFtdiDevice();
    fakehw::FtdiDevice& locked = fakehw::addFtdiDevice();
    // An adapter that may not be opened is listed with advice in place of its description and
    // serial.
    locked.permitted = false;
    locked.serial = "";
    fakehw::FtdiDevice& blank = fakehw::addFtdiDevice();  // a blank EEPROM: no serial
    blank.product = 0x6014;
    blank.bcdDevice = 0x900;
    blank.description = "Single RS232-HS";
    blank.serial = "";
    // The serial is left at the fake's default, as on the first adapter, so both of their lines
    // must carry the note about another adapter. The two with empty serials must not be taken for
    // a pair.
    fakehw::FtdiDevice& clone = fakehw::addFtdiDevice();  // the first one's serial
    clone.bcdDevice = 0x600;
    fakehw::GpioChip& chip = fakehw::addGpioChip();
    chip.lines = 54;

    const std::string report = connectedPortsReport((dir / "proc").string(), (dir / "dev").string());
    // Each line is searched for on its own, so the order of the sections is not checked. The
    // plugdev line has no line end because only its beginning is compared.
    for (const std::string& line : {
             "  " + (dir / "dev/parport0").string() + "  address 888 (0x378)  you may open it\n",
             "  " + (dir / "dev/parport1").string() + "  address 632 (0x278)  missing: load the ppdev driver (sudo modprobe ppdev)\n",
             std::string("  d:001/020  bus 001 address 020  0403:6001  FT232R  'FT232R USB UART'  serial A50285BI "
                         "(another adapter has it too)\n"),
             std::string("  d:001/021  bus 001 address 021  0403:6001  FT232R  no permission to open it: add your user "
                         "to group plugdev"),
             std::string("  d:001/022  bus 001 address 022  0403:6014  FT232H  'Single RS232-HS'  no serial\n"),
             std::string("  d:001/023  bus 001 address 023  0403:6001  FT232R  'FT232R USB UART'  serial A50285BI "
                         "(another adapter has it too)\n"),
             std::string("  gpiochip0  [pinctrl-bcm2711]  54 lines\n"),
             std::string("Port backends in this build: auto io record vcd none ftdi ftdi-spi gpio spidev i2c\n"),
         }) {
        EXPECT_NE(report.find(line), std::string::npos) << line << "\n---\n" << report;
    }
    EXPECT_EQ(report.find("There are no"), std::string::npos);

    fakehw::resetFtdi();
    fakehw::resetGpio();
    // The dev directory still holds parport0, but without a proc entry it must not count as a
    // port.
    const std::string empty = connectedPortsReport((dir / "nothing").string(), (dir / "dev").string());
    EXPECT_NE(empty.find("  none connected\n"), std::string::npos) << empty;
    EXPECT_NE(empty.find("GPIO chips (--port=gpio:CHIP):\n  none\n"), std::string::npos) << empty;
    EXPECT_NE(empty.find("There are no parallel ports, FTDI adapters, GPIO chips, SPI devices or I2C adapters on this machine.\n"),
              std::string::npos)
        << empty;
}
#endif

}  // namespace
}  // namespace rl
