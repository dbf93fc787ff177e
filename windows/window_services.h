// What the audio core uses of the effect and option windows.
#pragma once

struct ReverbWindowState;
struct MultiTapWindowState;

// Refreshes every control of the reverb window from the reverb's parameters.
void REVWIN_RefreshControls(ReverbWindowState* window);
// Refreshes every control of the multi-tap delay window from its parameters.
void MTAPWIN_RefreshControls(MultiTapWindowState* window);
