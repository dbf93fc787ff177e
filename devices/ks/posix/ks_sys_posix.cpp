// The host tree has no kernel streaming.
#include "devices/ks/ks_sys.h"

const KsSys* KSSYS_SystemSys() { return nullptr; }
int KSSYS_LoadSystem() { return 0; }
void KSSYS_UnloadSystem() {}
