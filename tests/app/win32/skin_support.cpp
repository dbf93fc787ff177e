#include "skin_support.h"

#include <cstdio>
#include <cstring>

namespace skintest {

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
    if (d.size() < 54)
        return pic;
    auto le32 = [&](size_t at) {
        return (std::uint32_t)d[at] | (std::uint32_t)d[at + 1] << 8 | (std::uint32_t)d[at + 2] << 16 |
               (std::uint32_t)d[at + 3] << 24;
    };
    std::uint32_t offset = le32(10);
    int w = (int)le32(18), h = (int)le32(22);
    size_t stride = ((size_t)w * 3 + 3) & ~(size_t)3;
    if (d[28] != 24 || w <= 0 || h <= 0 || offset + stride * (size_t)h > d.size())
        return pic;
    pic.w = w;
    pic.h = h;
    pic.px.resize((size_t)w * h);
    for (int y = 0; y < h; y++) {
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
    bi.bmiHeader.biHeight = -bm.bmHeight;
    bi.bmiHeader.biPlanes = 1;
    bi.bmiHeader.biBitCount = 32;
    bi.bmiHeader.biCompression = BI_RGB;
    pic.w = bm.bmWidth;
    pic.h = bm.bmHeight;
    pic.px.resize((size_t)pic.w * pic.h);
    HDC dc = GetDC(nullptr);
    int lines = GetDIBits(dc, bitmap, 0, (UINT)pic.h, pic.px.data(), &bi, DIB_RGB_COLORS);
    ReleaseDC(nullptr, dc);
    if (lines != pic.h)
        return Picture();
    for (auto& p : pic.px)
        p &= 0xFFFFFF;
    return pic;
}

}  // namespace skintest
