// Stand-ins until the skin and the control layout are built: no pictures, no hit rectangles,
// and a creation that does not fail for them.
#include "app/shell_services.h"

int SKIN_Build(AppContext*, void*)
{
    return 0;
}

void SKIN_Free(AppContext*) {}

void MWMOUSE_SetHitRects(AppContext*) {}
