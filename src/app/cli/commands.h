// The commands of the command line, in one table: each one's synopsis, its
// lines in --help, the options it takes and the function that runs it. The
// interactive program is the command "" (it runs outside this table, from
// main). Each command's function is in a file of its own beside this one.
#pragma once

#include <span>
#include <string>
#include <vector>

namespace rl {

struct Options;

struct CommandInfo {
    const char* name;
    // What follows "ravelock NAME" in the synopsis, one item per bracket.
    std::vector<const char*> synopsis;
    const char* help;  // its lines under "Commands:", each but the last ending in '\n'; nullptr for ""
    std::vector<const char*> options;  // the options it takes
    // A one-shot command whose output is checked at the end (ignoring
    // SIGXFSZ, so that a write past the file-size limit fails as any other).
    bool checkedOutput;
    // Runs it: the exit status. Throws UsageError for a bad argument.
    int (*run)(const Options&);
};

// In the order of the synopsis.
std::span<const CommandInfo> commandTable();
// The command of this name ("" for the interactive program), or nullptr.
const CommandInfo* commandNamed(const std::string& name);

int runServeCommand(const Options& o);
int runCalc(const Options& o);
int runLoad(const Options& o);
int runDecode(const Options& o);
int runPorts(const Options& o);
int runChips(const Options& o);
int runSweep(const Options& o);

}  // namespace rl
