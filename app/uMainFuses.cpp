// The fuse and lock edits with their warnings, the fuse and lock operations and the bit editor.
#include "uMain.h"

void TMainFrm::btn_ReadFuseClick(TObject*) {}
void TMainFrm::btn_ReadLockClick(TObject*) {}
void TMainFrm::btn_WriteFuseClick(TObject*) {}
void TMainFrm::btn_WriteLockClick(TObject*) {}

void TMainFrm::btn_ChangeLowClick(TObject*) {}
void TMainFrm::btn_ChangeHighClick(TObject*) {}
void TMainFrm::btn_ChangeExtendedClick(TObject*) {}
void TMainFrm::btn_ChangeLockClick(TObject*) {}
void TMainFrm::btn_OKClick(TObject*) { pnl_Bits->Hide(); }
void TMainFrm::btn_AbortClick(TObject*) { pnl_Bits->Hide(); }
void TMainFrm::pnl_BitsExit(TObject*) { pnl_Bits->Hide(); }
void TMainFrm::btn_FuseDefaultClick(TObject*) {}
void TMainFrm::btn_LockDefaultClick(TObject*) {}

void TMainFrm::edt_FuseBitsLowChange(TObject*) {}
void TMainFrm::edt_FuseBitsHighChange(TObject*) {}
void TMainFrm::edt_FuseBitsExtendetChange(TObject*) {}
void TMainFrm::edt_LockBitsChange(TObject*) {}
void TMainFrm::edt_FuseBitsLowKeyPress(TObject*, char&) {}
void TMainFrm::edt_FuseBitsLowExit(TObject*) {}
void TMainFrm::UpdateFuseWarnings(const std::array<bool, 2>&) {}
