// Stand-ins until the skin is built: no pictures, and a creation that does not fail for them.
#include "app/shell_services.h"

int SKIN_Build(AppContext*, void*)
{
    return 0;
}

void SKIN_Free(AppContext*) {}
