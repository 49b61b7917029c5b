// Wheel panning: the middle button pins an anchor window, the view scrolls towards the mouse on
// timer 4 and the cursor shows the directions it moves in.
#include "VirtualTrees.h"

#include "FaultTrap.h"
#include "Forms.h"

#include <cstdlib>

namespace {

constexpr char PanningWindowClass[] = "VTPanningWindow";
constexpr TColor PanningTransparentColor = 0xFF00FF;
constexpr UINT PanningInterval = 20;

// Registers the class anew when it is missing or another module left a procedure of its own.
void RegisterPanningWindowClass(HINSTANCE instance)
{
    WNDCLASSA existing{};
    const bool found = GetClassInfoA(instance, PanningWindowClass, &existing) != 0;
    if (found && existing.lpfnWndProc == DefWindowProcA) return;
    if (found) UnregisterClassA(PanningWindowClass, instance);
    WNDCLASSA windowClass{};
    windowClass.lpfnWndProc = DefWindowProcA;
    windowClass.hInstance = instance;
    windowClass.lpszClassName = PanningWindowClass;
    RegisterClassA(&windowClass);
}

// The region of the picture's pixels that are not the transparent colour, row run by row run.
HRGN PictureRegion(TBitmap& picture)
{
    VT_ASSERT(!picture.Empty(), "Invalid wheel panning image.");
    HRGN region = CreateRectRgn(0, 0, 0, 0);
    TCanvas& canvas = picture.Canvas();
    const auto addRun = [region](int32_t start, int32_t end, int32_t y) {
        HRGN run = CreateRectRgn(start, y, end, y + 1);
        CombineRgn(region, region, run, RGN_OR);
        DeleteObject(run);
    };
    for (int32_t y = 0; y < picture.Height(); ++y) {
        int32_t start = -1;
        for (int32_t x = 0; x < picture.Width(); ++x) {
            const bool opaque = canvas.Pixel(x, y) != PanningTransparentColor;
            if (opaque && start < 0) start = x;
            if (!opaque && start >= 0) {
                addRun(start, x, y);
                start = -1;
            }
        }
        if (start >= 0) addRun(start, picture.Width(), y);
    }
    return region;
}

// The picture and cursor resource while nothing moves, for the directions the view can scroll in.
const char* PanningRestingName(bool hScroll, bool vScroll)
{
    return hScroll && vScroll ? "VT_MOVEALL" : hScroll ? "VT_MOVEEW" : "VT_MOVENS";
}

// The cursor resource for a mouse that lies (dx, dy) from the anchor.
const char* PanningCursorName(bool hScroll, bool vScroll, int32_t dx, int32_t dy)
{
    if (std::abs(dx) < PanningDeadZone && std::abs(dy) < PanningDeadZone) return PanningRestingName(hScroll, vScroll);
    if (hScroll && vScroll) {
        if (dx < -PanningDeadZone)
            return dy < -PanningDeadZone ? "VT_MOVENW" : dy > PanningDeadZone ? "VT_MOVESW" : "VT_MOVEW";
        if (dx > PanningDeadZone)
            return dy < -PanningDeadZone ? "VT_MOVENE" : dy > PanningDeadZone ? "VT_MOVESE" : "VT_MOVEE";
        return dy < 0 ? "VT_MOVEN" : "VT_MOVES";
    }
    if (hScroll) return dx < 0 ? "VT_MOVEW" : "VT_MOVEE";
    return dy < 0 ? "VT_MOVEN" : "VT_MOVES";
}

} // namespace

void TBaseVirtualTree::StartWheelPanning(POINT position)
{
    StopTimer(ScrollTimer);
    DoStateChange({tsWheelPanning, tsWheelScrolling});
    const HINSTANCE instance = GetModuleHandleA(nullptr);
    RegisterPanningWindowClass(instance);
    const POINT anchor = ClientToScreen(position);
    FPanningWindow = CreateWindowExA(WS_EX_TOOLWINDOW, PanningWindowClass, nullptr, WS_POPUP, anchor.x - 16,
                                     anchor.y - 16, 32, 32, Handle(), nullptr, instance, nullptr);
    FPanningImage = std::make_unique<TBitmap>();
    FPanningImage->LoadFromResourceName(instance,
                                        PanningRestingName(ClientWidth() < FRangeX, ClientHeight() < FRangeY));
    SetWindowRgn(FPanningWindow, PictureRegion(*FPanningImage), FALSE);
    SetWindowLongPtrA(FPanningWindow, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
    SetWindowLongPtrA(FPanningWindow, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&PanningWindowProc));
    ShowWindow(FPanningWindow, SW_SHOWNOACTIVATE);
    SetFocus();
    SetCapture(Handle());
    StartTimer(ScrollTimer, PanningInterval);
}

void TBaseVirtualTree::StopWheelPanning()
{
    if (!IsWheelPanning()) return;
    StopTimer(ScrollTimer);
    ReleaseCapture();
    DoStateChange({}, {tsWheelPanning, tsWheelScrolling});
    if (FPanningWindow) DestroyWindow(FPanningWindow);
    FPanningWindow = nullptr;
    FPanningImage.reset();
    // Cursors loaded from resources are shared by the system: they are never destroyed.
    FPanningCursor = nullptr;
    ::SetCursor(Screen->Cursors(Cursor()));
}

void TBaseVirtualTree::UpdatePanningCursor(int32_t x, int32_t y)
{
    const char* name = PanningCursorName(ClientWidth() < FRangeX, ClientHeight() < FRangeY, x - FLastClickPos.x,
                                         y - FLastClickPos.y);
    HCURSOR cursor = LoadCursorA(GetModuleHandleA(nullptr), name);
    if (cursor == FPanningCursor) return;
    FPanningCursor = cursor;
    ::SetCursor(cursor);
}

void TBaseVirtualTree::PaintPanningWindow(TMessage& m)
{
    if (m.Msg != WM_PAINT) {
        m.Result = DefWindowProcA(FPanningWindow, m.Msg, m.WParam, m.LParam);
        return;
    }
    PAINTSTRUCT paint{};
    HDC dc = BeginPaint(FPanningWindow, &paint);
    if (FPanningImage) {
        TCanvas canvas;
        canvas.SetHandle(dc);
        canvas.Draw(0, 0, *FPanningImage);
        canvas.SetHandle(nullptr);
    }
    EndPaint(FPanningWindow, &paint);
    m.Result = 0;
}

LRESULT CALLBACK TBaseVirtualTree::PanningWindowProc(HWND window, UINT msg, WPARAM wParam, LPARAM lParam)
{
    auto* tree = reinterpret_cast<TBaseVirtualTree*>(GetWindowLongPtrA(window, GWLP_USERDATA));
    if (!tree || tree->FPanningWindow != window) return DefWindowProcA(window, msg, wParam, lParam);
    TMessage m{msg, wParam, lParam, 0};
    try {
        tree->PaintPanningWindow(m);
    } catch (...) {
        // No exception may cross the window system's frames.
        TrapCallbackException("the panning window of " + tree->GetNamePath());
        Application->HandleException(tree);
    }
    return m.Result;
}
