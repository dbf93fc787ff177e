// sdxclient: a client of the console's shared block, written from the block's published layout
// only (every offset below is a number from the layout table, nothing is taken from the
// program's own headers). It attaches by name, sets the active flag of its slot, takes state and
// level buffers through their filled flags, writes request packets, reads pushed messages and
// waits for the program to clear the header words at close. Results go to a text file as
// "key value" lines.
//
//   sdxclient <slot 0-3> <out file> dump     every field of the first state buffer it takes
//   sdxclient <slot 0-3> <out file> session  labels, gains, devices, levels, a request, a
//                                            message, the close
#include <windows.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

namespace {

const wchar_t kName[] = L"CVSXRClient{BD6674C1-256E-4865-A023-845330B45E3A}";
const std::uint32_t kBytes = 553984, kSlotBytes = 138288, kStateBytes = 14992, kLevelBytes = 576;

std::uint8_t* g_view;
std::uint32_t g_slot;
FILE* g_out;

std::uint32_t Word(std::uint32_t offset)
{
    return __atomic_load_n(reinterpret_cast<std::uint32_t*>(g_view + offset), __ATOMIC_ACQUIRE);
}
void SetWord(std::uint32_t offset, std::uint32_t v)
{
    __atomic_store_n(reinterpret_cast<std::uint32_t*>(g_view + offset), v, __ATOMIC_RELEASE);
}
std::uint32_t Desc(std::uint32_t at)
{
    return 20 + 204 * g_slot + at;
}
std::uint32_t Data(std::uint32_t at)
{
    return 832 + kSlotBytes * g_slot + at;
}

// Waits until test() holds, up to ms; false on time-out.
template <class F> bool WaitFor(F test, DWORD ms)
{
    const DWORD start = GetTickCount();
    while (!test()) {
        if (GetTickCount() - start > ms)
            return false;
        Sleep(2);
    }
    return true;
}

// Takes a filled state buffer (the writer's when it is filled) into to; false on time-out.
bool TakeState(std::uint8_t* to, DWORD ms)
{
    int got = -1;
    WaitFor([&] {
        const std::uint32_t w = Word(Desc(12 + 12));
        if (w < 3 && Word(Desc(12 + 4 * w)))
            got = (int)w;
        for (int k = 0; got < 0 && k < 3; k++)
            if (Word(Desc(12 + 4 * k)))
                got = k;
        return got >= 0;
    }, ms);
    if (got < 0)
        return false;
    std::memcpy(to, g_view + Data(kStateBytes * got), kStateBytes);
    SetWord(Desc(12 + 4 * got), 0);
    return true;
}

bool TakeLevels(float* to)
{
    for (int k = 0; k < 2; k++) {
        if (Word(Desc(40 + 4 * k))) {
            std::memcpy(to, g_view + Data(44976 + kLevelBytes * k), kLevelBytes);
            SetWord(Desc(40 + 4 * k), 0);
            return true;
        }
    }
    return false;
}

// The request ring's header lies at descriptor 72, the message ring's at 136: table offset,
// entry count, read index, write index, ring offset, write offset, ring size (from the header).
bool WritePacket(const void* bytes, std::uint32_t n)
{
    const std::uint32_t h = Desc(72);
    const std::uint32_t table = h + Word(h), count = Word(h + 4), ring = h + Word(h + 16), size = Word(h + 24);
    const std::uint32_t wi = Word(h + 12), start = Word(h + 20);
    if (count != 256 || size != 65536 || wi >= count || start >= size || Word(table + 8 * wi + 4) != 0)
        return false;
    for (std::uint32_t i = 0; i < n; i++)
        g_view[ring + (start + i) % size] = static_cast<const std::uint8_t*>(bytes)[i];
    SetWord(h + 20, (start + n) % size);
    SetWord(h + 12, (wi + 1) % count);
    SetWord(table + 8 * wi, start);
    SetWord(table + 8 * wi + 4, n);
    return true;
}

// One message, or an empty string when there is none.
std::string ReadMessage()
{
    const std::uint32_t h = Desc(136);
    const std::uint32_t table = h + Word(h), count = Word(h + 4), ring = h + Word(h + 16), size = Word(h + 24);
    const std::uint32_t ri = Word(h + 8);
    if (count != 1024 || size != 16384 || ri >= count)
        return {};
    const std::uint32_t at = Word(table + 8 * ri), n = Word(table + 8 * ri + 4);
    if (n == 0 || n > size || at >= size)
        return {};
    std::string got(n, '\0');
    for (std::uint32_t i = 0; i < n; i++)
        got[i] = (char)g_view[ring + (at + i) % size];
    SetWord(h + 8, (ri + 1) % count);
    SetWord(table + 8 * ri + 4, 0);
    return got;
}

std::uint32_t W(const std::uint8_t* s, std::uint32_t at)
{
    std::uint32_t v;
    std::memcpy(&v, s + at, 4);
    return v;
}
float F(const std::uint8_t* s, std::uint32_t at)
{
    float v;
    std::memcpy(&v, s + at, 4);
    return v;
}
std::string Text16(const std::uint8_t* s, std::uint32_t at, int chars)
{
    std::string t;
    for (int i = 0; i < chars; i++) {
        std::uint16_t c;
        std::memcpy(&c, s + at + 2 * i, 2);
        if (!c)
            break;
        t += c < 0x80 ? (char)c : '?';
    }
    return t;
}

// Every field of the state record by its offset: words as hex, bytes as hex, texts as text.
void Dump(const std::uint8_t* s)
{
    for (std::uint32_t at = 0; at < 68; at += 4)
        std::fprintf(g_out, "w%u %08X\n", at, W(s, at));
    for (int i = 0; i < 16; i++) {
        const std::uint32_t e = 68 + 264 * i;
        std::fprintf(g_out, "dev%d %u %u %s\n", i, W(s, e), W(s, e + 4), Text16(s, e + 8, 128).c_str());
    }
    for (int i = 0; i < 8; i++) {
        const std::uint32_t e = 4292 + 240 * i;
        std::fprintf(g_out, "strip%d %s", i, Text16(s, e, 64).c_str());
        for (int w = 0; w < 28; w++)
            std::fprintf(g_out, " %08X", W(s, e + 128 + 4 * w));
        std::fprintf(g_out, "\n");
    }
    for (int i = 0; i < 8; i++) {
        const std::uint32_t e = 6212 + 928 * i;
        std::fprintf(g_out, "bus%d %s %08X %08X %08X\n", i, Text16(s, e, 64).c_str(), W(s, e + 128),
                     W(s, e + 128 + 4), W(s, e + 128 + 4 * 197));
    }
    for (std::uint32_t at = 13636; at < 13700; at += 4)
        std::fprintf(g_out, "w%u %08X\n", at, W(s, at));
    for (std::uint32_t at = 13700; at < 13840; at++)
        std::fprintf(g_out, "b%u %02X\n", at, s[at]);
    for (int i = 0; i < 16; i++) {
        const std::uint32_t e = 13840 + 72 * i;
        char ip[33] = {}, name[17] = {};
        std::memcpy(ip, s + e, 32);
        std::memcpy(name, s + e + 32, 16);
        std::fprintf(g_out, "stream%d %s %s %u %u %02X %02X %02X %02X %02X %02X\n", i, ip, name, W(s, e + 48),
                     W(s, e + 52), s[e + 64], s[e + 65], s[e + 66], s[e + 67], s[e + 68], s[e + 69]);
    }
}

int Session()
{
    static std::uint8_t s[14992];
    if (!TakeState(s, 20000))
        return 10;
    std::fprintf(g_out, "size %u\n", W(s, 0));
    std::fprintf(g_out, "preferredSR %u\n", W(s, 16));
    for (int i = 0; i < 8; i++)
        std::fprintf(g_out, "strip%d %s\n", i + 1, Text16(s, 4292 + 240 * i, 64).c_str());
    for (int i = 0; i < 8; i++)
        std::fprintf(g_out, "bus%d %s\n", i + 1, Text16(s, 6212 + 928 * i, 64).c_str());
    std::fprintf(g_out, "strip1dB %.2f\nstrip2dB %.2f\n", F(s, 4292 + 128 + 4), F(s, 4292 + 240 + 128 + 4));
    std::fprintf(g_out, "busA1dB %.2f\n", F(s, 6212 + 128 + 4));
    std::fprintf(g_out, "in1 %u %u %s\n", W(s, 68), W(s, 72), Text16(s, 76, 128).c_str());
    std::fprintf(g_out, "outA1 %u %u %s\n", W(s, 2180), W(s, 2184), Text16(s, 2188, 128).c_str());
    std::fflush(g_out);

    // Levels for a while: the largest peak of input 1, input 2 and bus A1, and the gap words.
    float in1 = 0, in2 = 0, a1 = 0, gap = 0;
    int records = 0;
    const DWORD start = GetTickCount();
    while (GetTickCount() - start < 3000 || records < 20) {
        if (GetTickCount() - start > 30000)
            break;
        float r[144];
        if (!TakeLevels(r)) {
            Sleep(5);
            continue;
        }
        records++;
        in1 = std::fmax(in1, std::fmax(r[0], r[1]));
        in2 = std::fmax(in2, std::fmax(r[2], r[3]));
        a1 = std::fmax(a1, std::fmax(r[64], r[65]));
        for (int k = 34; k < 64; k++)
            gap = std::fmax(gap, std::fabs(r[k]));
    }
    std::fprintf(g_out, "levels %d\nin1peak %.4f\nin2peak %.4f\nA1peak %.4f\ngap %.4f\n", records, in1, in2, a1, gap);

    const char request[] = "strip 1 mute on";
    std::fprintf(g_out, "request %d\n", WritePacket(request, sizeof request) ? 1 : 0);
    std::fflush(g_out);
    std::string message;
    WaitFor([&] { return !(message = ReadMessage()).empty(); }, 30000);
    std::fprintf(g_out, "message");
    for (unsigned char c : message)
        std::fprintf(g_out, " %02X", c);
    std::fprintf(g_out, "\n");
    const char done[] = "done";
    WritePacket(done, sizeof done);
    std::fflush(g_out);
    const bool closed = WaitFor([] { return Word(0) == 0 && Word(4) == 0; }, 30000);
    std::fprintf(g_out, "closed %d\n", closed ? 1 : 0);
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 4)
        return 2;
    g_slot = (std::uint32_t)std::atoi(argv[1]) & 3;
    g_out = std::fopen(argv[2], "wb");
    if (!g_out)
        return 3;
    HANDLE mapping = nullptr;
    WaitFor([&] { return (mapping = OpenFileMappingW(FILE_MAP_ALL_ACCESS, FALSE, kName)) != nullptr; }, 30000);
    if (!mapping) {
        std::fprintf(g_out, "attach 0\n");
        return 4;
    }
    g_view = static_cast<std::uint8_t*>(MapViewOfFile(mapping, FILE_MAP_ALL_ACCESS, 0, 0, kBytes));
    if (!g_view)
        return 5;
    WaitFor([] { return Word(0) == 0x03000103u && Word(4) == 3; }, 30000);
    std::fprintf(g_out, "attach 1\nversion %08X\nedition %u\nslotsize %u\n", Word(0), Word(4), Word(8));
    std::fprintf(g_out, "channels %u %u %u %u\n", Word(Desc(12 + 20)), Word(Desc(12 + 24)), Word(Desc(40 + 16)),
                 Word(Desc(40 + 20)));
    SetWord(Desc(0), 1);
    int rc = 0;
    if (std::strcmp(argv[3], "dump") == 0) {
        static std::uint8_t s[14992];
        // The initial buffer 0 was written at creation; the dump takes the one published after
        // the active flag was set.
        if (Word(Desc(12)))
            SetWord(Desc(12), 0);
        rc = TakeState(s, 30000) ? 0 : 10;
        if (rc == 0)
            Dump(s);
    } else {
        rc = Session();
    }
    SetWord(Desc(0), 0);
    std::fprintf(g_out, "end %d\n", rc);
    std::fclose(g_out);
    UnmapViewOfFile(g_view);
    CloseHandle(mapping);
    return rc;
}
