// Loaded into the real program with LD_PRELOAD by the end-to-end tests: the
// test doubles of libftdi1 and libgpiod take the place of the real
// libraries, set up and steered through files in the directory
// $RAVELOCK_FAKE_HW:
//   ftdi         one adapter per line: SERIAL DESCRIPTION...
//   unplugged    while it exists, the first adapter is off the bus; when it
//                is removed the adapter comes back at a new address
//   lock         "1" or "0": the level of every input pin (default 0)
//   fail         FUNCTION RC TEXT: the next call of FUNCTION returns RC with
//                the error TEXT (the file is taken when read)
//   ftdi-writes  appended by the double: one line per write call, the bytes
//                in hex
//   gpio         one chip per line: NAME LABEL LINES
//   gpio-calls   appended by the double: the name of every libgpiod call
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "fakes/fake_hw.h"

namespace {

std::string controlDir() {
    const char* d = std::getenv("RAVELOCK_FAKE_HW");
    return d ? d : "";
}

bool exists(const std::string& path) { return ::access(path.c_str(), F_OK) == 0; }

void sync() {
    const std::string dir = controlDir();
    auto& devices = fakehw::ftdiDevices();
    if (devices.empty()) return;
    fakehw::FtdiDevice& first = devices.front();
    const bool away = exists(dir + "/unplugged");
    if (away && first.plugged) fakehw::unplug(first);
    if (!away && !first.plugged) fakehw::replug(first);
    std::ifstream fail(dir + "/fail");
    std::string function, text;
    int rc = 0;
    if (fail >> function >> rc && std::getline(fail >> std::ws, text)) {
        fail.close();
        ::unlink((dir + "/fail").c_str());
        fakehw::failNextFtdi(function, rc, text);
    }
}

unsigned char inputLevels() {
    std::ifstream in(controlDir() + "/lock");
    std::string v;
    in >> v;
    return v == "1" ? 0xFF : 0x00;
}

__attribute__((constructor)) void setUp() {
    const std::string dir = controlDir();
    if (dir.empty()) return;
    std::ifstream list(dir + "/ftdi");
    for (std::string line; std::getline(list, line);) {
        std::istringstream words(line);
        std::string serial, description;
        words >> serial;
        std::getline(words >> std::ws, description);
        if (serial.empty()) continue;
        fakehw::FtdiDevice& d = fakehw::addFtdiDevice();
        d.serial = serial;
        d.description = description;
        d.inputs = [](int) { return inputLevels(); };
    }
    std::ifstream chips(dir + "/gpio");
    for (std::string name, label; chips >> name >> label;) {
        unsigned lines = 0;
        chips >> lines;
        fakehw::GpioChip& c = fakehw::addGpioChip();
        c.name = name;
        c.label = label;
        c.lines = lines;
    }
    fakehw::setGpioCallHook([dir](const char* call) {
        std::FILE* f = std::fopen((dir + "/gpio-calls").c_str(), "a");
        if (!f) return;
        std::fprintf(f, "%s\n", call);
        std::fclose(f);
    });
    fakehw::setFtdiCallHook(sync);
    fakehw::setFtdiWriteHook([dir](const fakehw::FtdiDevice&, const std::vector<unsigned char>& bytes) {
        std::FILE* f = std::fopen((dir + "/ftdi-writes").c_str(), "a");
        if (!f) return;
        for (unsigned char b : bytes) std::fprintf(f, "%02x", b);
        std::fputc('\n', f);
        std::fclose(f);
    });
}

}  // namespace
