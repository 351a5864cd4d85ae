// The real program started as a child process in a directory of the test's:
// once with its output captured, or spawned with descriptors the test sets up.
#pragma once

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "support/files.h"

namespace rl::test {

struct Outcome {
    int status = -1;  // exit status, or 128 + the signal that ended it
    std::string out;
    std::string err;
};

// Starts the program in dir with args; setup() runs in the child just before
// it, to arrange its descriptors; env holds extra "NAME=value" entries.
inline pid_t spawnProgram(const std::filesystem::path& dir, const std::vector<std::string>& args,
                          const std::function<void()>& setup, const std::vector<std::string>& env = {}) {
    const pid_t pid = ::fork();
    if (pid == 0) {
        if (::chdir(dir.c_str()) != 0) ::_exit(126);
        setup();
        for (const std::string& v : env) ::putenv(const_cast<char*>((new std::string(v))->c_str()));
        std::vector<char*> argv;
        argv.push_back(const_cast<char*>(RAVELOCK_BINARY));
        for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        ::execv(RAVELOCK_BINARY, argv.data());
        ::_exit(127);
    }
    return pid;
}

// Runs the program in dir to its end, standard input from /dev/null, its
// standard output and error captured.
inline Outcome runProgram(const std::filesystem::path& dir, const std::vector<std::string>& args,
                          const std::vector<std::string>& env = {}) {
    const std::filesystem::path out = dir / ".stdout", err = dir / ".stderr";
    const pid_t pid = spawnProgram(
        dir, args,
        [&] {
            const int o = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            const int e = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            const int in = ::open("/dev/null", O_RDONLY);
            if (o < 0 || e < 0 || in < 0) ::_exit(126);
            ::dup2(in, 0);
            ::dup2(o, 1);
            ::dup2(e, 2);
        },
        env);
    int status = 0;
    ::waitpid(pid, &status, 0);
    Outcome r;
    r.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    r.out = readFile(out);
    r.err = readFile(err);
    return r;
}

}  // namespace rl::test
