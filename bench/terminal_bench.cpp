// The terminal renderer and keyboard measured in a pseudo-terminal: the cost
// of a keyboard poll with nothing to do (made once per hop, and spun on by
// callers that poll), and of showing one changed field (time and bytes).
#include <benchmark/benchmark.h>

#include <poll.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <functional>
#include <string>

#include "tui/main_screen.h"
#include "platform/terminal.h"
#include "core/text_console.h"
#include "support/key_wait.h"
#include "support/terminal_session.h"

namespace {

using rl::Terminal;
using rl::TextConsole;
using rl::test::TerminalSession;

// The main screen with the default settings.
void drawScreen(TextConsole& console) {
    rl::setupDisplay(console);
    rl::drawMainScreen(console, rl::Settings{}, "for Fujitsu MB1501 and MB1502 circuits");
}

struct Result {
    double secondsPerOp = 0;
    double bytesPerOp = 0;
};

// Runs work(terminal, console, n) in a child inside a terminal of 30 x 80,
// timed there, and counts the bytes the terminal received meanwhile.
Result measure(int n, const std::function<void(Terminal&, TextConsole&, int)>& work) {
    int fds[2];
    if (pipe(fds) != 0) return {};
    TerminalSession s([&] {
        Terminal t;
        TextConsole console;
        t.attach(console);
        drawScreen(console);
        t.present();
        rl::test::readKey(t);  // the start signal
        const auto t0 = std::chrono::steady_clock::now();
        work(t, console, n);
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        t.present();
        const std::string line = std::to_string(seconds) + "\n";
        if (write(fds[1], line.data(), line.size()) < 0) return 1;
        rl::test::readKey(t);
        return 0;
    });
    s.waitForQuiet(200, 10000);
    const size_t before = s.bytesReceived();
    s.send("g");
    std::string line;
    while (line.find('\n') == std::string::npos) {
        pollfd p{fds[0], POLLIN, 0};
        if (::poll(&p, 1, 10) > 0) {
            char b[64];
            const ssize_t k = read(fds[0], b, sizeof b);
            if (k <= 0) break;
            line.append(b, static_cast<size_t>(k));
        }
        s.pump(0);
        if (!s.running()) break;
    }
    s.waitForQuiet(200, 10000);
    Result r;
    r.secondsPerOp = std::atof(line.c_str()) / n;
    r.bytesPerOp = static_cast<double>(s.bytesReceived() - before) / n;
    s.send("q");
    s.waitExit(5000);
    close(fds[0]);
    close(fds[1]);
    return r;
}

void report(benchmark::State& state, const Result& r) {
    state.SetIterationTime(r.secondsPerOp);
    state.counters["us_per_op"] = r.secondsPerOp * 1e6;
    state.counters["bytes_per_op"] = r.bytesPerOp;
}

// A pass of the loop with no key and nothing changed on the console.
void BM_PollIdle(benchmark::State& state) {
    for (auto _ : state) {
        report(state, measure(100000, [](Terminal& t, TextConsole&, int n) {
                   for (int i = 0; i < n; ++i) rl::EventLoop::main().pollOnce();
                       benchmark::DoNotOptimize(t.take());
               }));
    }
}
BENCHMARK(BM_PollIdle)->Iterations(1)->UseManualTime()->Unit(benchmark::kMicrosecond);

// One field rewritten with one digit changed and shown, as a hop's divider
// update is (the poll after it presents at most once a millisecond).
void BM_FieldUpdateShown(benchmark::State& state) {
    for (auto _ : state) {
        report(state, measure(2000, [](Terminal& t, TextConsole& console, int n) {
                   for (int i = 0; i < n; ++i) {
                       console.locate(22, 58);
                       console.writeText(i % 2 == 0 ? "Ntot = 40001" : "Ntot = 40000");
                       console.newLine();
                       t.present();
                       rl::EventLoop::main().pollOnce();
                       benchmark::DoNotOptimize(t.take());
                   }
               }));
    }
}
BENCHMARK(BM_FieldUpdateShown)->Iterations(1)->UseManualTime()->Unit(benchmark::kMicrosecond);

// The whole screen redrawn with new content.
void BM_FullRedraw(benchmark::State& state) {
    for (auto _ : state) {
        report(state, measure(200, [](Terminal& t, TextConsole& console, int n) {
                   for (int i = 0; i < n; ++i) {
                       console.clearScreen();
                       console.setColor(7);
                       for (int r = 2; r <= 28; ++r) {
                           console.locate(r, 1 + (i + r) % 5);
                           console.writeText(std::string(70, static_cast<char>('a' + (i + r) % 26)));
                       }
                       t.present();
                   }
               }));
    }
}
BENCHMARK(BM_FullRedraw)->Iterations(1)->UseManualTime()->Unit(benchmark::kMicrosecond);

}  // namespace
