// Loading, unscrambling and cutting of the skin pictures.
#include "app/skin.h"

#include <windows.h>
#include <shellapi.h>

#include <cstring>
#include <new>

#include "app/app_context.h"
#include "app/layout.h"
#include "app/skin_scramble.h"
#include "app/win32/mw_paint.h"
#include "foundation/md5.h"

namespace {

// Looks up the resource as raw data (type 10, RT_RCDATA) in the program's own module. The returned
// memory belongs to the module: read it, but never write or free it. On failure the result is null
// and the length is 0.
const std::uint8_t* ResourceBytes(int resource, std::uint32_t* length)
{
    *length = 0;
    HMODULE module = GetModuleHandleW(nullptr);
    HRSRC info = FindResourceW(module, MAKEINTRESOURCEW(resource), MAKEINTRESOURCEW(10));
    if (!info)
        return nullptr;
    HGLOBAL data = LoadResource(module, info);
    if (!data)
        return nullptr;
    const void* bytes = LockResource(data);
    if (!bytes)
        return nullptr;
    *length = SizeofResource(module, info);
    return static_cast<const std::uint8_t*>(bytes);
}

void Wipe(std::uint8_t* p, std::uint32_t n)
{
    // Writing through a volatile pointer keeps the compiler from dropping these stores, which it
    // could otherwise do because the buffer is freed right after.
    volatile std::uint8_t* v = p;
    for (std::uint32_t i = 0; i < n; i++)
        v[i] = 0;
}

HBITMAP H(void* p) { return static_cast<HBITMAP>(p); }

// Takes edges rather than a size: 235, 35, 585, 90 becomes a frame 350 wide and 55 high. A null
// record draws nothing.
void FillRectWith(void* target, int l, int t, int r, int b, const MwPenBrush* record)
{
    if (record)
        SKIN_DrawFrame(target, l, t, r - l, b - t, record->brush, record->pen);
}

} // namespace

// Both readers of resources go through this pointer, so another source can be put in its place.
// Null counts as "no resource".
SkinResourceSourceFn g_skinResourceSource = ResourceBytes;

// The pictures lie in two arrays as on/off pairs, on at the even index. A -1 in kFirst sends the
// bus to kMore: bus 3 switched off has kFirst -1 and kMore 0, so it yields busAssignMore[1]. The
// set keeps ownership of the returned handle.
void* SKIN_BusAssignPicture(const SkinBitmapSet* set, int bus, bool on)
{
    static const int kFirst[8] = {0, 2, 4, -1, -1, 6, 8, -1};   // A1, A2, A3, B1, B2
    static const int kMore[8] = {-1, -1, -1, 0, 2, -1, -1, 4};  // A4, A5, B3
    if (!set || bus < 0 || bus > 7)
        return nullptr;
    int k = on ? 0 : 1;
    return kFirst[bus] >= 0 ? set->busAssign[kFirst[bus] + k] : set->busAssignMore[kMore[bus] + k];
}

// Same pairing as SKIN_BusAssignPicture, on the tape arrays: bus 7 switched on yields
// tapeRouteMore[4].
void* SKIN_TapeRoutePicture(const SkinBitmapSet* set, int bus, bool on)
{
    static const int kFirst[8] = {0, 2, 4, -1, -1, 6, 8, -1};
    static const int kMore[8] = {-1, -1, -1, 0, 2, -1, -1, 4};
    if (!set || bus < 0 || bus > 7)
        return nullptr;
    int k = on ? 0 : 1;
    return kFirst[bus] >= 0 ? set->tapeRoute[kFirst[bus] + k] : set->tapeRouteMore[kMore[bus] + k];
}

// Builds a bitmap from a complete BMP file held in memory. The caller owns the result and frees it
// with DeleteObject; null means the image was refused or the section could not be made.
void* SKIN_BmpImageToDib(const std::uint8_t* image, std::uint32_t length)
{
    SkinBmpInfo info;
    if (SKIN_CheckBmpImage(image, length, &info) != SKIN_BMP_OK)
        return nullptr;
    BITMAPINFO bi;
    std::memset(&bi, 0, sizeof bi);
    // The info header starts right behind the 14-byte file header.
    std::memcpy(&bi.bmiHeader, image + 14, sizeof(BITMAPINFOHEADER));
    void* bits = nullptr;
    HBITMAP dib = CreateDIBSection(nullptr, &bi, DIB_RGB_COLORS, &bits, nullptr, 0);
    if (!dib || !bits) {
        if (dib)
            DeleteObject(dib);
        return nullptr;
    }
    // A negative height marks rows stored from the top down; the size needs only their number.
    std::uint32_t rows = (std::uint32_t)(info.height < 0 ? -info.height : info.height);
    std::uint32_t size = info.stride * rows;
    // This is an unsigned subtraction, so it relies on the check above having put the pixel offset
    // inside the image.
    std::uint32_t available = length - info.pixelOffset;
    // The smaller of the two sizes bounds the copy, so a short file is not read past its end and a
    // long one does not overrun the section.
    std::memcpy(bits, image + info.pixelOffset, available < size ? available : size);
    GdiFlush();
    return dib;
}

// Returns a bitmap the caller owns, or null. A null table selects the unscrambling that needs only
// the seed.
void* SKIN_LoadScrambledPicture(std::int32_t seed, const std::uint8_t* table, std::uint8_t* digestOut,
                                int resource)
{
    std::uint32_t length = 0;
    const std::uint8_t* stored = g_skinResourceSource ? g_skinResourceSource(resource, &length) : nullptr;
    if (!stored || length == 0)
        return nullptr;
    std::uint8_t* copy = new (std::nothrow) std::uint8_t[length];
    if (!copy)
        return nullptr;
    // Unscrambling works in place and resource memory is read-only, so it needs a private copy.
    std::memcpy(copy, stored, length);
    // The digest covers the bytes as stored, before unscrambling, because SKIN_Build derives the
    // key of the next resource from it.
    if (digestOut)
        MD5_Digest(copy, length, digestOut);
    if (table)
        SKIN_UnscrambleWithTable(seed, copy, length, table);
    else
        SKIN_UnscrambleSeedOnly(seed, copy, length);
    void* dib = SKIN_BmpImageToDib(copy, length);
    Wipe(copy, length);
    delete[] copy;
    return dib;
}

// Copies a rectangle of the source into a new bitmap that the caller owns; the source stays as it
// is. The source must not be selected into another device context at the time, or selecting it
// here fails.
void* SKIN_CutPiece(void* window, void* source, int x, int y, int w, int h)
{
    if (!source || w <= 0 || h <= 0)
        return nullptr;
    HDC screen = GetDC(static_cast<HWND>(window));
    // A 32-bit section holds every screen colour exactly and is copied to the screen and to
    // memory bitmaps several times faster than a device bitmap where the display is remote.
    BITMAPINFO bi;
    std::memset(&bi, 0, sizeof bi);
    bi.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    bi.bmiHeader.biWidth = w;
    // The negative height makes the first row in memory the top one.
    bi.bmiHeader.biHeight = -h;
    bi.bmiHeader.biPlanes = 1;
    bi.bmiHeader.biBitCount = 32;
    bi.bmiHeader.biCompression = BI_RGB;
    void* bits = nullptr;
    HBITMAP piece = CreateDIBSection(screen, &bi, DIB_RGB_COLORS, &bits, nullptr, 0);
    if (piece) {
        HDC src = CreateCompatibleDC(screen);
        HDC dst = CreateCompatibleDC(screen);
        HGDIOBJ oldSrc = SelectObject(src, H(source));
        HGDIOBJ oldDst = SelectObject(dst, piece);
        BitBlt(dst, 0, 0, w, h, src, x, y, SRCCOPY);
        // The bitmaps are taken out before the contexts go, so that later calls can select or
        // delete them.
        SelectObject(src, oldSrc);
        SelectObject(dst, oldDst);
        DeleteDC(src);
        DeleteDC(dst);
    }
    ReleaseDC(static_cast<HWND>(window), screen);
    return piece;
}

// Copies the whole piece with its upper left corner at (x, y); the size comes from the piece
// itself. Neither bitmap changes owner.
void SKIN_PastePiece(void* target, int x, int y, void* piece)
{
    if (!target || !piece)
        return;
    BITMAP bm;
    if (!GetObjectW(H(piece), sizeof bm, &bm))
        return;
    HDC src = CreateCompatibleDC(nullptr);
    HDC dst = CreateCompatibleDC(nullptr);
    HGDIOBJ oldSrc = SelectObject(src, H(piece));
    HGDIOBJ oldDst = SelectObject(dst, H(target));
    BitBlt(dst, x, y, bm.bmWidth, bm.bmHeight, src, 0, 0, SRCCOPY);
    SelectObject(src, oldSrc);
    SelectObject(dst, oldDst);
    DeleteDC(src);
    DeleteDC(dst);
}

void SKIN_DrawFrame(void* target, int x, int y, int w, int h, void* brush, void* pen)
{
    if (!target)
        return;
    HDC dc = CreateCompatibleDC(nullptr);
    HGDIOBJ oldBitmap = SelectObject(dc, H(target));
    // A null pen or brush is replaced by the stock one that draws nothing, so a caller can ask for
    // the outline or the filling alone.
    HGDIOBJ oldPen = SelectObject(dc, pen ? static_cast<HGDIOBJ>(pen) : GetStockObject(NULL_PEN));
    HGDIOBJ oldBrush = SelectObject(dc, brush ? static_cast<HGDIOBJ>(brush) : GetStockObject(NULL_BRUSH));
    // Rectangle leaves out the right and bottom coordinates, so with a pen the frame covers
    // exactly w by h pixels. With the null pen the filled area is one pixel smaller each way.
    Rectangle(dc, x, y, x + w, y + h);
    // The pen and brush belong to the caller and are only put back, not deleted.
    SelectObject(dc, oldBrush);
    SelectObject(dc, oldPen);
    SelectObject(dc, oldBitmap);
    DeleteDC(dc);
}

// The order matters: the piece is copied first, and only then is its place painted over or covered
// with another picture. The new piece belongs to the caller.
void* SKIN_CutLayoutPiece(AppContext* app, void* window, int row, void* paste, const MwPenBrush* record)
{
    if (!app || row < 0 || row >= LAYOUT_ROWS)
        return nullptr;
    const LayoutRow& r = ControlLayoutTable[row];
    void* piece = SKIN_CutPiece(window, app->skin.background, r.x, r.y, r.w, r.h);
    // The frame reaches one pixel beyond the piece on each side: a piece at (10, 20) sized 30 x 40
    // is erased from (9, 19) with 32 x 42.
    if (record)
        SKIN_DrawFrame(app->skin.background, r.x - 1, r.y - 1, r.w + 2, r.h + 2, record->brush, record->pen);
    if (paste)
        SKIN_PastePiece(app->skin.background, r.x, r.y, paste);
    return piece;
}

// Returns 0, or -2, -3 or -4 when the main, settings or recorder picture fails. Pieces made before
// a failure stay in the set for SKIN_Free. Start with an emptied set, because handles are
// overwritten without being deleted.
int SKIN_Build(AppContext* app, void* window)
{
    if (!app)
        return -2;
    SkinBitmapSet& s = app->skin;
    // Points into the application's drawing records, which therefore have to be filled before the
    // skin is built.
    const MwPenBrush* erase = &app->drawing.records[1];
    std::uint8_t digest[16];

    // The first picture has no predecessor to supply a table, so it is opened with the seed alone;
    // its digest starts the chain of keys.
    s.background = SKIN_LoadScrambledPicture(SKIN_FIRST_SEED, nullptr, digest, SKIN_RES_MAIN);
    if (!s.background)
        return -2;

    // cut erases the piece's place on the background, while keep leaves it visible there. Swapping
    // them changes the background as well as the piece.
    auto cut = [&](int row) { return SKIN_CutLayoutPiece(app, window, row, nullptr, erase); };
    auto keep = [&](int row) {
        const LayoutRow& r = ControlLayoutTable[row];
        return SKIN_CutPiece(window, s.background, r.x, r.y, r.w, r.h);
    };
    // The unlit picture has to be cut first, since it then covers the places of both lit ones. Its
    // own place is left untouched.
    auto meter = [&](int unlitRow, int litRow, int altRow, void** unlit, void** lit, void** alt) {
        *unlit = SKIN_CutLayoutPiece(app, window, unlitRow, nullptr, nullptr);
        *lit = SKIN_CutLayoutPiece(app, window, litRow, *unlit, nullptr);
        *alt = SKIN_CutLayoutPiece(app, window, altRow, *unlit, nullptr);
    };
    meter(4, 0, 2, &s.stripMeterUnlit, &s.stripMeterLit, &s.stripMeterLitAlt);
    meter(12, 10, 11, &s.virtualMeterUnlit, &s.virtualMeterLit, &s.virtualMeterLitAlt);
    meter(15, 13, 14, &s.busMeterUnlit, &s.busMeterLit, &s.busMeterLit2);

    s.stripCap = cut(293);
    s.stripCapHot = cut(294);
    s.knobDot = cut(295);
    s.stripTrackLit = cut(16);
    s.stripTrack = cut(17);
    s.stripTrackLitHot = cut(19);
    s.stripTrackHot = cut(18);
    s.monoOn = cut(51);
    s.monoOff = keep(40);
    s.busMonoCross = cut(62);
    s.soloOn = cut(52);
    s.soloOff = keep(41);
    s.muteOn = cut(53);
    s.muteOff = keep(42);
    s.knob = cut(129);
    s.knobZero = keep(128);
    s.mcOn = cut(323);
    s.mcOff = cut(322);
    s.busCap = cut(296);
    s.busCapHot = cut(297);
    s.busTrackLit = cut(25);
    s.busTrack = cut(24);
    s.busTrackLitHot = cut(27);
    s.busTrackHot = cut(26);
    // On and off rows run in parallel and must match the slots SKIN_BusAssignPicture reads. For k
    // = 3, row 48 goes to busAssign[6] and row 37 to busAssign[7], the pair kFirst gives for bus
    // 5.
    static const int kAssignOn[5] = {43, 44, 45, 48, 49}, kAssignOff[5] = {32, 33, 34, 37, 38};
    static const int kRouteOn[5] = {276, 277, 278, 281, 282}, kRouteOff[5] = {184, 185, 186, 189, 190};
    for (int k = 0; k < 5; k++) {
        s.busAssign[2 * k] = cut(kAssignOn[k]);
        s.busAssign[2 * k + 1] = keep(kAssignOff[k]);
    }
    for (int k = 0; k < 5; k++) {
        s.tapeRoute[2 * k] = cut(kRouteOn[k]);
        s.tapeRoute[2 * k + 1] = keep(kRouteOff[k]);
    }
    for (int k = 0; k < 5; k++) {
        s.transport[2 * k] = cut(LAYOUT_TRANSPORT_ON + k);
        s.transport[2 * k + 1] = keep(LAYOUT_TRANSPORT + k);
    }
    for (int k = 0; k < 4; k++)
        s.tapeDisplay[k] = cut(LAYOUT_TAPE_PICTURE + k);
    s.recBarLit = SKIN_CutPiece(window, s.background, LAYOUT_REC_BAR_X, LAYOUT_REC_BAR_LIT_Y,
                                LAYOUT_REC_BAR_W, LAYOUT_REC_BAR_H);
    s.recBarUnlit = SKIN_CutPiece(window, s.background, LAYOUT_REC_BAR_X, LAYOUT_REC_BAR_UNLIT_Y,
                                  LAYOUT_REC_BAR_W, LAYOUT_REC_BAR_H);
    // Both bars are already cut, so the unlit one can now cover the lit one on the background.
    SKIN_PastePiece(s.background, LAYOUT_REC_BAR_X, LAYOUT_REC_BAR_LIT_Y, s.recBarUnlit);
    for (int k = 0; k < 5; k++)
        s.karaoke[k] = cut(LAYOUT_KARAOKE + k);
    s.eqOn = cut(158);
    s.eqOff = keep(157);
    // The rows are in two runs, so index 3 is row 152 and index 4 is row 298.
    static const int kModeRows[12] = {149, 150, 151, 152, 298, 299, 300, 301, 302, 303, 304, 305};
    for (int k = 0; k < 12; k++)
        s.channelMode[k] = cut(kModeRows[k]);
    for (int i = 0; i < 8; i++) {
        s.eqCellOff[i] = cut(LAYOUT_EQ_CELL_OFF + i);
        s.eqCellOn[i] = cut(LAYOUT_EQ_CELL_ON + i);
    }
    // These are the rows skipped by the five-entry tables above. Row 50 lands in busAssignMore[4],
    // the slot for bus 7.
    static const int kAssignOnMore[3] = {46, 47, 50}, kAssignOffMore[3] = {35, 36, 39};
    static const int kRouteOnMore[3] = {279, 280, 283}, kRouteOffMore[3] = {187, 188, 191};
    for (int k = 0; k < 3; k++) {
        s.busAssignMore[2 * k] = cut(kAssignOnMore[k]);
        s.busAssignMore[2 * k + 1] = keep(kAssignOffMore[k]);
    }
    for (int k = 0; k < 3; k++) {
        s.tapeRouteMore[2 * k] = cut(kRouteOnMore[k]);
        s.tapeRouteMore[2 * k + 1] = keep(kRouteOffMore[k]);
    }
    s.selOn = keep(165);
    s.selOff = keep(166);
    s.appListCover = cut(LAYOUT_APP_LIST_COVER);
    s.sendKnob = keep(250);
    s.sendKnobZero = keep(242);
    s.sendKnobDot = keep(LAYOUT_SEND_KNOB_DOT);
    s.postOn = keep(227);
    s.postOff = keep(222);
    s.fxButtonOn = cut(275);
    s.fxButtonOff = cut(274);
    s.smallKnob = keep(266);
    s.smallKnobZero = keep(258);
    s.smallKnobDot = keep(LAYOUT_SMALL_KNOB_DOT);

    // The empty meter area of the first virtual strip serves the other two.
    {
        // Source and target are the same bitmap, so one context serves both. Any cut from the
        // overwritten areas has to come before this copy.
        HDC dc = CreateCompatibleDC(nullptr);
        HGDIOBJ old = SelectObject(dc, H(s.background));
        for (int k = 1; k < 3; k++)
            BitBlt(dc, LAYOUT_VMETER_AREA_X + LAYOUT_VMETER_STRIP_STEP * k, LAYOUT_VMETER_AREA_Y,
                   LAYOUT_VMETER_AREA_W, LAYOUT_VMETER_AREA_H, dc, LAYOUT_VMETER_AREA_X,
                   LAYOUT_VMETER_AREA_Y, SRCCOPY);
        SelectObject(dc, old);
        DeleteDC(dc);
    }

    std::int32_t seed = SKIN_SecondSeed(digest);
    std::uint8_t table[16];
    // The table needs its own copy, because the load writes the new digest before it reads the
    // table.
    std::memcpy(table, digest, sizeof table);
    s.settingsPicture = SKIN_LoadScrambledPicture(seed, table, digest, SKIN_RES_SETTINGS);
    if (!s.settingsPicture)
        return -3;
    s.insertOn = SKIN_CutPiece(window, s.settingsPicture, 59, 644, 24, 37);
    s.insertOff = SKIN_CutPiece(window, s.settingsPicture, 11, 644, 24, 37);
    // insertOn has already been taken from x = 59, so that place may be overwritten. Afterwards
    // the three adjoining 24-pixel places at x = 11, 35 and 59 show the same off picture.
    SKIN_PastePiece(s.settingsPicture, 35, 644, s.insertOff);
    SKIN_PastePiece(s.settingsPicture, 59, 644, s.insertOff);

    // This key depends on the previous seed and on the settings picture's stored bytes, so the
    // loading order is fixed.
    seed = SKIN_NextSeed(seed, digest);
    std::memcpy(table, digest, sizeof table);
    s.recorderPicture = SKIN_LoadScrambledPicture(seed, table, digest, SKIN_RES_RECORDER);
    if (!s.recorderPicture)
        return -4;
    // Each entry is x, y, width, height. The order is significant, because the loop paints over
    // places after certain indexes.
    static const int kPieces[SKIN_RECORDER_PIECES][4] = {
        {338, 40, 90, 44},  {437, 40, 90, 44},  {239, 40, 90, 44},   {338, 111, 90, 44}, {437, 111, 90, 44},
        {240, 111, 90, 44}, {14, 114, 34, 35},  {14, 46, 34, 35},    {447, 184, 40, 40}, {447, 239, 40, 40},
        {17, 239, 165, 40}, {17, 184, 165, 40}, {200, 239, 165, 40}, {200, 184, 165, 40}};
    for (int k = 0; k < SKIN_RECORDER_PIECES; k++) {
        const int* p = kPieces[k];
        s.recorderPieces[k] = SKIN_CutPiece(window, s.recorderPicture, p[0], p[1], p[2], p[3]);
        // Pieces 0 to 5 lie inside the two areas painted here, and index 5 is the last to read
        // from them.
        if (k == 5) {
            FillRectWith(s.recorderPicture, 235, 35, 585, 90, &app->drawing.records[0]);
            FillRectWith(s.recorderPicture, 235, 105, 585, 160, &app->drawing.records[1]);
        } else if (k == 7) {
            // Piece 6 was cut from (14, 114) one step earlier, so its place can now take piece 7,
            // which has the same size.
            SKIN_PastePiece(s.recorderPicture, 14, 114, s.recorderPieces[7]);
        }
    }

    // The last link of the chain is the key for SKIN_ReadStoredLink, so it is set only after all
    // three pictures have loaded.
    app->skinKey.seed = SKIN_NextSeed(seed, digest);
    std::memcpy(app->skinKey.table, digest, sizeof app->skinKey.table);
    return 0;
}

void SKIN_Free(AppContext* app)
{
    if (!app)
        return;
    // A bitmap cannot be deleted while it is selected into a device context, so the contexts are
    // released first.
    MWPAINT_ReleaseContexts();
    // The set is walked as a plain array, so it may hold nothing but handles and SKIN_HANDLES must
    // equal their number.
    void** handles = reinterpret_cast<void**>(&app->skin);
    for (int i = 0; i < SKIN_HANDLES; i++) {
        if (handles[i])
            DeleteObject(static_cast<HGDIOBJ>(handles[i]));
        // Clearing the handle makes a second call harmless.
        handles[i] = nullptr;
    }
}

// Needs the key left by a successful SKIN_Build. Returns -1 for bad arguments and -2 without data
// or a positive length; in the second case the text is empty.
int SKIN_ReadStoredLink(const AppContext* app, int length, char* out, int capacity)
{
    if (!app || !out || capacity <= 0)
        return -1;
    out[0] = 0;
    std::uint32_t stored = 0;
    const std::uint8_t* block = g_skinResourceSource ? g_skinResourceSource(SKIN_RES_LINK, &stored) : nullptr;
    if (!block || length <= 0)
        return -2;
    std::uint32_t n = (std::uint32_t)length;
    if (n > stored)
        n = stored;
    // One byte is kept for the closing zero: length 300, 280 stored bytes and capacity 256 give
    // 255 characters.
    if (n > (std::uint32_t)capacity - 1)
        n = (std::uint32_t)capacity - 1;
    std::memcpy(out, block, n);
    SKIN_UnscrambleWithTable(app->skinKey.seed, reinterpret_cast<std::uint8_t*>(out), n, app->skinKey.table);
    out[n] = 0;
    return 0;
}

// Returns -1 when no text could be read or it is empty. A 0 says only that the text was handed to
// the shell, not that something opened.
int START_OpenStoredLink(AppContext* app, int length)
{
    char text[256];
    if (SKIN_ReadStoredLink(app, length, text, sizeof text) != 0 || !text[0])
        return -1;
    ShellExecuteA(static_cast<HWND>(app->shell.mainWindow), "open", text, nullptr, nullptr, SW_SHOW);
    return 0;
}
