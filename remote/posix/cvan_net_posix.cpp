// The UDP socket layer on BSD sockets (the native build and its tests).
#include <arpa/inet.h>
#include <cerrno>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "remote/cvan_engine.h"

namespace {

// BSD sockets need no process-wide set-up, so this reports success and its counterpart does
// nothing.
int32_t Startup() { return 0; }
void Cleanup() {}

void Close(intptr_t* s)
{
    // Descriptor 0 is valid, so only negatives mean closed; storing -1 afterwards makes a second
    // call harmless.
    if (*s >= 0)
        ::close(static_cast<int>(*s));
    *s = -1;
}

int32_t Open(intptr_t* s, int32_t receive, uint16_t port, uint32_t bindAddress)
{
    const int fd = ::socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
    if (fd < 0)
        return errno ? errno : -1;
    const int one = 1;
    const int size = receive ? 1 << 20 : 64 << 10;
    // Non-blocking mode is required: a read with no datagram waiting must return at once instead
    // of stalling the caller.
    int failed = fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK) != 0;
    failed |= setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one) != 0;
    failed |= setsockopt(fd, SOL_SOCKET, SO_BROADCAST, &one, sizeof one) != 0;
    // The result is ignored on purpose: a system that refuses 1 MiB for receiving or 64 KiB for
    // sending still leaves a working socket.
    setsockopt(fd, SOL_SOCKET, receive ? SO_RCVBUF : SO_SNDBUF, &size, sizeof size);
    if (!failed && receive) {
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(port);
        // The address is stored as given, already in network byte order, while the port arrives in
        // host order.
        a.sin_addr.s_addr = bindAddress;
        failed = ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0;
    }
    if (failed) {
        // The error is saved first because close may overwrite errno.
        const int e = errno ? errno : -1;
        ::close(fd);
        *s = -1;
        return e;
    }
    *s = fd;
    return 0;
}

int32_t Receive(intptr_t s, void* buffer, int32_t bytes, uint32_t* address, uint16_t* port)
{
    sockaddr_in from{};
    socklen_t length = sizeof from;
    const ssize_t n = ::recvfrom(static_cast<int>(s), buffer, static_cast<size_t>(bytes), 0,
                                 reinterpret_cast<sockaddr*>(&from), &length);
    // An empty queue and a real error both give -1 and leave address and port untouched; an empty
    // datagram gives 0.
    if (n < 0)
        return -1;
    *address = from.sin_addr.s_addr;
    *port = from.sin_port;
    return static_cast<int32_t>(n);
}

int32_t Send(intptr_t s, const void* data, int32_t bytes, uint32_t address, uint16_t port)
{
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(port);
    to.sin_addr.s_addr = address;
    const ssize_t n = ::sendto(static_cast<int>(s), data, static_cast<size_t>(bytes), 0,
                               reinterpret_cast<const sockaddr*>(&to), sizeof to);
    return n == bytes ? 0 : (errno ? errno : -1);
}

// Initialised by position, so the entries must keep the member order of CvanNetOps; the last three
// stay null.
const CvanNetOps kOps = {Startup, Cleanup, Open, Receive, Send, Close, nullptr, nullptr, nullptr};

} // namespace

const CvanNetOps* CVAN_SystemNetOps()
{
    return &kOps;
}
