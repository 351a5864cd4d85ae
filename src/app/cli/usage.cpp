/*
 * Builds the help text from the command and option tables, with fixed prose around them.
 * synopsisText wraps the usage lines; usageText puts that synopsis first, then lays out both
 * tables through termList and appends the value, port device, decode and exit status sections. A
 * new table entry therefore shows up here by itself, but the prose constants have to be edited by
 * hand.
 */
#include "app/cli/usage.h"

#include "app/cli/commands.h"
#include "app/cli/options.h"
#include "ports/port_help.h"

namespace rl {

namespace {

// The synopsis wraps its items within this many columns, continuing under
// the first column after "usage: ravelock".
constexpr size_t kSynopsisWidth = 79;
// Both prefixes, "usage: ravelock" and its blank-padded twin, are 15 characters long; the space
// before an item makes 16.
constexpr size_t kSynopsisIndent = 16;

// Each entry of a list: "  " and the term in a column of termWidth, its
// first help line after it, the others under it; a term as wide as the
// column or wider gets a line of its own. Help lines are separated by '\n'.
std::string termList(const std::string& term, const std::string& help, size_t termWidth) {
    // Two columns of margin plus the term column, so with termWidth 9 the help text starts after
    // 11 characters on every line.
    const std::string indent(2 + termWidth, ' ');
    const std::string first = help.substr(0, help.find('\n'));
    std::string out;
    // Strictly less, so at least one space separates term and help: with width 9 a term of 8
    // characters shares the line, one of 9 does not.
    if (term.size() < termWidth) {
        out += "  " + term + std::string(termWidth - term.size(), ' ') + first + "\n";
    } else {
        out += "  " + term + "\n" + indent + first + "\n";
    }
    // Starts at the first line break, so one-line help skips the loop. On the last line next is
    // npos; substr cuts the oversized count at the end of the string, and at = npos then ends the
    // loop. A help text ending in '\n' would add a line of bare indent.
    for (size_t at = help.find('\n'); at != std::string::npos;) {
        const size_t next = help.find('\n', at + 1);
        out += indent + help.substr(at + 1, next - at - 1) + "\n";
        at = next;
    }
    return out;
}

constexpr const char* kInteractive = "Without a command, the interactive program runs in the terminal.\n";

// The ranges and names here are literal text, not read from the chip profiles, so a change there
// does not reach this help.
constexpr const char* kValues =
    "An option a command does not take is a bad argument (\"--lock does not go\n"
    "with calc\"); --help and --version ignore the other arguments.\n"
    "\n"
    "NAME=VALUE (calc, load) sets one value for this run, read like a typed entry\n"
    "(1E3, &H278 and so on); the others come from pllset.dat in the current\n"
    "directory when it reads without error, else from the defaults. pllset.dat is\n"
    "never written. sweep takes them too, after START STOP POINTS DWELL, which\n"
    "are read the same way (MHz, MHz, a whole number, s).\n"
    "  fs   signal frequency, MHz          fo   reference oscillator, MHz\n"
    "  fi   intermediate frequency, MHz    R    reference divider ratio\n"
    "  c    shift in channels              lpt  parallel-port address (decimal)\n"
    "  t    time on one frequency in hopping, s (at least 0.1)\n"
    "\n"
    "calc and load print name=value lines: fref, df, fskhz, fs2khz, rword, fv,\n"
    "fvkhz, Ntot, N, A, fsact (kHz for fref, df, fskhz, fs2khz, fvkhz; MHz for fv,\n"
    "fsact); load with --lock also lock=LOCKED or lock=NOT LOCKED (JSON: \"lock\"),\n"
    "and exits with status 1 when the synthesizer did not lock. Values outside\n"
    "the chip's ranges (R 8..16383, N 16..2047, A 0..127, A not above N) give\n"
    "\"ravelock: warning: ...\" on standard error, naming what the chip really\n"
    "receives.\n";

// In the divider word A has 7 bits, 0 to 127, which is why the formula multiplies N by 128: N =
// 34, A = 10 gives 4362 steps of fo / R.
constexpr const char* kDecodeAndStatus =
    "decode FILE [fo=MHZ] [fi=MHZ] prints one line per event, in write order\n"
    "(writes numbered from 1; in a VCD each timestamp after the first is a write):\n"
    "  write K: 16 bits 0 RRRRRRRRRRRRRR 1: reference word, R = ...\n"
    "  write K: 19 bits NNNNNNNNNNN AAAAAAA 0: divider word, N = ..., A = ...\n"
    "  write K: B bits ...: no word the chip takes\n"
    "  write K: locks to F MHz (R = ..., N = ..., A = ...), signal S MHz\n"
    "           (with fo: F = (N x 128 + A) x fo / R, S = F - fi; fi defaults to 0)\n"
    "  write K: breach: ...   Data changed while Clock was high; Data changed\n"
    "           together with the rising edge of Clock; Clock high during the\n"
    "           Enable pulse; a word of other than 16 or 19 bits; a wrong control\n"
    "           bit\n"
    "  write K: warning: ...  a latched value outside the chip's ranges\n"
    "and ends with a summary: W writes, L words latched, B breaches.\n"
    "\n"
    "Exit status: 0 success (interactive: after x / F7 or Ctrl+C in an entry);\n"
    "1 a run-time error in calc or load, a load that did not reach the chip, a\n"
    "breach found by decode, standard output that cannot be written (also one\n"
    "closed at the start, or a write past the file-size limit: the commands\n"
    "ignore SIGXFSZ), or serve failing to save pllset.dat; 2 a bad argument, a\n"
    "file that cannot be read whole (decode reports where a recording is cut\n"
    "short) or a listening address in use; 255 an error stop of the interactive\n"
    "program; 128+N after outside signal N (only SIGTERM and SIGHUP save the\n"
    "settings; for serve SIGINT too). A sweep that SIGINT or SIGTERM stops ends\n"
    "with 0, one refused before it starts with 2, one whose words did not reach\n"
    "the chip with 1.\n";

}  // namespace

std::string synopsisText() {
    std::string out;
    std::string prefix = "usage: ravelock";
    // Takes line by value, as it is cut and restarted while items are added. It captures prefix by
    // reference and changes it after the first call, so only the first synopsis line says
    // "usage:".
    const auto addLine = [&](std::string line, const std::vector<const char*>& items) {
        for (const char* item : items) {
            // The 1 counts the joining space, so a line of exactly 79 columns still fits. An item
            // too long for any line is not split: it goes on a continuation line and runs past the
            // width.
            if (line.size() + 1 + std::string(item).size() > kSynopsisWidth) {
                out += line + "\n";
                // One column short of the indent, because the next item brings its own leading
                // space.
                line = std::string(kSynopsisIndent - 1, ' ');
            }
            line += std::string(" ") + item;
        }
        out += line + "\n";
        prefix = "       ravelock";
    };
    for (const CommandInfo& c : commandTable()) {
        // The entry with an empty name stands for running without a command, so no space or name
        // follows the prefix.
        addLine(*c.name == '\0' ? prefix : prefix + " " + c.name, c.synopsis);
    }
    std::string alone;
    for (const OptionInfo& o : optionTable()) {
        if (o.alone) alone += std::string(alone.empty() ? "" : " | ") + o.name;
    }
    // The joined options are passed as part of the line, with no items, so this line is never
    // wrapped.
    addLine(prefix + " " + alone, {});
    return out;
}

std::string usageText() {
    std::string out = synopsisText() + "\n" + kInteractive + "\nCommands:\n";
    for (const CommandInfo& c : commandTable()) {
        // A command without help text stays in the synopsis but is left out of this list.
        if (c.help != nullptr) out += termList(c.name, c.help, 9);
    }
    out += "\nOptions:\n";
    for (const OptionInfo& o : optionTable()) out += termList(o.form, o.help, 15);
    // The constants end in a line break already; the extra "\n" after each makes the blank line
    // between sections.
    return out + "\n" + kValues + "\n" + portDevicesHelp() + "\n" + kDecodeAndStatus;
}

}  // namespace rl
