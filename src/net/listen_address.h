// Where a server listens, as the command line gives it, and the socket
// bound there.
#pragma once

#include <sys/socket.h>

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace rl {

// The rig's port, rigctld's: where --listen listens when given no address.
inline constexpr uint16_t kDefaultRigPort = 4532;

// Where to listen: an address (a numeric IPv4 or IPv6 address, or a host
// name) and a TCP port (0: any free one).
struct ListenAddress {
    std::string host = "127.0.0.1";
    uint16_t port = kDefaultRigPort;
};

// "PORT", "ADDRESS:PORT" or "[IPV6]:PORT". On a mistake, empty with error
// set to a line saying what is wrong.
std::optional<ListenAddress> parseListenAddress(std::string_view text, std::string& error);
// "127.0.0.1:4532", "[::1]:4532".
std::string formatAddress(const std::string& host, uint16_t port);

// The server could not listen; what() is the line to show.
class ListenError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A non-blocking TCP socket bound to where (not yet listening), with the
// address and port really bound ("127.0.0.1:4532"). Throws ListenError, with
// inUseHint after "ADDRESS is in use; " when the address is taken.
int bindListeningSocket(const ListenAddress& where, const std::string& inUseHint, std::string& address,
                        uint16_t& port);
// The numeric host and port of a socket address ("127.0.0.1:51234"); the
// port also in portOut.
std::string describeAddress(const sockaddr* sa, socklen_t len, uint16_t* portOut = nullptr);

}  // namespace rl
