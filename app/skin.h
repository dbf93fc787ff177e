// The main window's skin: the three stored pictures and the state pictures cut from them.
#pragma once

#include <cstdint>

struct AppContext;
struct MwPenBrush;

enum {
    SKIN_RES_MAIN = 100,
    SKIN_RES_SETTINGS = 102,
    SKIN_RES_RECORDER = 103,
    SKIN_RES_LINK = 104,            // the stored link block (RCDATA)
    SKIN_BMP_EJECT = 110,
    SKIN_BMP_OPTIONS = 120,
    SKIN_BMP_SHUTDOWN = 121,
    SKIN_ICON_PROGRAM = 100,
    SKIN_ICON_TAPE = 103,
    SKIN_RECORDER_PIECES = 14,
    SKIN_HANDLES = 152,
    SKIN_FADER_WORK_W = 80,
    SKIN_FADER_WORK_H = 350,
};

// Bitmap handles (HBITMAP), each null while absent. On/off pairs hold "on" first.
struct SkinBitmapSet {
    void* background;
    void* settingsPicture;
    void* stripMeterLit, *stripMeterUnlit, *stripMeterLitAlt;
    void* busMeterLit, *busMeterUnlit;
    void* stripCap, *stripCapHot;
    void* knobDot;
    void* stripTrackLit, *stripTrack, *stripTrackLitHot, *stripTrackHot;
    void* monoOn, *monoOff, *busMonoCross;
    void* soloOn, *soloOff;
    void* muteOn, *muteOff;
    void* knob, *knobZero;
    void* faderWork;                        // made by the fader painter at its first use
    void* mcOn, *mcOff;
    void* busMeterLit2;
    void* virtualMeterLit, *virtualMeterUnlit, *virtualMeterLitAlt;
    void* busCap, *busCapHot;
    void* busTrackLit, *busTrack, *busTrackLitHot, *busTrackHot;
    void* busAssign[10];                    // on/off for A1, A2, A3, B1, B2
    void* tapeRoute[10];                    // on/off for A1, A2, A3, B1, B2
    void* transport[10];                    // on/off for REW, FF, PLAY, STOP, REC
    void* tapeDisplay[4];
    void* recBarLit, *recBarUnlit;
    void* karaoke[5];
    void* eqOn, *eqOff;
    void* channelMode[12];
    void* eqCellOff[8];                     // cell off, then types 0-6
    void* eqCellOn[8];
    void* insertOn, *insertOff;             // from the settings picture
    void* recorderPicture;
    void* recorderPieces[SKIN_RECORDER_PIECES];
    void* menuEject;                        // bitmap resource 110
    void* busAssignMore[6];                 // on/off for A4, A5, B3
    void* tapeRouteMore[6];                 // on/off for A4, A5, B3
    void* selOn, *selOff;
    void* appListCover;
    void* sendKnob, *sendKnobZero;
    void* sendKnobDot;
    void* postOn, *postOff;
    void* fxButtonOn, *fxButtonOff;
    void* smallKnob, *smallKnobZero;
    void* smallKnobDot;
    void* menuOptions, *menuShutdown;       // bitmap resources 120 and 121
};
static_assert(sizeof(SkinBitmapSet) == SKIN_HANDLES * sizeof(void*), "152 handles");

// Left by the builder for the stored link: the seed a next picture would use and the digest
// of the last stored picture.
struct SkinKeyState {
    std::int32_t seed;
    std::uint8_t table[16];
};

// The on or off picture of a strip's bus-assign button (0-7 = A1..A5, B1..B3) and of a tape
// route button (same order).
void* SKIN_BusAssignPicture(const SkinBitmapSet* set, int bus, bool on);
void* SKIN_TapeRoutePicture(const SkinBitmapSet* set, int bus, bool on);

// Where a stored picture comes from: the program's RCDATA resources, unless a test puts
// its own source here. Returns the bytes and their count, or null.
typedef const std::uint8_t* (*SkinResourceSourceFn)(int resource, std::uint32_t* length);
extern SkinResourceSourceFn g_skinResourceSource;

// Window-side operations (handles are HWND and HBITMAP).
int SKIN_Build(AppContext* app, void* window);
void SKIN_Free(AppContext* app);
void* SKIN_LoadScrambledPicture(std::int32_t seed, const std::uint8_t* table, std::uint8_t* digestOut,
                                int resource);
void* SKIN_BmpImageToDib(const std::uint8_t* image, std::uint32_t length);
void* SKIN_CutPiece(void* window, void* source, int x, int y, int w, int h);
void SKIN_PastePiece(void* target, int x, int y, void* piece);
void SKIN_DrawFrame(void* target, int x, int y, int w, int h, void* brush, void* pen);
void* SKIN_CutLayoutPiece(AppContext* app, void* window, int row, void* paste, const MwPenBrush* record);
// Unscrambles the first length bytes of the stored link with the key state into out (ended
// with a zero; at most capacity - 1 bytes). 0, or -1 without a buffer, -2 without the block.
int SKIN_ReadStoredLink(const AppContext* app, int length, char* out, int capacity);
int START_OpenStoredLink(AppContext* app, int length);
