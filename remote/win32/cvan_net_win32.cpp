// The UDP socket layer on Winsock, and the multimedia task of the UDP thread.
#include <winsock2.h>
#include <windows.h>
#include <iphlpapi.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "remote/cvan_engine.h"

namespace {

typedef HANDLE(WINAPI* AvSetFn)(LPCSTR, LPDWORD);
typedef BOOL(WINAPI* AvRevertFn)(HANDLE);
HMODULE g_avrt = nullptr;
AvSetFn g_avSet = nullptr;
AvRevertFn g_avRevert = nullptr;

// Loads Avrt.dll once and looks up its two entry points. The result is WSAStartup's alone, so
// without the library startup can still succeed and JoinTask returns null.
int32_t Startup()
{
    WSADATA data;
    const int r = WSAStartup(MAKEWORD(1, 1), &data);
    if (!g_avrt) {
        g_avrt = LoadLibraryW(L"Avrt.dll");
        if (g_avrt) {
            g_avSet = reinterpret_cast<AvSetFn>(reinterpret_cast<void*>(
                GetProcAddress(g_avrt, "AvSetMmThreadCharacteristicsA")));
            g_avRevert = reinterpret_cast<AvRevertFn>(reinterpret_cast<void*>(
                GetProcAddress(g_avrt, "AvRevertMmThreadCharacteristics")));
        }
    }
    return r;
}

// Clearing the pointers makes JoinTask and LeaveTask do nothing afterwards and lets a later
// Startup load the library again.
void Cleanup()
{
    WSACleanup();
    if (g_avrt)
        FreeLibrary(g_avrt);
    g_avrt = nullptr;
    g_avSet = nullptr;
    g_avRevert = nullptr;
}

// Resetting the handle to -1 makes a second call do nothing.
void Close(intptr_t* s)
{
    if (*s >= 0) {
        shutdown(static_cast<SOCKET>(*s), SD_BOTH);
        closesocket(static_cast<SOCKET>(*s));
    }
    *s = -1;
}

// Makes a non-blocking UDP socket and returns 0 or a nonzero error code. port is in host order and
// bindAddress in network order; a sending socket is not bound and uses neither.
int32_t Open(intptr_t* s, int32_t receive, uint16_t port, uint32_t bindAddress)
{
    SOCKET fd = socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
    if (fd == INVALID_SOCKET)
        return WSAGetLastError();
    u_long nonBlocking = 1;
    BOOL on = TRUE, off = FALSE;
    DWORD zero = 0;
    // A receiver asks for 1 << 20 = 1,048,576 bytes of buffer, a sender for 64 << 10 = 65,536. A
    // refused size does not fail the open.
    int size = receive ? 1 << 20 : 64 << 10;
    int failed = ioctlsocket(fd, FIONBIO, &nonBlocking) != 0;
    BOOL debug = FALSE;
    int length = sizeof debug;
    if (getsockopt(fd, SOL_SOCKET, SO_DEBUG, reinterpret_cast<char*>(&debug), &length) == 0 && debug)
        setsockopt(fd, SOL_SOCKET, SO_DEBUG, reinterpret_cast<const char*>(&off), sizeof off);
    setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, reinterpret_cast<const char*>(&zero), sizeof zero);
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, reinterpret_cast<const char*>(&zero), sizeof zero);
    // Address reuse must be set before bind to have an effect on it. Non-blocking mode, reuse and
    // broadcast are required, so a failure of one gives up the socket.
    failed |= setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, reinterpret_cast<const char*>(&on), sizeof on) != 0;
    failed |= setsockopt(fd, SOL_SOCKET, SO_BROADCAST, reinterpret_cast<const char*>(&on), sizeof on) != 0;
    setsockopt(fd, SOL_SOCKET, receive ? SO_RCVBUF : SO_SNDBUF, reinterpret_cast<const char*>(&size), sizeof size);
    if (!failed && receive) {
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(port);
        a.sin_addr.s_addr = bindAddress;
        failed = bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0;
    }
    if (failed) {
        // The error is read before closesocket, which can replace it.
        const int e = WSAGetLastError();
        closesocket(fd);
        *s = -1;
        return e ? e : -1;
    }
    *s = static_cast<intptr_t>(fd);
    return 0;
}

// Returns the datagram's length, which can be 0, or -1. On a non-blocking socket -1 also covers
// nothing waiting; address and port are then left alone. On success both are in network byte
// order.
int32_t Receive(intptr_t s, void* buffer, int32_t bytes, uint32_t* address, uint16_t* port)
{
    sockaddr_in from{};
    int length = sizeof from;
    const int n = recvfrom(static_cast<SOCKET>(s), static_cast<char*>(buffer), bytes, 0,
                           reinterpret_cast<sockaddr*>(&from), &length);
    if (n == SOCKET_ERROR)
        return -1;
    *address = from.sin_addr.s_addr;
    *port = from.sin_port;
    return n;
}

// Returns 0 when the whole datagram was taken, else the Winsock error or -1. port is in host
// order, address in network order.
int32_t Send(intptr_t s, const void* data, int32_t bytes, uint32_t address, uint16_t port)
{
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(port);
    to.sin_addr.s_addr = address;
    const int n = sendto(static_cast<SOCKET>(s), static_cast<const char*>(data), bytes, 0,
                         reinterpret_cast<const sockaddr*>(&to), sizeof to);
    if (n == SOCKET_ERROR) {
        const int e = WSAGetLastError();
        return e ? e : -1;
    }
    return n == bytes ? 0 : -1;
}

// The handle belongs to the calling thread and goes to LeaveTask on that same thread. Null means
// the function is unavailable or the call failed.
void* JoinTask(const char* name)
{
    if (!g_avSet)
        return nullptr;
    DWORD index = 0;
    return g_avSet(name, &index);
}

void LeaveTask(void* handle)
{
    if (g_avRevert && handle)
        g_avRevert(static_cast<HANDLE>(handle));
}

void CopyText(char* out, size_t size, const char* text)
{
    std::snprintf(out, size, "%s", text ? text : "");
}

// Fills at most max entries and returns how many, or a negative code. The IP, mask and gateway
// texts come from the first entry of the adapter's lists.
int32_t ListAdapters(CvanAdapter* out, int32_t max)
{
    typedef DWORD(WINAPI * GetAdaptersInfoFn)(PIP_ADAPTER_INFO, PULONG);
    static HMODULE library = LoadLibraryW(L"iphlpapi.dll");
    GetAdaptersInfoFn get = library ? reinterpret_cast<GetAdaptersInfoFn>(reinterpret_cast<void*>(
                                          GetProcAddress(library, "GetAdaptersInfo")))
                                    : nullptr;
    if (!get)
        return -1;
    ULONG size = 704;
    void* buffer = std::malloc(size);
    if (!buffer)
        return -200;
    DWORD r = get(static_cast<PIP_ADAPTER_INFO>(buffer), &size);
    // The failed call has put the needed byte count in size, so the second buffer fits unless the
    // list grows in between.
    if (r == ERROR_BUFFER_OVERFLOW) {
        std::free(buffer);
        buffer = std::malloc(size);
        if (!buffer)
            return -201;
        r = get(static_cast<PIP_ADAPTER_INFO>(buffer), &size);
    }
    if (r != NO_ERROR) {
        std::free(buffer);
        // No adapter is an empty table, not a failure.
        return r == ERROR_NO_DATA ? 0 : -202;
    }
    int32_t n = 0;
    for (PIP_ADAPTER_INFO a = static_cast<PIP_ADAPTER_INFO>(buffer); a && n < max; a = a->Next, n++) {
        CvanAdapter& e = out[n];
        CopyText(e.name, sizeof e.name, a->AdapterName);
        CopyText(e.description, sizeof e.description, a->Description);
        // The limit of 4 holds a dot, two digits and the terminator. Bytes 0x00 and 0x1B give 00
        // and then 00.1B; eight bytes take 2 + 7 * 3 = 23 characters.
        char* p = e.hardware;
        for (UINT k = 0; k < a->AddressLength && k < 8; k++)
            p += std::snprintf(p, 4, k ? ".%02X" : "%02X", a->Address[k]);
        CopyText(e.ip, sizeof e.ip, a->IpAddressList.IpAddress.String);
        CopyText(e.mask, sizeof e.mask, a->IpAddressList.IpMask.String);
        CopyText(e.gateway, sizeof e.gateway, a->GatewayList.IpAddress.String);
    }
    std::free(buffer);
    return n;
}

const CvanNetOps kOps = {Startup, Cleanup, Open, Receive, Send, Close, JoinTask, LeaveTask, ListAdapters};

} // namespace

const CvanNetOps* CVAN_SystemNetOps()
{
    return &kOps;
}
