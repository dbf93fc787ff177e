// Which kernel-streaming seam is in use: the system's, or one a test installed.
#include "devices/ks/ks_sys.h"

namespace {
const KsSys* g_override = nullptr;
}

const KsSys* KSSYS_Get() { return g_override ? g_override : KSSYS_SystemSys(); }

void KSSYS_Set(const KsSys* sys) { g_override = sys; }
