// The engine host reaches the network streams through its links table.
#include "devices/host/host_sys.h"
#include "remote/cvan_engine.h"

void CVAN_InstallHostLinks()
{
    AudioHostLinks* links = AUDHOST_Links();
    links->cvanStart = CVAN_Start;
    links->cvanStop = CVAN_Stop;
    links->cvanEngineReadIn = CVAN_EngineReadIn;
    links->cvanEngineWriteOut = CVAN_EngineWriteOut;
}
