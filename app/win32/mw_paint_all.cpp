// The full paint of the main window over its background picture, in its fixed order. The level
// meters are not part of it: they appear with the next level snapshot.
#include "app/app_context.h"
#include "app/win32/mw_paint.h"

void MWPAINT_All(AppContext* app, HDC dc)
{
    if (!app || !dc || !app->skin.background)
        return;
    // The erase before this paint showed the unlit meters again.
    app->meters.shownValid = 0;
    MWPAINT_BeginPieces();
    MWPAINT_StripLabels(app, dc);
    MWPAINT_InputBanners(app, dc, 1);
    MWPAINT_BusAssignButtons(app, dc);
    MWPAINT_SoloButtons(app, dc);
    MWPAINT_MuteButtons(app, dc);
    MWPAINT_BusModeButtons(app, dc);
    MWPAINT_MonoButtons(app, dc);
    for (int s = 0; s < 8; s++) {
        MWPAINT_Fader(app, dc, 16 + s);
        MWPAINT_StripLimit(app, dc, s);
    }
    for (int id = 24; id < 32; id++)
        MWPAINT_Fader(app, dc, id);
    for (int s = 0; s < 5; s++)
        MWPAINT_StripPanner(app, dc, s);
    for (int k = 0; k < 3; k++)
        MWPAINT_VirtualPanner(app, dc, k);
    for (int id : {128, 129, 133, 134, 135})
        MWPAINT_Knob(app, dc, id);
    MWPAINT_VirtualStripButtons(app, dc);
    MWPAINT_StripFlagButtons(app, dc);
    for (int s = 0; s < 5; s++)
        for (int k = 0; k < 4; k++)
            MWPAINT_SendKnob(app, dc, 202 + 5 * k + s);
    for (int b = 0; b < 8; b++) {
        MWPAINT_SendKnob(app, dc, 242 + b);
        MWPAINT_SendKnob(app, dc, 250 + b);
    }
    MWPAINT_ReverbButton(app, dc);
    MWPAINT_DelayButton(app, dc);
    for (int b = 0; b < 8; b++) {
        MWPAINT_BusSmallKnob(app, dc, 258 + b);
        MWPAINT_BusSmallKnob(app, dc, 266 + b);
    }
    MWPAINT_BusSelButtons(app, dc);
    for (int id : {130, 197, 198, 199, 136, 137, 138})
        MWPAINT_Knob(app, dc, id);
    MWPAINT_EqLabels(app, dc);
    MWPAINT_CompGateLabels(app, dc);
    for (int id : {131, 132, 200, 201, 139, 140, 141})
        MWPAINT_Knob(app, dc, id);
    MWPAINT_CvanButton(app, dc);
    MWPAINT_ClientIndicators(app, dc);
    MWPAINT_InsertIndicator(app, dc);
    MWPAINT_EndPieces();
}
