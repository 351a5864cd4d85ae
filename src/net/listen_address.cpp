/*
 * Turns the text of a listening address into a bound TCP socket, and socket addresses back into
 * text. Parsing only splits the text and checks the port; a host name is resolved later, when the
 * socket is bound. The binding step reads the address back from the kernel, and formatAddress
 * writes both given and numeric addresses, so messages share one form.
 */
#include "net/listen_address.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

namespace rl {

std::optional<ListenAddress> parseListenAddress(std::string_view text, std::string& error) {
    ListenAddress where;
    // Without a colon the whole text is the port, and the host keeps its default.
    std::string_view portText = text;
    if (!text.empty() && text.front() == '[') {
        const size_t close = text.find(']');
        if (close == std::string_view::npos || close + 1 >= text.size() || text[close + 1] != ':') {
            error = "'" + std::string(text) + "' is not [ADDRESS]:PORT";
            return std::nullopt;
        }
        where.host = std::string(text.substr(1, close - 1));
        // Skips "]:". In "[::1]:4532" the bracket closes at 4, so the host is the 3 characters
        // from 1 and the port starts at 6.
        portText = text.substr(close + 2);
    } else if (const size_t colon = text.rfind(':'); colon != std::string_view::npos) {
        // First and last colon differ, so there are several: "::1:4532" is refused with
        // "[::1]:4532" suggested.
        if (text.find(':') != colon) {
            error = "write an IPv6 address in brackets: [" + std::string(text.substr(0, colon)) + "]:" +
                    std::string(text.substr(colon + 1));
            return std::nullopt;
        }
        where.host = std::string(text.substr(0, colon));
        portText = text.substr(colon + 1);
    }
    if (where.host.empty()) {
        error = "'" + std::string(text) + "' has no address before the ':'";
        return std::nullopt;
    }
    unsigned long port = 0;
    // Five digits at most keep std::stoul from overflowing; "99999" gets through here and fails
    // the range check below.
    bool digits = !portText.empty() && portText.size() <= 5;
    for (char c : portText) {
        if (c < '0' || c > '9') digits = false;
    }
    if (digits) port = std::stoul(std::string(portText));
    if (!digits || port > 65535) {
        error = "'" + std::string(portText) + "' is not a TCP port (0 to 65535)";
        return std::nullopt;
    }
    where.port = static_cast<uint16_t>(port);
    return where;
}

std::string formatAddress(const std::string& host, uint16_t port) {
    if (host.find(':') != std::string::npos) return "[" + host + "]:" + std::to_string(port);
    return host + ":" + std::to_string(port);
}

std::string describeAddress(const sockaddr* sa, socklen_t len, uint16_t* portOut) {
    char host[NI_MAXHOST] = "?";
    char serv[NI_MAXSERV] = "0";
    // The numeric flags avoid a name lookup, which could block the event loop for each client
    // accepted.
    getnameinfo(sa, len, host, sizeof host, serv, sizeof serv, NI_NUMERICHOST | NI_NUMERICSERV);
    const auto port = static_cast<uint16_t>(std::strtoul(serv, nullptr, 10));
    if (portOut) *portOut = port;
    return formatAddress(host, port);
}

int bindListeningSocket(const ListenAddress& where, const std::string& inUseHint, std::string& address,
                        uint16_t& port) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_PASSIVE | AI_NUMERICSERV;
    addrinfo* found = nullptr;
    const std::string portText = std::to_string(where.port);
    const std::string given = formatAddress(where.host, where.port);
    if (const int rc = getaddrinfo(where.host.c_str(), portText.c_str(), &hints, &found); rc != 0) {
        throw ListenError("cannot listen on " + given + ": " + gai_strerror(rc));
    }
    // Only the first address found is tried, and later messages show it in numeric form.
    const std::string shown = describeAddress(found->ai_addr, found->ai_addrlen);
    const int fd = socket(found->ai_family, found->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, found->ai_protocol);
    if (fd < 0) {
        // Saved first, since the cleanup calls may change errno.
        const int e = errno;
        freeaddrinfo(found);
        throw ListenError("cannot listen on " + shown + ": " + std::strerror(e));
    }
    const int on = 1;
    // Lets a restarted server bind while old connections on the port linger in TIME_WAIT.
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    if (bind(fd, found->ai_addr, found->ai_addrlen) != 0) {
        const int e = errno;
        freeaddrinfo(found);
        close(fd);
        if (e == EADDRINUSE) throw ListenError(shown + " is in use; " + inUseHint);
        throw ListenError("cannot listen on " + shown + ": " + std::strerror(e));
    }
    freeaddrinfo(found);
    sockaddr_storage bound{};
    socklen_t len = sizeof bound;
    // With port 0 the kernel has chosen the port at bind, so it is known only from here.
    getsockname(fd, reinterpret_cast<sockaddr*>(&bound), &len);
    address = describeAddress(reinterpret_cast<sockaddr*>(&bound), len, &port);
    // The caller owns the descriptor and closes it.
    return fd;
}

}  // namespace rl
