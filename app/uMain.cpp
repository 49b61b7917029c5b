/*
 * Puts the main window together in code and connects its events to the handlers of TMainFrm. The
 * constructor runs the Build methods so that each parent exists before its children, then
 * publishes the window through MainFrm and MainView; the destructor takes both back and frees the
 * controls. Most captions are not set while building: a control's tag carries a text number, and
 * SetTranslation later walks the components and fills the captions in. The pages share the area
 * right of the navigation list and lie over one another. The short methods at the end read and
 * write a few controls for the core.
 */
#include "uMain.h"

#include "Artwork.h"
#include "DialogForms.h"
#include "Globals.h"
#include "Modul.h"

#include <string>
#include <tuple>

TMainFrm* MainFrm = nullptr;

namespace {

// The page area right of the navigation list, at the window's smallest size.
constexpr int32_t NavWidth = 146;
// Together with NavWidth this makes 998 pixels, the width given to Panel1, the title strip and the
// status bar. Positions on the pages are worked out for this size, and the anchors carry them to
// larger windows.
constexpr int32_t PageWidth = 852;
constexpr int32_t PageHeight = 606;
// The groups of the controller and programming pages above, the log below with the rest.
constexpr int32_t UpperHeight = 350;
constexpr int32_t LogHeight = PageHeight - UpperHeight;

// The grid of the pages: margins, group gaps, the three columns of groups.
constexpr int32_t Gap = 8;
// Four gaps and three columns fill the page: (852 - 32) / 3 gives 273, with one pixel lost to the
// integer division. The columns then start at 8, 289 and 570, and the last one ends at 843.
constexpr int32_t ColumnWidth = (PageWidth - 4 * Gap) / 3;
constexpr int32_t Col1 = Gap;
constexpr int32_t Col2 = Col1 + ColumnWidth + Gap;
constexpr int32_t Col3 = Col2 + ColumnWidth + Gap;
// One and a half columns and half a gap, so that two wide groups take the place of three narrow
// ones: 273 * 3 / 2 + 4 = 413. The second group starts at 8 + 413 + 8 = 429 and gets the 415
// pixels that are left.
constexpr int32_t WideColumn = ColumnWidth * 3 / 2 + Gap / 2;
constexpr int32_t ButtonWidth = 80;
constexpr int32_t ButtonHeight = 25;
constexpr int32_t LogButtonWidth = 130;

// Texts of the captions (language text numbers).
enum : intptr_t {
    // The numbers reach the controls as tags, and SetTranslation passes them to GetText, so each
    // has to match the language texts. 501 to 508 must stay consecutive and in this order, because
    // BuildProgramPage computes them as txCheckSignature + i.
    txController = 410, txSignature = 411, txFlashMemory = 412, txEepromMemory = 413, txSpi = 414, txBoard = 415,
    txIdentifier = 416, txFuseBits = 420, txFuseLow = 421, txFuseHigh = 422, txFuseExt = 423, txRead = 424,
    txLockBits = 425, txLockByte = 426, txDefault = 405, txAuto = 500, txCheckSignature = 501, txEraseChip = 502,
    txProgramFlash = 503, txVerifyFlash = 504, txProgramEeprom = 505, txVerifyEeprom = 506,
    txProgramFuses = 507, txProgramLock = 508, txStart = 509, txFlash = 510, txReadMem = 511, txWriteMem = 512,
    txVerifyMem = 513, txEraseBefore = 514, txVerifyAfter = 515, txEeprom = 516, txFuses = 517, txLock = 518,
    txChip = 519, txChipErase = 520, txSignatureCheck = 521, txResetTarget = 522, txFlashFile = 600,
    txOpenFile = 601, txUnload = 602, txEepromFile = 603, txClearLog = 610, txSaveLog = 611
};

// Returns the control it was given, with its own type, so that creating, tagging and assigning fit
// in one expression. It serves whatever has a SetTag, actions as well as controls.
template <class T>
T* Tagged(T* control, intptr_t tag)
{
    control->SetTag(tag);
    return control;
}

// The returned handler holds the bare form pointer and does nothing to keep the form alive. A
// control that outlived the window would call into freed memory, which is why the destructor frees
// the controls itself. The handler must not be null, since the call through it is made without a
// test.
TNotifyEvent Bind(TMainFrm* form, void (TMainFrm::*handler)(TObject*))
{
    return [form, handler](TObject* sender) { (form->*handler)(sender); };
}

} // namespace

// The description is made on the first call and kept in a function-local static, so later calls
// return the same object. It links to the one of TForm, which gives the chain of base classes.
const TClassInfo& TMainFrm::StaticClassInfo()
{
    static const TClassInfo info = MakeClassInfo<TMainFrm>("TMainFrm", &TForm::StaticClassInfo());
    return info;
}

// The order of the calls matters. Panel1 has to exist before the navigation, the pages and the
// log, which take it as their parent, and the four panels at the window's edges and centre share
// the space by alignment: title strip at the top, status bar at the bottom, Panel1 in what
// remains. SetTranslation is not called here; it uses the menu, the dialogs and the power group
// without testing them, so it may run only after this constructor.
TMainFrm::TMainFrm(TComponent* owner) : TForm(owner)
{
    SetDescriptionName("MainFrm");
    Font().SetName("Tahoma");
    Font().SetSize(8);
    KeyPreview = true;
    // The same figures as MainMinWidth and MainMinHeight in Startup.h, which MainWindowBounds uses
    // for the first start. They have to change together, and with them the page constants above.
    Constraints.MinWidth = 1014;
    Constraints.MinHeight = 720;
    SetBounds(0, 0, 1014, 720);
    SetShowHint(true);

    BuildMenu();
    BuildTop();
    BuildStatusBar();
    Panel1 = NewControl<TPanel>(this, this, "Panel1", 0, 0, NavWidth + PageWidth, PageHeight);
    Panel1->SetBevelOuter(bvNone);
    Panel1->SetAlign(alClient);
    BuildNavigation();
    BuildStartPage();
    BuildControllerPage();
    BuildProgramPage();
    BuildHexPage(true);
    BuildHexPage(false);
    BuildLog();
    BuildBitEditor();
    BuildDialogs();
    ProgrammerComPort = new TComPort(this);
    ProgrammerComPort->SetName("ProgrammerComPort");

    OnCreate = Bind(this, &TMainFrm::FormCreate);
    OnShow = Bind(this, &TMainFrm::FormShow);
    // Events that expect an answer through a reference parameter, such as canClose, action or key,
    // have their own signatures and cannot go through Bind. The lambdas pass the reference on, so
    // that what the handler writes reaches the caller.
    OnCloseQuery = [this](TObject* sender, bool& canClose) { FormCloseQuery(sender, canClose); };
    OnClose = [this](TObject* sender, TCloseAction& action) { FormClose(sender, action); };
    OnKeyDown = [this](TObject* sender, WORD& key, TShiftState shift) { FormKeyDown(sender, key, shift); };
    OnDeviceChange = [this](TMessage& message) { WMDeviceChange(message); };
    // The panels of the title strip and of the five pages share one handler, so the mouse entering
    // either the strip or a page ends up in pnl_TopMouseEnter. The log's panel is not among them.
    for (TControl* panel : {static_cast<TControl*>(pnl_Top), static_cast<TControl*>(pnl_Controller),
                            static_cast<TControl*>(pnl_Start), static_cast<TControl*>(pnl_StartProgramm),
                            static_cast<TControl*>(pnl_Flash), static_cast<TControl*>(pnl_EEprom)})
        panel->OnMouseEnter = Bind(this, &TMainFrm::pnl_TopMouseEnter);

    // Published last: code that reaches the window through these pointers uses the controls
    // without testing them, as SpiItemIndex does with cbb_SPI, so every control has to be there
    // first.
    MainFrm = this;
    MainView = this;
}

TMainFrm::~TMainFrm()
{
    // Both pointers are given up before the controls go, so that code which tests them during the
    // teardown finds no window instead of a half-freed one. The comparison leaves them alone when
    // another window has been published since.
    if (MainView == this) MainView = nullptr;
    if (MainFrm == this) {
        MainFrm = nullptr;
        // The activation handler is this window's.
        Application->OnActivate = nullptr;
    }
    // The controls' handlers refer to this window: free them while it is still whole.
    DestroyComponents();
}

// The aligned controls are laid out again once the base class has created the window, because only
// then is there a real client area to fit them to.
void TMainFrm::CreateWnd()
{
    TForm::CreateWnd();
    Realign();
}

// Each action carries the name and the handler, and its menu item takes them over through
// SetAction. The items are added in the order of the list in the loop, and SetTranslation gives
// them their captions by position, so a new action also needs its place in the table there.
void TMainFrm::BuildMenu()
{
    ActionManager1 = new TActionManager(this);
    ActionManager1->SetName("ActionManager1");
    // Creates an action owned by the window, names it, binds its handler and registers it with
    // ActionManager1, which therefore has to exist already.
    auto action = [this](const std::string& name, intptr_t tag, void (TMainFrm::*handler)(TObject*)) {
        auto* a = Tagged(new TAction(this), tag);
        a->SetName(name);
        a->OnExecute = Bind(this, handler);
        return ActionManager1->AddAction(a);
    };
    ac_Close = action("ac_Close", 1, &TMainFrm::ac_CloseExecute);
    ac_Options = action("ac_Options", 2, &TMainFrm::ac_OptionsExecute);
    Action_BoardSettings = action("Action_BoardSettings", 6503, &TMainFrm::Action_BoardSettingsExecute);
    ac_About = action("ac_About", 2001, &TMainFrm::ac_AboutExecute);

    MainMnu = new TMainMenu(this);
    MainMnu->SetName("MainMnu");
    for (TAction* a : {ac_Close, ac_Options, Action_BoardSettings, ac_About}) {
        auto* item = new TMenuItem(this);
        item->SetAction(a);
        MainMnu->Items().Add(item);
    }
    // The first bar added, hence the one SetTranslation finds as ActionBars(0).
    ActionManager1->AddActionBar(MainMnu);
    SetMenu(MainMnu);
}

void TMainFrm::BuildTop()
{
    pnl_Top = NewControl<TPanel>(this, this, "pnl_Top", 0, 0, NavWidth + PageWidth, 36);
    pnl_Top->SetBevelOuter(bvNone);
    pnl_Top->SetAlign(alTop);
    img_TitelRechts = NewControl<TImage>(this, pnl_Top, "img_TitelRechts", 0, 0, NavWidth + PageWidth, 36);
    DrawTitleStrip(img_TitelRechts->Picture().Bitmap(), 1920, 36);
    // Placed from the right edge: 998 - 161 = 837, and with a width of 145 it ends 16 pixels
    // before the edge of the strip. The right anchor keeps that distance when the window grows.
    ComboBox1 = NewControl<TComboBox>(this, pnl_Top, "ComboBox1", NavWidth + PageWidth - 161, 7, 145, 21);
    // Owner drawing with a fixed height: the one ItemHeight holds for all items, and each is
    // painted through OnDrawItem below.
    ComboBox1->SetStyle(csOwnerDrawFixed);
    ComboBox1->SetItemHeight(13);
    ComboBox1->SetAnchors({akTop, akRight});
    ComboBox1->OnDropDown = Bind(this, &TMainFrm::ComboBox1DropDown);
    ComboBox1->OnCloseUp = Bind(this, &TMainFrm::ComboBox1CloseUp);
    ComboBox1->OnChange = Bind(this, &TMainFrm::ComboBox1Change);
    ComboBox1->OnDrawItem = [this](TWinControl* control, int32_t index, const RECT& rect, TOwnerDrawState state) {
        ComboBox1DrawItem(control, index, rect, state);
    };
}

void TMainFrm::BuildStatusBar()
{
    stat1 = NewControl<TStatusBar>(this, this, "stat1", 0, 0, NavWidth + PageWidth, 19);
    stat1->SetAlign(alBottom);
    // The two panels fill the bar at its first width: 220 + 778 = 998.
    stat1->Panels().Add().SetWidth(220);
    stat1->Panels().Add().SetWidth(NavWidth + PageWidth - 220);
    StaticText_ProgramVersion = NewControl<TStaticText>(this, this, "StaticText_ProgramVersion", 4, 2, 210, 15);
    pb_steps = NewControl<TProgressBar>(this, this, "pb_steps", 224, 3, PageWidth - 80, 13);
}

// The image list is created and filled first, then the tree is set up to use it. The tree is
// virtual: it stores only nodes, and asks for text, image, hint and height through the events
// bound here whenever it needs them. Changed data therefore shows only after a repaint, which
// SetTranslation forces with Invalidate.
void TMainFrm::BuildNavigation()
{
    il_VST = new TImageList(this);
    il_VST->SetName("il_VST");
    il_VST->SetSize(30, 34);
    DrawNavigationImages(*il_VST);
    LoadNavigationPictures();

    vst_Auswahl = NewControl<TVirtualStringTree>(this, Panel1, "vst_Auswahl", 0, 0, NavWidth, PageHeight);
    vst_Auswahl->SetAlign(alLeft);
    vst_Auswahl->SetColor(clBtnFace);
    // The images are 34 pixels high, so a row of 36 leaves two pixels over. OnMeasureItem below
    // can give a node another height.
    vst_Auswahl->SetDefaultNodeHeight(36);
    vst_Auswahl->SetBorderStyle(bsNone);
    vst_Auswahl->SetStateImages(il_VST);
    vst_Auswahl->SetHintMode(hmHintAndDefault);
    vst_Auswahl->SetShowHint(true);
    vst_Auswahl->Header().Columns().Add()->SetWidth(143);
    // The tree is told to draw neither focus rectangle nor selection. How the chosen row looks is
    // left to the handlers for cell background, text font and text drawing further down.
    vst_Auswahl->TreeOptions().SetPaintOptions({toHideFocusRect, toHideSelection, toHotTrack, toShowButtons,
                                                toShowDropmark, toShowTreeLines, toThemeAware, toUseBlendedImages,
                                                toAlwaysHideSelection});
    vst_Auswahl->TreeOptions().SetSelectionOptions({toFullRowSelect});
    // Five rows, as many as there are pages built on Panel1. The nodes carry no data of their own,
    // so the handlers have to tell them apart by position, and a further page needs a higher count
    // here.
    vst_Auswahl->SetRootNodeCount(5);
    vst_Auswahl->OnGetText = [this](TBaseVirtualTree* s, PVirtualNode n, TColumnIndex c, TVSTTextType t,
                                    std::wstring& text) { vst_AuswahlGetText(s, n, c, t, text); };
    vst_Auswahl->OnGetImageIndex = [this](TBaseVirtualTree* s, PVirtualNode n, TVTImageKind k, TColumnIndex c,
                                          bool& ghosted, int32_t& index) {
        vst_AuswahlGetImageIndex(s, n, k, c, ghosted, index);
    };
    vst_Auswahl->OnGetHint = [this](TBaseVirtualTree* s, PVirtualNode n, TColumnIndex c,
                                    TVTTooltipLineBreakStyle& style, std::wstring& hint) {
        vst_AuswahlGetHint(s, n, c, style, hint);
    };
    vst_Auswahl->OnBeforeCellPaint = [this](TBaseVirtualTree* s, TCanvas& canvas, PVirtualNode n, TColumnIndex c,
                                            TVTCellPaintMode mode, RECT cell, RECT& content) {
        vst_AuswahlBeforeCellPaint(s, canvas, n, c, mode, cell, content);
    };
    vst_Auswahl->OnPaintText = [this](TBaseVirtualTree* s, TCanvas& canvas, PVirtualNode n, TColumnIndex c,
                                      TVSTTextType t) { vst_AuswahlPaintText(s, canvas, n, c, t); };
    vst_Auswahl->OnDrawText = [this](TBaseVirtualTree* s, TCanvas& canvas, PVirtualNode n, TColumnIndex c,
                                     const std::wstring& text, const RECT& cell, bool& defaultDraw) {
        vst_AuswahlDrawText(s, canvas, n, c, text, cell, defaultDraw);
    };
    vst_Auswahl->OnHotChange = [this](TBaseVirtualTree* s, PVirtualNode oldNode, PVirtualNode newNode) {
        vst_AuswahlHotChange(s, oldNode, newNode);
    };
    vst_Auswahl->OnMeasureItem = [this](TBaseVirtualTree* s, TCanvas* canvas, PVirtualNode n, int32_t& height) {
        vst_AuswahlMeasureItem(s, canvas, n, height);
    };
    // Asked before the focus moves: a handler that sets allowed to false keeps the old row.
    // OnFocusChanged comes only after a move that was allowed, so a refusal belongs here and the
    // reaction to a new row there.
    vst_Auswahl->OnFocusChanging = [this](TBaseVirtualTree* s, PVirtualNode oldNode, PVirtualNode newNode,
                                          TColumnIndex oldColumn, TColumnIndex newColumn, bool& allowed) {
        vst_AuswahlFocusChanging(s, oldNode, newNode, oldColumn, newColumn, allowed);
    };
    vst_Auswahl->OnFocusChanged = [this](TBaseVirtualTree* s, PVirtualNode n, TColumnIndex c) {
        vst_AuswahlFocusChanged(s, n, c);
    };
    vst_Auswahl->OnExit = Bind(this, &TMainFrm::vst_AuswahlExit);
}

// The image fills the page, and with stretch, proportional and centre together the picture is
// scaled as a whole, keeps its ratio and stands in the middle. No picture is loaded here.
void TMainFrm::BuildStartPage()
{
    pnl_Start = NewControl<TPanel>(this, Panel1, "pnl_Start", NavWidth, 0, PageWidth, PageHeight);
    pnl_Start->SetBevelOuter(bvNone);
    pnl_Start->SetAnchors({akLeft, akTop, akRight, akBottom});
    img_Start = NewControl<TStartImage>(this, pnl_Start, "img_Start", 0, 0, PageWidth, PageHeight);
    img_Start->SetAlign(alClient);
    img_Start->SetStretch(true);
    img_Start->SetProportional(true);
    img_Start->SetCenter(true);
}

// Two columns of groups: controller, fuse bytes and SPI speed on the left, board and lock byte on
// the right. The rows start at 8, 132 and 256, and the last group ends at 312, within the 350
// pixels above the log. The local lambdas do what the controls have in common, and they take tag 0
// for a label whose text is a value and must survive a change of language.
void TMainFrm::BuildControllerPage()
{
    pnl_Controller = NewControl<TPanel>(this, Panel1, "pnl_Controller", NavWidth, 0, PageWidth, UpperHeight);
    pnl_Controller->SetBevelOuter(bvNone);
    pnl_Controller->SetAnchors({akLeft, akTop, akRight, akBottom});
    auto label = [this](TWinControl* parent, const std::string& name, intptr_t tag, int32_t left, int32_t top,
                        int32_t width) {
        return Tagged(NewControl<TLabel>(this, parent, name, left, top, width, 13), tag);
    };
    auto button = [this](TWinControl* parent, const std::string& name, intptr_t tag, int32_t left, int32_t top,
                         int32_t width, void (TMainFrm::*handler)(TObject*)) {
        auto* b = Tagged(NewControl<TButton>(this, parent, name, left, top, width, ButtonHeight), tag);
        b->OnClick = Bind(this, handler);
        return b;
    };

    // Controller choice and what it has.
    grp_Controller = Tagged(NewControl<TGroupBox>(this, pnl_Controller, "grp_Controller", Col1, Gap, WideColumn, 116),
                            txController);
    cbb_Modul = NewControl<TComboBox>(this, grp_Controller, "cbb_Modul", 12, 20, WideColumn - 24, 21);
    cbb_Modul->SetStyle(csDropDownList);
    // In a sorted list an item's index depends on the other names, not on the order of adding. A
    // controller has to be found by its text or its attached data, not by a remembered index.
    cbb_Modul->SetSorted(true);
    cbb_Modul->SetDropDownCount(16);
    cbb_Modul->OnChange = Bind(this, &TMainFrm::cbb_ModulChange);
    lbl_Signature = label(grp_Controller, "lbl_Signature", txSignature, 12, 54, 140);
    Label_mc_signature = label(grp_Controller, "Label_mc_signature", 0, 160, 54, 200);
    lbl_FlashMemory = label(grp_Controller, "lbl_FlashMemory", txFlashMemory, 12, 72, 140);
    Label_MC_FlashMemory = label(grp_Controller, "Label_MC_FlashMemory", 0, 160, 72, 200);
    lbl_EepromMemory = label(grp_Controller, "lbl_EepromMemory", txEepromMemory, 12, 90, 140);
    Label_MC_EepromMemory = label(grp_Controller, "Label_MC_EepromMemory", 0, 160, 90, 200);
    for (TLabel* value : {Label_mc_signature, Label_MC_FlashMemory, Label_MC_EepromMemory})
        value->Font().SetStyle({fsBold});

    // The connected board, filled by the board check.
    const int32_t boardLeft = Col1 + WideColumn + Gap;
    // 852 - 429 - 8 = 415. The value label of the identifier starts at 160 and is 172 narrower
    // than the group, which leaves the same margin of 12 on the right as on the left.
    const int32_t boardWidth = PageWidth - boardLeft - Gap;
    grp_Board = Tagged(NewControl<TGroupBox>(this, pnl_Controller, "grp_Board", boardLeft, Gap, boardWidth, 116), txBoard);
    lbl_Identifier = label(grp_Board, "lbl_Identifier", txIdentifier, 12, 24, 140);
    Label_SystemIdentifier = label(grp_Board, "Label_SystemIdentifier", 0, 160, 24, boardWidth - 172);
    Label_SystemIdentifier->Font().SetStyle({fsBold});
    // The board check writes revision and serial number with their captions: no caption beside them.
    Label_SystemSoftwareRevision = label(grp_Board, "Label_SystemSoftwareRevision", 0, 12, 48, boardWidth - 24);
    Label_SystemSerialNumber = label(grp_Board, "Label_SystemSerialNumber", 0, 12, 72, boardWidth - 24);

    // Fuse bytes: label, value, bit-editor button per row; read and default on the right.
    const int32_t fuseTop = Gap + 116 + Gap;
    grp_FuseBits = Tagged(NewControl<TGroupBox>(this, pnl_Controller, "grp_FuseBits", Col1, fuseTop, WideColumn, 116),
                          txFuseBits);
    // Disabling the group also shuts out the edits and buttons in it, so no fuse byte can be
    // entered until other code enables the group. The SPI group starts the same way.
    grp_FuseBits->SetEnabled(false);
    // Builds one row and stores label, edit and button in the members passed by reference. All
    // four rows, the lock byte included, share the exit and key handlers named after the low fuse,
    // so these have to go by the sender; the change and click handlers are separate for each row.
    auto fuseRow = [&](TGroupBox* group, const std::string& suffix, intptr_t tag, int32_t top, TLabel*& caption,
                       TEdit*& edit, TButton*& change, void (TMainFrm::*onChange)(TObject*),
                       void (TMainFrm::*onClick)(TObject*)) {
        caption = label(group, "lbl_" + suffix, tag, 12, top + 4, 90);
        edit = NewControl<TEdit>(this, group, "edt_" + suffix, 106, top, 36, 21);
        edit->SetTag(-1);
        edit->SetCharCase(ecUpperCase);
        edit->SetShowHint(true);
        edit->SetParentShowHint(false);
        edit->OnChange = Bind(this, onChange);
        edit->OnExit = Bind(this, &TMainFrm::edt_FuseBitsLowExit);
        edit->OnKeyPress = [this](TObject* sender, char& key) { edt_FuseBitsLowKeyPress(sender, key); };
        change = NewControl<TButton>(this, group, "btn_Change" + suffix, 146, top, 23, 21);
        change->SetCaption("...");
        change->OnClick = Bind(this, onClick);
    };
    fuseRow(grp_FuseBits, "FuseBitsLow", txFuseLow, 22, lbl_FuseLow, edt_FuseBitsLow, btn_ChangeLow,
            &TMainFrm::edt_FuseBitsLowChange, &TMainFrm::btn_ChangeLowClick);
    fuseRow(grp_FuseBits, "FuseBitsHigh", txFuseHigh, 52, lbl_FuseHigh, edt_FuseBitsHigh, btn_ChangeHigh,
            &TMainFrm::edt_FuseBitsHighChange, &TMainFrm::btn_ChangeHighClick);
    fuseRow(grp_FuseBits, "FuseBitsExtendet", txFuseExt, 82, lbl_FuseExt, edt_FuseBitsExtendet, btn_ChangeExtended,
            &TMainFrm::edt_FuseBitsExtendetChange, &TMainFrm::btn_ChangeExtendedClick);
    // fuseRow builds the button's name from the suffix, here btn_ChangeFuseBitsLow. These calls
    // give the three buttons the names of their members instead; btn_ChangeLock is renamed further
    // down for the same reason.
    btn_ChangeLow->SetName("btn_ChangeLow");
    btn_ChangeHigh->SetName("btn_ChangeHigh");
    btn_ChangeExtended->SetName("btn_ChangeExtended");
    // 413 - 12 - 110 = 291, so the buttons end 12 pixels before the group's edge. The warning
    // sign, 32 wide and placed 44 to the left of them, keeps the same distance of 12 to the
    // buttons.
    const int32_t rightButtons = WideColumn - 12 - 110;
    btn_FuseRead = button(grp_FuseBits, "btn_FuseRead", txRead, rightButtons, 22, 110, &TMainFrm::btn_ReadFuseClick);
    btn_FuseDefault =
        button(grp_FuseBits, "btn_FuseDefault", txDefault, rightButtons, 52, 110, &TMainFrm::btn_FuseDefaultClick);
    img_HighWarning = NewControl<TImage>(this, grp_FuseBits, "img_HighWarning", rightButtons - 44, 22, 32, 32);
    DrawWarningSign(img_HighWarning->Picture().Bitmap(), 32);
    img_HighWarning->SetTransparent(true);
    img_HighWarning->SetVisible(false);

    // Lock byte.
    grp_LockBits = Tagged(NewControl<TGroupBox>(this, pnl_Controller, "grp_LockBits", boardLeft, fuseTop, boardWidth, 116),
                          txLockBits);
    // fuseRow writes through a reference to a TButton pointer, and such a reference binds only to
    // a variable of exactly that type. The local receives the button and passes it on to the
    // member.
    TButton* lockChange = nullptr;
    fuseRow(grp_LockBits, "LockBits", txLockByte, 22, lbl_Lock, edt_LockBits, lockChange,
            &TMainFrm::edt_LockBitsChange, &TMainFrm::btn_ChangeLockClick);
    btn_ChangeLock = lockChange;
    btn_ChangeLock->SetName("btn_ChangeLock");
    const int32_t lockButtons = boardWidth - 12 - 110;
    btn_LockRead = button(grp_LockBits, "btn_LockRead", txRead, lockButtons, 22, 110, &TMainFrm::btn_ReadLockClick);
    btn_LockDefault =
        button(grp_LockBits, "btn_LockDefault", txDefault, lockButtons, 52, 110, &TMainFrm::btn_LockDefaultClick);

    // SPI speed.
    grp_SPI = Tagged(NewControl<TGroupBox>(this, pnl_Controller, "grp_SPI", Col1, fuseTop + 116 + Gap, WideColumn, 56),
                     txSpi);
    grp_SPI->SetEnabled(false);
    cbb_SPI = NewControl<TComboBox>(this, grp_SPI, "cbb_SPI", 12, 22, 200, 21);
    cbb_SPI->SetStyle(csDropDownList);
    // All eleven speeds show without scrolling. The index of an item is what SpiItemIndex reports,
    // so the list must stay unsorted and a speed must not be slipped in between.
    cbb_SPI->SetDropDownCount(11);
    // The board's speed indexes in order; the texts are the ANSI strings of the board's table.
    for (const char* speed : {"4 MHz (250ns)", "2 MHz (500ns)", "1 MHz (1\xB5s)", "500  kHz (2\xB5s)",
                              "250  kHz (4\xB5s)", "125  kHz (8\xB5s)", "50  kHz (20\xB5s)", "25  kHz (40\xB5s)",
                              "10  kHz (100\xB5s)", "5  kHz (200\xB5s)", "1  kHz (1ms)"})
        cbb_SPI->Items().Add(speed);
}

// Three columns that all end at 338: the automatic sequence alone in the first, flash, EEPROM and
// chip in the second, fuses, lock and power in the third. Like the controller page it stops at
// 350, where the log begins.
void TMainFrm::BuildProgramPage()
{
    pnl_StartProgramm = NewControl<TPanel>(this, Panel1, "pnl_StartProgramm", NavWidth, 0, PageWidth, UpperHeight);
    pnl_StartProgramm->SetBevelOuter(bvNone);
    pnl_StartProgramm->SetAnchors({akLeft, akTop, akRight, akBottom});
    auto group = [this](const std::string& name, intptr_t tag, int32_t left, int32_t top, int32_t height) {
        return Tagged(NewControl<TGroupBox>(this, pnl_StartProgramm, name, left, top, ColumnWidth, height), tag);
    };
    auto button = [this](TWinControl* parent, const std::string& name, intptr_t tag, int32_t left, int32_t top,
                         void (TMainFrm::*handler)(TObject*)) {
        auto* b = Tagged(NewControl<TButton>(this, parent, name, left, top, ButtonWidth, ButtonHeight), tag);
        b->OnClick = Bind(this, handler);
        return b;
    };
    // A null handler leaves OnClick unset. The test is needed because Bind would accept the null
    // and the call would fail only at the first click.
    auto check = [this](TWinControl* parent, const std::string& name, intptr_t tag, int32_t top,
                        void (TMainFrm::*handler)(TObject*)) {
        auto* c = Tagged(NewControl<TCheckBox>(this, parent, name, 12, top, ColumnWidth - 24, 17), tag);
        if (handler) c->OnClick = Bind(this, handler);
        return c;
    };
    // Three buttons of 80 with gaps of 6 start at 12, 98 and 184, and the last ends at 264, inside
    // the 273 of the column.
    constexpr int32_t x1 = 12, x2 = 12 + ButtonWidth + 6, x3 = 12 + 2 * (ButtonWidth + 6);

    // Automatic sequence: its steps from top to bottom in the order they run.
    GroupBox_Auto = group("GroupBox_Auto", txAuto, Col1, Gap, 330);
    // The members are separate fields, so the table holds their addresses and the loop stores each
    // new box through them. This table, autoNames and the text numbers from 501 on run in
    // parallel: the last step, i = 7, takes chk_ProgramLockBits, text 508 and top 206. A new step
    // needs an entry in each and a higher loop limit.
    TCheckBox** autoBoxes[] = {&chk_CheckSignature, &chk_EraseChip,     &chk_ProgramFlash,    &chk_VerifyFlash,
                               &chk_ProgramEEProm,  &chk_VerifyEEProm,  &chk_ProgramFuseBits, &chk_ProgramLockBits};
    const char* autoNames[] = {"chk_CheckSignature", "chk_EraseChip",     "chk_ProgramFlash",    "chk_VerifyFlash",
                               "chk_ProgramEEProm",  "chk_VerifyEEProm",  "chk_ProgramFuseBits", "chk_ProgramLockBits"};
    for (int32_t i = 0; i < 8; ++i)
        *autoBoxes[i] = check(GroupBox_Auto, autoNames[i], txCheckSignature + i, 24 + i * 26,
                              &TMainFrm::chk_CheckSignatureClick);
    // Made without the button lambda, which has a fixed size of 80 by 25. It ends at 282 + 36 =
    // 318, within the group's 330.
    btn_StartAutoProgram = Tagged(NewControl<TButton>(this, GroupBox_Auto, "btn_StartAutoProgram", 12, 282,
                                                      ColumnWidth - 24, 36),
                                  txStart);
    btn_StartAutoProgram->Font().SetStyle({fsBold});
    btn_StartAutoProgram->OnClick = Bind(this, &TMainFrm::btn_StartAutoProgramClick);

    GroupBox_ProgFlash = group("GroupBox_ProgFlash", txFlash, Col2, Gap, 112);
    btn_ReadFlash = button(GroupBox_ProgFlash, "btn_ReadFlash", txReadMem, x1, 22, &TMainFrm::btn_ReadFlashClick);
    btn_WriteFlash = button(GroupBox_ProgFlash, "btn_WriteFlash", txWriteMem, x2, 22, &TMainFrm::btn_WriteFlashClick);
    btn_VerifyFlash = button(GroupBox_ProgFlash, "btn_VerifyFlash", txVerifyMem, x3, 22, &TMainFrm::btn_VerifyFlashClick);
    chk_EraseDeviceBefor = check(GroupBox_ProgFlash, "chk_EraseDeviceBefor", txEraseBefore, 58, nullptr);
    chk_ManualVerifyFlash = check(GroupBox_ProgFlash, "chk_ManualVerifyFlash", txVerifyAfter, 82, nullptr);

    GroupBox_ProgEeprom = group("GroupBox_ProgEeprom", txEeprom, Col2, Gap + 112 + Gap, 88);
    btn_ReadEEprom = button(GroupBox_ProgEeprom, "btn_ReadEEprom", txReadMem, x1, 22, &TMainFrm::btn_ReadEEpromClick);
    btn_WriteEEprom = button(GroupBox_ProgEeprom, "btn_WriteEEprom", txWriteMem, x2, 22, &TMainFrm::btn_WriteEEpromClick);
    btn_VerifyEEprom =
        button(GroupBox_ProgEeprom, "btn_VerifyEEprom", txVerifyMem, x3, 22, &TMainFrm::btn_VerifyEEpromClick);
    chk_ManualVerifyEeprom = check(GroupBox_ProgEeprom, "chk_ManualVerifyEeprom", txVerifyAfter, 58, nullptr);

    // 8 + 112 + 8 + 88 + 8 = 224, the top of the lowest groups in the second and third columns.
    // Their height, 330 + 8 - 224 = 114, brings them to the lower edge of the automatic group.
    const int32_t lowerTop = Gap + 112 + Gap + 88 + Gap;
    GroupBox_ProgCommon = group("GroupBox_ProgCommon", txChip, Col2, lowerTop, 330 + Gap - lowerTop);
    btn_ChipErase = button(GroupBox_ProgCommon, "btn_ChipErase", txChipErase, x1, 22, &TMainFrm::btn_ChipEraseClick);
    // The lambda makes buttons 80 wide; the three in this group are stretched afterwards to 273 -
    // 24 = 249, the full inner width.
    btn_ChipErase->SetWidth(ColumnWidth - 24);
    btn_CheckSignature =
        button(GroupBox_ProgCommon, "btn_CheckSignature", txSignatureCheck, x1, 52, &TMainFrm::btn_CheckSignatureClick);
    btn_CheckSignature->SetWidth(ColumnWidth - 24);
    btn_ResetTarget =
        button(GroupBox_ProgCommon, "btn_ResetTarget", txResetTarget, x1, 82, &TMainFrm::btn_ResetTargetClick);
    btn_ResetTarget->SetWidth(ColumnWidth - 24);
    // This button and Button2 lie where btn_ResetTarget is and are created hidden, so code that
    // shows them has to deal with the overlap. With tag 0 they keep the captions given here in
    // every language.
    Button1 = button(GroupBox_ProgCommon, "Button1", 0, x1, 82, &TMainFrm::Button1Click);
    Button1->SetCaption("Leds");
    Button1->SetVisible(false);
    Button2 = button(GroupBox_ProgCommon, "Button2", 0, x2, 82, &TMainFrm::Button2Click);
    Button2->SetCaption("ReadCurrent");
    Button2->SetVisible(false);

    GroupBox_ProgFuse = group("GroupBox_ProgFuse", txFuses, Col3, Gap, 112);
    // Reading fuses has one handler for this button and btn_FuseRead on the controller page;
    // btn_ReadLock and btn_LockRead share theirs in the same way. A change to either handler acts
    // on both pages.
    btn_ReadFuse = button(GroupBox_ProgFuse, "btn_ReadFuse", txReadMem, x1, 22, &TMainFrm::btn_ReadFuseClick);
    btn_WriteFuse = button(GroupBox_ProgFuse, "btn_WriteFuse", txWriteMem, x2, 22, &TMainFrm::btn_WriteFuseClick);
    img_Warnung2 = NewControl<TImage>(this, GroupBox_ProgFuse, "img_Warnung2", ColumnWidth - 44, 18, 32, 32);
    DrawWarningSign(img_Warnung2->Picture().Bitmap(), 32);
    img_Warnung2->SetTransparent(true);
    img_Warnung2->SetVisible(false);
    // Carries no tag, so SetTranslation does not touch its text; the code that shows a message
    // here sets it.
    lbl_FuseNotRead = NewControl<TStaticText>(this, GroupBox_ProgFuse, "lbl_FuseNotRead", 12, 64, ColumnWidth - 24, 17);
    lbl_FuseNotRead->Font().SetStyle({fsBold});

    GroupBox_ProgLock = group("GroupBox_ProgLock", txLock, Col3, Gap + 112 + Gap, 88);
    btn_ReadLock = button(GroupBox_ProgLock, "btn_ReadLock", txReadMem, x1, 22, &TMainFrm::btn_ReadLockClick);
    btn_WriteLock = button(GroupBox_ProgLock, "btn_WriteLock", txWriteMem, x2, 22, &TMainFrm::btn_WriteLockClick);

    RadioGroup_Power = NewControl<TRadioGroup>(this, pnl_StartProgramm, "RadioGroup_Power", Col3, lowerTop,
                                               ColumnWidth, 330 + Gap - lowerTop);
    // The empty items hold the places for SetTranslation, which replaces the texts by index and
    // adds none. An item's index is also the value PowerItemIndex hands to the core.
    for (int32_t i = 0; i < 3; ++i) RadioGroup_Power->Items().Add("");
}

// Builds the flash page or the EEPROM page from the same code and then stores the controls in the
// members of that page. The tuples of references assign all six at once, pairing them by position:
// open and unload have the same type, so swapping them on one side would still compile and cross
// the two buttons.
void TMainFrm::BuildHexPage(bool flash)
{
    const std::string suffix = flash ? "Flash" : "EEprom";
    // With the full 606 pixels this page also covers the area of the log, unlike the controller
    // and programming pages with their 350. It and the log are not meant to be seen together.
    TPanel* page = NewControl<TPanel>(this, Panel1, "pnl_" + suffix, NavWidth, 0, PageWidth, PageHeight);
    page->SetBevelOuter(bvNone);
    page->SetAnchors({akLeft, akTop, akRight, akBottom});
    auto* caption = Tagged(NewControl<TLabel>(this, page, flash ? "lbl_FlashFile" : "lbl_EEpromFile", 6, 12, 300, 13),
                           flash ? txFlashFile : txEepromFile);
    caption->Font().SetStyle({fsBold});
    // File name and both buttons stand in one line: the edit is 844 - 192 = 652 wide and ends at
    // 658, the buttons start at 664 and 760, and the second ends at 850. That is also the right
    // edge of the view below.
    auto* edit = NewControl<TEdit>(this, page, flash ? "edt_FlashFile" : "edt_EEProm", 6, 32, 844 - 2 * 96, 21);
    edit->SetTag(-1);
    edit->SetReadOnly(true);
    edit->SetAnchors({akLeft, akTop, akRight});
    auto* open = Tagged(NewControl<TButton>(this, page, flash ? "btn_OpenFlashFile" : "btn_OpenEEprom",
                                            6 + 844 - 2 * 96 + 6, 30, 90, ButtonHeight),
                        txOpenFile);
    open->SetAnchors({akTop, akRight});
    auto* unload = Tagged(NewControl<TButton>(this, page, flash ? "btn_unloadFlash" : "btn_unloadEEProm",
                                              6 + 844 - 96 + 6, 30, 90, ButtonHeight),
                          txUnload);
    unload->SetAnchors({akTop, akRight});
    auto* view = NewControl<TVirtualStringTree>(this, page, "vst_" + suffix, 6, 68, 844, PageHeight - 68 - 6);
    SetupHexView(*view);
    (flash ? std::tie(pnl_Flash, lbl_FlashFile, edt_FlashFile, btn_OpenFlashFile, btn_unloadFlash, vst_Flash)
           : std::tie(pnl_EEprom, lbl_EEpromFile, edt_EEProm, btn_OpenEEprom, btn_unloadEEProm, vst_EEprom)) =
        std::tie(page, caption, edit, open, unload, view);
    // The two handlers of each pair have the same type, so the condition can choose between them
    // before Bind wraps the chosen one.
    open->OnClick = Bind(this, flash ? &TMainFrm::btn_OpenFlashFileClick : &TMainFrm::btn_OpenEEpromClick);
    unload->OnClick = Bind(this, flash ? &TMainFrm::btn_unloadFlashClick : &TMainFrm::btn_unloadEEPromClick);
}

// Sets up a view of 34 columns: 0 is the address, 1 to 16 are the bytes of a row, 17 is a spacer
// and 18 to 33 are the same bytes as characters. The handlers receive nothing but these column
// numbers, so the layout here and their reading of it have to change together. Both views use the
// vst_EEprom handlers, which can tell them apart only by the tree passed as first argument.
void TMainFrm::SetupHexView(TVirtualStringTree& view)
{
    view.SetAnchors({akLeft, akTop, akRight, akBottom});
    // Fixed pitch as well, so that a system without Courier New still gets a monospaced face: the
    // columns are sized for it and a proportional face cuts captions such as "0A" short.
    for (TFont* font : {&view.Font(), &view.Header().Font()}) {
        font->SetName("Courier New");
        font->SetSize(8);
        font->SetPitch(fpFixed);
    }
    view.Font().SetCharset(ANSI_CHARSET);
    view.Header().SetOptions({hoVisible, hoShowSortGlyphs});
    view.Header().SetDefaultHeight(17);
    view.Header().SetHeight(17);
    view.TreeOptions().SetPaintOptions(
        {toHideFocusRect, toHideSelection, toShowButtons, toShowDropmark, toThemeAware, toUseBlendedImages});
    // With extended focus a single cell can have the focus and not just the row, for which each
    // column also needs coAllowFocus. The focus handlers below therefore get the column along with
    // the node.
    view.TreeOptions().SetSelectionOptions({toDisableDrawSelection, toExtendedFocus});
    const TVTColumnOptions options{coDraggable, coEnabled,      coParentBidiMode, coParentColor,
                                   coResizable, coShowDropMark, coVisible,        coAllowFocus};
    const wchar_t* ascii = L"ASCII";
    for (int32_t i = 0; i < 34; ++i) {
        TVirtualTreeColumn* column = view.Header().Columns().Add();
        column->SetOptions(options);
        if (i == 0) {
            column->SetText(L"Address");
            column->SetWidth(80);
        } else if (i <= 16) {
            // Two hexadecimal digits and the terminator. The value i - 1 runs from 0 to 15, giving
            // 00 to 0F; column 11, for example, is headed 0A.
            wchar_t text[3];
            swprintf(text, 3, L"%.2X", i - 1);
            column->SetText(text);
            column->SetWidth(26);
        } else if (i == 17) {
            column->SetWidth(20);
        } else {
            // The word is spread over the first five character columns, one letter each: column 18
            // gets index 0 and column 22 index 4. The limit keeps the index inside the word, and
            // the remaining columns stay without a caption.
            if (i <= 22) column->SetText(std::wstring(1, ascii[i - 18]));
            column->SetWidth(19);
        }
    }
    view.Header().SetAutoSizeIndex(0);
    view.OnGetText = [this](TBaseVirtualTree* s, PVirtualNode n, TColumnIndex c, TVSTTextType t, std::wstring& text) {
        vst_EEpromGetText(s, n, c, t, text);
    };
    view.OnBeforeCellPaint = [this](TBaseVirtualTree* s, TCanvas& canvas, PVirtualNode n, TColumnIndex c,
                                    TVTCellPaintMode mode, RECT cell, RECT& content) {
        vst_EEpromBeforeCellPaint(s, canvas, n, c, mode, cell, content);
    };
    view.OnBeforePaint = [this](TBaseVirtualTree* s, TCanvas& canvas) { vst_EEpromBeforePaint(s, canvas); };
    view.OnFocusChanged = [this](TBaseVirtualTree* s, PVirtualNode n, TColumnIndex c) {
        vst_EEpromFocusChanged(s, n, c);
    };
    view.OnFocusChanging = [this](TBaseVirtualTree* s, PVirtualNode oldNode, PVirtualNode newNode,
                                  TColumnIndex oldColumn, TColumnIndex newColumn, bool& allowed) {
        vst_EEpromFocusChanging(s, oldNode, newNode, oldColumn, newColumn, allowed);
    };
}

// The panel fills the lower 256 pixels of the page area. It is anchored to the bottom but not to
// the top, so it keeps its height while the pages above take the extra room of a larger window.
// The log text is 852 - 24 - 130 = 698 wide and ends at 706, one gap before the buttons at 714.
void TMainFrm::BuildLog()
{
    pnl_RichEdit = NewControl<TPanel>(this, Panel1, "pnl_RichEdit", NavWidth, UpperHeight, PageWidth, LogHeight);
    pnl_RichEdit->SetBevelOuter(bvNone);
    pnl_RichEdit->SetAnchors({akLeft, akRight, akBottom});
    redt_Status = NewControl<TRichEdit>(this, pnl_RichEdit, "redt_Status", Gap, 0,
                                        PageWidth - 3 * Gap - LogButtonWidth, LogHeight - Gap);
    redt_Status->SetAnchors({akLeft, akTop, akRight, akBottom});
    redt_Status->SetScrollBars(ssVertical);
    redt_Status->SetReadOnly(true);
    redt_Status->Font().SetName("Tahoma");
    redt_Status->Font().SetSize(8);
    redt_Status->Font().SetColor(clBlack);
    auto speedButton = [this](const std::string& name, intptr_t tag, int32_t top, void (TMainFrm::*handler)(TObject*)) {
        auto* b = Tagged(NewControl<TSpeedButton>(this, pnl_RichEdit, name, PageWidth - Gap - LogButtonWidth, top,
                                                  LogButtonWidth, 28),
                         tag);
        b->SetAnchors({akTop, akRight});
        b->OnClick = Bind(this, handler);
        return b;
    };
    btn_ClearLog = speedButton("btn_ClearLog", txClearLog, 0, &TMainFrm::btn_ClearLogClick);
    btn_SaveLog = speedButton("btn_SaveLog", txSaveLog, 34, &TMainFrm::btn_SaveLogClick);
}

// The little editor for the bits of one byte, opened from the buttons beside the fuse and lock
// edits. Its parent is the window itself and not a page, so it can be placed anywhere over them,
// and it stays hidden until it is needed.
void TMainFrm::BuildBitEditor()
{
    pnl_Bits = NewControl<TPanel>(this, this, "pnl_Bits", 0, 0, 176, 8 * 21 + 44);
    pnl_Bits->SetBevelInner(bvLowered);
    pnl_Bits->SetVisible(false);
    // Fires when the focus leaves the panel as a whole; moving between its boxes and buttons does
    // not count.
    pnl_Bits->OnExit = Bind(this, &TMainFrm::pnl_BitsExit);
    // Bit 7 comes first, at the top, and bit 0 last at 8 + 7 * 21 = 155, so the tab order follows
    // the rows. The array is indexed by the bit's number, not by its row: chk_Bit[0] is the lowest
    // box.
    for (int32_t bit = 7; bit >= 0; --bit) {
        auto* box = NewControl<TCheckBox>(this, pnl_Bits, "chk_Bit" + std::to_string(bit), 10, 8 + (7 - bit) * 21,
                                          156, 17);
        // Puts the caption to the left of the box, so the boxes line up at the right edge.
        box->SetAlignment(taLeftJustify);
        chk_Bit[static_cast<size_t>(bit)] = box;
    }
    // Enter takes the bits, Escape leaves them, as in a dialog; only while the editor shows.
    btn_OK = Tagged(NewControl<TButton>(this, pnl_Bits, "btn_OK", 10, 8 * 21 + 12, 75, ButtonHeight), 6601);
    btn_OK->SetDefault(true);
    btn_OK->OnClick = Bind(this, &TMainFrm::btn_OKClick);
    btn_Abort = Tagged(NewControl<TButton>(this, pnl_Bits, "btn_Abort", 91, 8 * 21 + 12, 75, ButtonHeight), 6600);
    btn_Abort->Cancel = true;
    btn_Abort->OnClick = Bind(this, &TMainFrm::btn_AbortClick);
}

// The lambda takes a pointer of any dialog type and returns it with that type, so open and save
// dialogs can share it. The dialogs belong to the window and are freed with its other components.
void TMainFrm::BuildDialogs()
{
    auto dialog = [this](auto* d, const std::string& name) {
        d->SetName(name);
        return d;
    };
    dlgOpen_Flash = dialog(new TOpenDialog(this), "dlgOpen_Flash");
    // The dialog itself refuses a name that does not exist. The file can still vanish before it is
    // opened, so the code that reads it has to be ready for a failure.
    dlgOpen_Flash->Options.Include(ofFileMustExist);
    dlgOpen_EEprom = dialog(new TOpenDialog(this), "dlgOpen_EEprom");
    dlgOpen_EEprom->Options.Include(ofFileMustExist);
    dlgSave = dialog(new TSaveDialog(this), "dlgSave");
    dlgSave->Options.Include(ofOverwritePrompt);
    dlgSave_Log = dialog(new TSaveDialog(this), "dlgSave_Log");
    // Appended by the dialog when the user types a name without an extension.
    dlgSave_Log->DefaultExt = "rtf";
    dlgSave_Log->Title = "Log speichern unter...";
}

// Fills in the texts of the current language and can be called again after each change of it.
// Components with a tag other than 0 get the text of that number if they have a caption; tag 0
// marks texts that are fixed or are values, which have to stay. What the tags do not cover, such
// as dialogs, window title, menu and power choices, is set one by one after the loop.
void TMainFrm::SetTranslation()
{
    for (int32_t i = 0; i < ComponentCount(); ++i) {
        TComponent* component = Components(i);
        if (component->Tag() != 0 && HasCaption(*component))
            SetCaptionOf(*component, Utility->GetText(static_cast<int32_t>(component->Tag())));
    }
    dlgOpen_Flash->Title = Utility->GetText(12);
    dlgOpen_EEprom->Title = Utility->GetText(13);
    dlgOpen_Flash->Filter = Utility->GetText(14);
    dlgOpen_EEprom->Filter = Utility->GetText(15);
    SetCaption(Utility->GetText(0));
    // The menu captions go by position and not by tag: ac_Close has tag 1 but shows text 6500. The
    // order must be that of the items in BuildMenu. The table is applied after the loop over the
    // tags, so it has the last word on these captions.
    const int32_t menuTexts[] = {6500, 6501, 6503, 6504};
    TMenuItem& bar = ActionManager1->ActionBars(0)->Items();
    for (int32_t i = 0; i < bar.Count() && i < 4; ++i) bar.Items(i)->SetCaption(Utility->GetText(menuTexts[i]));
    RadioGroup_Power->SetCaption(Utility->GetText(4000));
    // Texts 4001 to 4003 replace the placeholders made in BuildProgramPage. The items are
    // overwritten and not rebuilt, so their number and order stay the same.
    for (int32_t i = 0; i < 3; ++i) RadioGroup_Power->Items().SetStrings(i, Utility->GetText(4001 + i));
    // The navigation list asks for its texts as it paints: it paints now, in the new language.
    vst_Auswahl->Invalidate();
}

// --- The core's view ---------------------------------------------------------------------------------

int32_t TMainFrm::SpiItemIndex() { return cbb_SPI->ItemIndex(); }
int32_t TMainFrm::SpiItemCount() { return cbb_SPI->Items().Count(); }
// The index is passed on untested and has to lie between 0 and SpiItemCount() - 1. That rules out
// the -1 which SpiItemIndex gives while nothing is selected.
std::string TMainFrm::SpiItem(int32_t index) { return cbb_SPI->Items().Strings(index); }
// Gives -1 as long as no choice is made in the group.
int32_t TMainFrm::PowerItemIndex() { return RadioGroup_Power->ItemIndex(); }
// This label and the two below have tag 0, so a change of language leaves what is written here in
// place.
void TMainFrm::SetSystemIdentifier(const std::string& caption) { Label_SystemIdentifier->SetCaption(caption); }
void TMainFrm::SetSystemSoftwareRevision(const std::string& caption)
{
    Label_SystemSoftwareRevision->SetCaption(caption);
}
void TMainFrm::SetSystemSerialNumber(const std::string& caption) { Label_SystemSerialNumber->SetCaption(caption); }
