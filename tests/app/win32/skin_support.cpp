/*
 * Supplies the skin tests with expected and actual pixels in one format, 0x00RRGGBB with the top
 * row first, so they compare directly. Expected pictures come from the generator's BMP files,
 * actual ones from GDI bitmaps or from a screenshot that a script takes on the X side. The
 * measuring functions then read screen pixels through Screen::At. Loaders report failure as an
 * empty picture or false, and callers must check that first, because the At functions don't check
 * their bounds.
 */
#include "skin_support.h"

#include <cstdio>
#include <cstring>

namespace skintest {

// The result ends in a backslash so that a file name can be appended directly.
std::string GeneratorFolder()
{
    char path[MAX_PATH];
    DWORD n = GetModuleFileNameA(nullptr, path, MAX_PATH);
    std::string p(path, n);
    p = p.substr(0, p.find_last_of("\\/"));
    return p + "\\..\\app\\skin\\";
}

std::vector<std::uint8_t> ReadGeneratorFile(const char* name)
{
    std::vector<std::uint8_t> data;
    FILE* f = std::fopen((GeneratorFolder() + name).c_str(), "rb");
    if (!f)
        return data;
    std::uint8_t buf[65536];
    size_t got;
    while ((got = std::fread(buf, 1, sizeof buf, f)) > 0)
        data.insert(data.end(), buf, buf + got);
    std::fclose(f);
    return data;
}

Picture ReadGeneratorPicture(const char* name)
{
    Picture pic;
    std::vector<std::uint8_t> d = ReadGeneratorFile(name);
    // 54 bytes are the 14-byte file header and the 40-byte info header; the fixed offsets read
    // below all lie inside them.
    if (d.size() < 54)
        return pic;
    auto le32 = [&](size_t at) {
        return (std::uint32_t)d[at] | (std::uint32_t)d[at + 1] << 8 | (std::uint32_t)d[at + 2] << 16 |
               (std::uint32_t)d[at + 3] << 24;
    };
    std::uint32_t offset = le32(10);
    int w = (int)le32(18), h = (int)le32(22);
    // BMP rows are padded to a multiple of 4 bytes: w = 5 gives 15 bytes of pixels and a stride of
    // 16.
    size_t stride = ((size_t)w * 3 + 3) & ~(size_t)3;
    if (d[28] != 24 || w <= 0 || h <= 0 || offset + stride * (size_t)h > d.size())
        return pic;
    pic.w = w;
    pic.h = h;
    pic.px.resize((size_t)w * h);
    for (int y = 0; y < h; y++) {
        // The file stores the bottom row first, so y = 0 reads its last row. Pixels are stored
        // blue, green, red.
        const std::uint8_t* row = d.data() + offset + stride * (size_t)(h - 1 - y);
        for (int x = 0; x < w; x++)
            pic.px[(size_t)y * w + x] = (std::uint32_t)row[3 * x + 2] << 16 | (std::uint32_t)row[3 * x + 1] << 8 | row[3 * x];
    }
    return pic;
}

Picture ReadBitmap(HBITMAP bitmap)
{
    Picture pic;
    BITMAP bm;
    if (!bitmap || !GetObjectW(bitmap, sizeof bm, &bm))
        return pic;
    BITMAPINFO bi;
    std::memset(&bi, 0, sizeof bi);
    bi.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    bi.bmiHeader.biWidth = bm.bmWidth;
    // A negative height asks for the top row first, the order Picture keeps.
    bi.bmiHeader.biHeight = -bm.bmHeight;
    bi.bmiHeader.biPlanes = 1;
    bi.bmiHeader.biBitCount = 32;
    bi.bmiHeader.biCompression = BI_RGB;
    pic.w = bm.bmWidth;
    pic.h = bm.bmHeight;
    pic.px.resize((size_t)pic.w * pic.h);
    HDC dc = GetDC(nullptr);
    // GetDIBits requires that the bitmap isn't selected into a device context, so callers deselect
    // it first.
    int lines = GetDIBits(dc, bitmap, 0, (UINT)pic.h, pic.px.data(), &bi, DIB_RGB_COLORS);
    ReleaseDC(nullptr, dc);
    if (lines != pic.h)
        return Picture();
    // The fourth byte carries no colour and may hold anything; clearing it lets these pixels equal
    // those of ReadGeneratorPicture.
    for (auto& p : pic.px)
        p &= 0xFFFFFF;
    return pic;
}

}  // namespace skintest

#include "common/win32/host_shell.h"

namespace skintest {

std::uint32_t Screen::At(int x, int y) const
{
    // Three bytes per pixel without row padding. The casts below stop a signed char such as 0xFF
    // from spreading into the higher bytes.
    size_t i = ((size_t)y * w + x) * 3;
    return (std::uint32_t)(std::uint8_t)rgb[i] << 16 | (std::uint32_t)(std::uint8_t)rgb[i + 1] << 8 |
           (std::uint8_t)rgb[i + 2];
}

bool Shoot(const std::string& unixPng, Screen* screen)
{
    std::string raw = TEST_BedDir() + "/screen_shot.rgb";
    TestScript job;
    if (!TEST_StartScript("skinshot",
                          "import -window root '" + unixPng + "' && convert '" + unixPng + "' -depth 8 'rgb:" + raw +
                              "'\n",
                          &job))
        return false;
    int rc = -1;
    // Gives up after 6000 sleeps of 10 ms, about a minute; rc then never becomes 0 and the result
    // is false.
    for (int i = 0; i < 6000 && !TEST_ScriptEnded(job, &rc); i++) {
        MSG m;
        while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&m);
            DispatchMessageW(&m);
        }
        Sleep(10);
    }
    screen->rgb = TEST_ReadFile(raw);
    screen->w = GetSystemMetrics(SM_CXSCREEN);
    screen->h = GetSystemMetrics(SM_CYSCREEN);
    // The raw file has no header, so only its length can show that it matches the screen size.
    return rc == 0 && screen->rgb.size() == (size_t)screen->w * screen->h * 3;
}

std::string CwdUnix()
{
    char buf[MAX_PATH];
    DWORD n = GetCurrentDirectoryA(MAX_PATH, buf);
    std::string p(buf, n);
    // Wine maps drive Z: to the Unix root by default: Z:\tmp\t becomes /tmp/t.
    if (p.size() >= 2 && (p[0] == 'Z' || p[0] == 'z') && p[1] == ':')
        p = p.substr(2);
    for (char& c : p)
        if (c == '\\')
            c = '/';
    return p;
}

int LitRows(const Screen& s, int x, int top, int h, const Picture& lit, const Picture& unlit, int px)
{
    int n = 0;
    for (int y = h - 1; y >= 0; y--) {
        if (s.At(x, top + y) != lit.At(px, y))
            break;
        n++;
    }
    // A gap row looks the same lit or unlit, so it proves nothing at the top of the run. If rows 9
    // to 5 of 10 match and row 5 is a gap, n drops from 5 to 4.
    while (n > 0 && lit.At(px, h - n) == unlit.At(px, h - n))
        n--;
    return n;
}

// The right and bottom edges are exclusive.
int CountColour(const Screen& s, int l, int t, int r, int b, std::uint32_t colour)
{
    int n = 0;
    for (int y = t; y < b; y++)
        for (int x = l; x < r; x++)
            n += s.At(x, y) == colour;
    return n;
}

// A rectangle of a picture as a picture of its own.
Picture Part(const Picture& src, int x, int y, int w, int h)
{
    Picture p;
    p.w = w;
    p.h = h;
    p.px.resize((size_t)w * h);
    for (int j = 0; j < h; j++)
        for (int i = 0; i < w; i++)
            p.px[(size_t)j * w + i] = src.At(x + i, y + j);
    return p;
}

}  // namespace skintest
