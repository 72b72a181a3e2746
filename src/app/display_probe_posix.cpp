/*
 * Tries to reach the display server over a socket before Qt does, and turns a failure into a
 * message for the operator. DisplayAnswers reads the environment and stops at the first display
 * that answers, Wayland before X11. The helpers turn a display name into a socket path or a TCP
 * port, and their connects go through ConnectsWithin, which bounds the wait. No data is sent: each
 * socket is closed once its connect is decided.
 */
#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <string>

#include "app/display_probe.h"

namespace {

constexpr int kConnectWaitMs = 3000;
constexpr int kX11TcpPortBase = 6000;

// A variable that is set but empty counts as not set.
const char* Variable(const char* name) {
    const char* value = std::getenv(name);
    return value && *value ? value : nullptr;
}

// A connect that gives up after kConnectWaitMs, so a display behind a
// firewall that drops packets cannot hold the start either.
bool ConnectsWithin(int fd, const sockaddr* address, socklen_t length) {
    const int flags = fcntl(fd, F_GETFL, 0);
    // Without O_NONBLOCK the connect itself would block and the poll below could not limit it. The
    // flag stays on, as the callers close the socket right away.
    fcntl(fd, F_SETFL, flags | O_NONBLOCK);
    if (connect(fd, address, length) == 0) return true;
    if (errno != EINPROGRESS) return false;
    pollfd waiting{fd, POLLOUT, 0};
    if (poll(&waiting, 1, kConnectWaitMs) != 1) return false;
    // poll also reports a socket writable when its connect has failed; SO_ERROR tells the two
    // apart.
    int error = 0;
    socklen_t size = sizeof error;
    return getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &size) == 0 && error == 0;
}

bool ConnectsUnix(const std::string& path, bool abstract) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const size_t offset = abstract ? 1 : 0;
    // With the 108 bytes of sun_path on Linux, a path of 107 still fits with its terminating zero
    // and one of 108 is refused.
    if (path.size() + offset >= sizeof address.sun_path) return false;
    std::memcpy(address.sun_path + offset, path.data(), path.size());
    // An abstract name is counted exactly; a path with its terminating zero.
    const size_t used = offsetof(sockaddr_un, sun_path) + offset + path.size() + (abstract ? 0 : 1);
    // For the 17 bytes of /tmp/.X11-unix/X0 both kinds come to 20 on Linux: 2 + 1 + 17 with the
    // leading zero, 2 + 17 + 1 with the trailing one.
    const auto length = static_cast<socklen_t>(used);
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    const bool ok = ConnectsWithin(fd, reinterpret_cast<const sockaddr*>(&address), length);
    close(fd);
    return ok;
}

bool ConnectsTcp(const std::string& host, int port) {
    addrinfo hints{};
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    if (getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &found) != 0) return false;
    bool ok = false;
    // The wait applies to each address in turn, so a host with two silent addresses takes about 6
    // s.
    for (addrinfo* at = found; at && !ok; at = at->ai_next) {
        const int fd = socket(at->ai_family, at->ai_socktype | SOCK_CLOEXEC, at->ai_protocol);
        if (fd < 0) continue;
        ok = ConnectsWithin(fd, at->ai_addr, at->ai_addrlen);
        close(fd);
    }
    freeaddrinfo(found);
    return ok;
}

// "[host]:display[.screen]": the local server's socket, abstract or in
// /tmp/.X11-unix, or a TCP port for a named host. Forms this does not
// know ("unix:0", a launchd path) are left to the toolkit.
bool X11Answers(const std::string& display, bool& known) {
    known = false;
    const size_t colon = display.rfind(':');
    if (colon == std::string::npos) return true;
    const std::string host = display.substr(0, colon);
    std::string number = display.substr(colon + 1);
    // "localhost:10.0" leaves "10" here, which leads to port 6010.
    number = number.substr(0, number.find('.'));
    const bool plain = !number.empty() && number.find_first_not_of("0123456789") == std::string::npos;
    if (!plain || host.find('/') != std::string::npos) return true;
    known = true;
    if (host.empty() || host == "unix") {
        const std::string path = "/tmp/.X11-unix/X" + number;
        return ConnectsUnix(path, true) || ConnectsUnix(path, false);
    }
    return ConnectsTcp(host, kX11TcpPortBase + std::atoi(number.c_str()));
}

bool WaylandAnswers(const std::string& display) {
    // An absolute path is used as it stands; any other name is a socket in XDG_RUNTIME_DIR, and
    // without that variable the answer is no.
    if (!display.empty() && display.front() == '/') return ConnectsUnix(display, false);
    const char* runtime = Variable("XDG_RUNTIME_DIR");
    return runtime && ConnectsUnix(std::string(runtime) + "/" + display, false);
}

}  // namespace

bool DisplayAnswers(std::string& problem) {
    if (Variable("QT_QPA_PLATFORM")) return true;
    const char* wayland = Variable("WAYLAND_DISPLAY");
    // A silent Wayland display is not yet a failure: DISPLAY gets its turn, and if that fails too,
    // the message names the X display.
    if (wayland && WaylandAnswers(wayland)) return true;
    if (const char* x11 = Variable("DISPLAY")) {
        bool known = false;
        if (X11Answers(x11, known)) return true;
        problem = "kpxconfig: the display " + std::string(x11) +
                  " does not answer: start the X server, or run kpxconfig under xvfb-run as ./run.sh does, or with "
                  "QT_QPA_PLATFORM=offscreen; kpxupdate needs no display";
        return false;
    }
    if (wayland) {
        problem = "kpxconfig: the Wayland display " + std::string(wayland) +
                  " does not answer: run kpxconfig in a desktop session, under xvfb-run as ./run.sh does, or with "
                  "QT_QPA_PLATFORM=offscreen; kpxupdate needs no display";
        return false;
    }
    problem = "kpxconfig: no display (DISPLAY and WAYLAND_DISPLAY are not set): run it in a desktop session, "
              "under xvfb-run as ./run.sh does, or with QT_QPA_PLATFORM=offscreen; kpxupdate needs no display";
    return false;
}
