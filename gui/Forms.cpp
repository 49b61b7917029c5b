#include "Forms.h"

namespace {
TApplication TheApplication;
}

TApplication* const Application = &TheApplication;

void TApplication::Terminate()
{
    if (!FTerminated) PostQuitMessage(0);
    FTerminated = true;
}
