// The records of calc, load and decode, byte for byte, as text and as JSON:
// the real program in a scratch directory, each case's whole standard
// output against the bytes it has always printed (the JSON with the words
// as sent, "sent", at the end).
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "support/files.h"
#include "support/run_program.h"
#include "support/temp_dir.h"

namespace rl {
namespace {

namespace fs = std::filesystem;

// The default settings worked through: 12.8 MHz over R = 1024 gives fref = 12.5 kHz, ten of those
// give df, and rword is 2 x 1024 + 1. Ntot falls just short of 40000 because the default reference
// is slightly above 12.8, yet it counts as 40000 = 312 x 128 + 64, hence N and A. fsact is that
// whole count times fref, so it differs from fv in the last digits.
const std::string kDefaultText =
    "fref=12.500000186264515\n"
    "df=125.00000186264515\n"
    "fskhz=500000\n"
    "fs2khz=500125.00000186265\n"
    "rword=2049\n"
    "fv=500\n"
    "fvkhz=500000\n"
    "Ntot=39999.99940395356\n"
    "N=312\n"
    "A=64\n"
    "fsact=500.0000074505806\n";
// The same values as the text, then the words as sent. 0x0801 is rword; 0x13880 is 80000, which is
// (312 x 128 + 64) x 2, the control bit 0 being the lowest. The digits cover the word's length:
// four for 16 bits, five for 19.
const std::string kDefaultJson =
    "{\"fref\":12.500000186264515,\"df\":125.00000186264515,\"fskhz\":500000,\"fs2khz\":500125.00000186265,"
    "\"rword\":2049,\"fv\":500,\"fvkhz\":500000,\"Ntot\":39999.99940395356,\"N\":312,\"A\":64,"
    "\"fsact\":500.0000074505806,"
    "\"sent\":[{\"latch\":\"reference\",\"word\":\"0x0801\"},{\"latch\":\"divider\",\"word\":\"0x13880\"}]}\n";

TEST(Records, CalcLoadAndDecodePrintTheSameBytesAsEver) {
    // The directory must hold no pllset.dat, as its values would replace the defaults that the
    // expected bytes rest on.
    const test::TempDir tmp("ravelock-records");
    // The length 14 is given because the bytes start with a zero, which would end a plain C string
    // at once. Writes 2 and 5 clock in 0 and 1, and Enable rises at write 7 on those two bits. It
    // rises again at write 10 with no clock between, a word of 0 bits. Writes 12 and 14 clock in
    // two more bits that no Enable pulse follows.
    const fs::path dir = tmp.path();
    // Two invalid words with their breaches, then two bits never latched.
    test::writeFile(dir / "breach.bin", std::string("\x00\x08\x00\x10\x18\x10\x12\x10\x11\x03\x00\x08\x10\x18", 14));

    // The order of the cases matters: the load cases write default.bin and low.bin, which later
    // decode cases read. A value outside its range only warns and leaves status 0, while a breach
    // gives status 1. err stays empty unless a case sets it.
    struct Case {
        std::vector<std::string> args;
        int status;
        std::string out;
        std::string err = "";
    } cases[] = {
        {{"calc"}, 0, kDefaultText},
        {{"calc", "--json"}, 0, kDefaultJson},
        {{"load", "--port=record:default.bin"}, 0, kDefaultText},
        {{"load", "--port=none", "--json"}, 0, kDefaultJson},
        {{"load", "--port=record:low.bin", "R=3", "c=2", "--json"},
         0,
         "{\"fref\":4266.6667302449541,\"df\":8533.3334604899082,\"fskhz\":500000,\"fs2khz\":508533.33346048993,"
         "\"rword\":7,\"fv\":500,\"fvkhz\":500000,\"Ntot\":117.1874982537702,\"N\":0,\"A\":117,"
         "\"fsact\":499.20000743865967,"
         "\"sent\":[{\"latch\":\"reference\",\"word\":\"0x0007\"},{\"latch\":\"divider\",\"word\":\"0x000EA\"}]}\n",
         "ravelock: warning: R = 3 is outside 8..16383; N = 0 is outside 16..2047; A = 117 is above N = 0\n"},
        {{"decode", "default.bin", "fo=12.800000190734863", "fi=-10.7", "--json"},
         0,
         "{\"write\":50,\"bits\":16,\"word\":\"0000100000000001\",\"kind\":\"reference\",\"R\":1024}\n"
         "{\"write\":110,\"bits\":19,\"word\":\"0010011100010000000\",\"kind\":\"divider\",\"N\":312,\"A\":64,"
         "\"fvco\":500.0000074505806,\"fsignal\":510.70000745058059}\n"
         "{\"writes\":111,\"words\":2,\"breaches\":0,\"unlatched_bits\":0}\n"},
        {{"decode", "low.bin", "fo=12.8"},
         0,
         "write 50: 16 bits 0 00000000000011 1: reference word, R = 3\n"
         "write 50: warning: R = 3 is outside 8..16383\n"
         "write 110: 19 bits 00000000000 1110101 0: divider word, N = 0, A = 117\n"
         "write 110: locks to 499.20000000000005 MHz (R = 3, N = 0, A = 117), signal 499.20000000000005 MHz\n"
         "write 110: warning: N = 0 is outside 16..2047; A = 117 is above N = 0\n"
         "111 writes, 2 words latched, no breaches\n"},
        {{"decode", "low.bin", "fo=12.8", "--json"},
         0,
         "{\"write\":50,\"bits\":16,\"word\":\"0000000000000111\",\"kind\":\"reference\",\"R\":3}\n"
         "{\"write\":50,\"warning\":\"R = 3 is outside 8..16383\"}\n"
         "{\"write\":110,\"bits\":19,\"word\":\"0000000000011101010\",\"kind\":\"divider\",\"N\":0,\"A\":117,"
         "\"fvco\":499.20000000000005,\"fsignal\":499.20000000000005}\n"
         "{\"write\":110,\"warning\":\"N = 0 is outside 16..2047; A = 117 is above N = 0\"}\n"
         "{\"writes\":111,\"words\":2,\"breaches\":0,\"unlatched_bits\":0}\n"},
        {{"decode", "breach.bin", "fo=12.8"},
         1,
         "write 7: 2 bits 01: no word the chip takes\n"
         "write 7: breach: word of 2 bits (the chip takes 16-bit and 19-bit words)\n"
         "write 10: 0 bits: no word the chip takes\n"
         "write 10: breach: word of 0 bits (the chip takes 16-bit and 19-bit words)\n"
         "end: 2 bits 01 shifted in after the last Enable pulse, not latched\n"
         "14 writes, 2 words latched, 2 breaches\n"},
        {{"decode", "breach.bin", "--json"},
         1,
         "{\"write\":7,\"bits\":2,\"word\":\"01\",\"kind\":\"invalid\"}\n"
         "{\"write\":7,\"breach\":\"word of 2 bits (the chip takes 16-bit and 19-bit words)\"}\n"
         "{\"write\":10,\"bits\":0,\"word\":\"\",\"kind\":\"invalid\"}\n"
         "{\"write\":10,\"breach\":\"word of 0 bits (the chip takes 16-bit and 19-bit words)\"}\n"
         "{\"writes\":14,\"words\":2,\"breaches\":2,\"unlatched_bits\":2}\n"},
    };
    // The checks do not stop the loop, so one failing load can make the decode cases that read its
    // recording fail too.
    for (const Case& c : cases) {
        std::string what;
        for (const std::string& a : c.args) what += " " + a;
        const test::Outcome r = test::runProgram(dir, c.args);
        EXPECT_EQ(r.status, c.status) << what << "\n" << r.err;
        EXPECT_EQ(r.out, c.out) << what;
        // Compared for every case, so a warning that appears where none is listed fails as well.
        EXPECT_EQ(r.err, c.err) << what;
    }
}

}  // namespace
}  // namespace rl
