// The automatic programming sequence: the ticked steps over one board connection.
#include "uMain.h"

void TMainFrm::btn_StartAutoProgramClick(TObject*) {}
