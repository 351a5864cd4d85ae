// The SCPI server's set round trip measured from outside over loopback:
// `FREQ <f>;*OPC?` and its `1` against the rig's `F <f>` and its `RPRT 0`,
// both from one ravelock serve on a record: port, and a trivial loopback
// server (one thread, a line in, a line out) as the floor, in the same run.
// The figure that matters is each one's median above the floor.
#include <benchmark/benchmark.h>

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "e2e/net_peers.h"

namespace {

using rl::test::ServeRun;
using rl::test::TcpClient;
using Clock = std::chrono::steady_clock;

// A server that answers every line with "1\n" at once: what loopback and
// the client's own reads cost.
class TrivialServer {
public:
    TrivialServer() {
        listenFd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bind(listenFd_, reinterpret_cast<sockaddr*>(&a), sizeof a);
        listen(listenFd_, 4);
        socklen_t len = sizeof a;
        getsockname(listenFd_, reinterpret_cast<sockaddr*>(&a), &len);
        port_ = ntohs(a.sin_port);
        thread_ = std::thread([this] { serve(); });
    }
    ~TrivialServer() {
        shutdown(listenFd_, SHUT_RDWR);
        close(listenFd_);
        thread_.join();
    }
    uint16_t port() const { return port_; }

private:
    void serve() {
        const int fd = accept(listenFd_, nullptr, nullptr);
        if (fd < 0) return;
        const int on = 1;
        setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
        char buf[4096];
        for (;;) {
            const ssize_t n = recv(fd, buf, sizeof buf, 0);
            if (n <= 0) break;
            const long lines = std::count(buf, buf + n, '\n');
            for (long i = 0; i < lines; ++i) send(fd, "1\n", 2, MSG_NOSIGNAL);
        }
        close(fd);
    }
    int listenFd_ = -1;
    uint16_t port_ = 0;
    std::thread thread_;
};

uint16_t scpiPortOf(ServeRun& serve) {
    uint16_t port = 0;
    rl::test::waitFor([&] {
        const std::string log = serve.log();
        const std::string mark = "SCPI on 127.0.0.1:";
        const size_t at = log.find(mark);
        if (at == std::string::npos || log.find('\n', at) == std::string::npos) return false;
        port = static_cast<uint16_t>(std::stoul(log.substr(at + mark.size())));
        return true;
    });
    return port;
}

// One round trip in microseconds: msg sent, its one-line reply `reply`
// read; -1 for another reply.
double roundTrip(TcpClient& c, const std::string& msg, const std::string& reply) {
    c.clear();
    const auto start = Clock::now();
    c.send(msg);
    if (c.readAtLeast(reply.size(), 5000) != reply) return -1;
    return std::chrono::duration<double, std::micro>(Clock::now() - start).count();
}

double median(std::vector<double> v) {
    if (v.empty()) return -1;
    std::nth_element(v.begin(), v.begin() + static_cast<long>(v.size() / 2), v.end());
    return v[v.size() / 2];
}

// The three taken in turn, request by request, so that the machine's load
// weighs on each alike; each set alternates between two frequencies.
void BM_ScpiSetRoundTripAgainstTheRigs(benchmark::State& state) {
    TrivialServer floor;
    ServeRun serve(std::nullopt, {"--scpi=127.0.0.1:0"});
    TcpClient loopback(floor.port()), rig(serve.port()), scpi(scpiPortOf(serve));
    const int n = 5000;
    std::vector<double> floorUs, rigUs, scpiUs;
    bool ok = true;
    for (auto _ : state) {
        for (int i = 0; i < n + 20; ++i) {
            const bool odd = i % 2 != 0;
            const double f = roundTrip(loopback, odd ? "F 440000000\n" : "F 435000000\n", "1\n");
            const double r = roundTrip(rig, odd ? "F 440000000\n" : "F 435000000\n", "RPRT 0\n");
            const double q = roundTrip(scpi, odd ? "FREQ 440000000;*OPC?\n" : "FREQ 435000000;*OPC?\n", "1\n");
            if (f < 0 || r < 0 || q < 0) ok = false;
            if (i < 20) continue;  // warming up
            floorUs.push_back(f);
            rigUs.push_back(r);
            scpiUs.push_back(q);
        }
    }
    const double lo = median(floorUs), rg = median(rigUs), sc = median(scpiUs);
    state.counters["loopback_us"] = lo;
    state.counters["rig_F_us"] = rg;
    state.counters["scpi_FREQ_OPC_us"] = sc;
    state.counters["rig_above_floor_us"] = rg - lo;
    state.counters["scpi_above_floor_us"] = sc - lo;
    if (!ok) state.SkipWithError("a reply was not the one expected");
}
BENCHMARK(BM_ScpiSetRoundTripAgainstTheRigs)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace
