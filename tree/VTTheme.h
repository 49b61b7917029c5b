// The visual-style calls of the tree's painting, behind one seam: the system's UxTheme by
// default, a stand-in that tests install to see which parts and states the painting asks for.
#pragma once

#include <windows.h>
#include <uxtheme.h>

#include <cstdint>

class TVTThemeServices {
public:
    virtual ~TVTThemeServices() = default;
    virtual bool ThemesEnabled();
    virtual HTHEME OpenThemeData(HWND window, const wchar_t* classList);
    virtual void CloseThemeData(HTHEME theme);
    virtual void DrawThemeBackground(HTHEME theme, HDC dc, int32_t part, int32_t state, const RECT& r,
                                     const RECT* clip);
    // False when the theme does not know the part; size stays as it was then.
    virtual bool GetThemePartSize(HTHEME theme, HDC dc, int32_t part, int32_t state, const RECT* bounds,
                                  THEMESIZE kind, SIZE& size);
};

// The services in use; SetThemeServices(nullptr) puts the system's back.
TVTThemeServices& ThemeServices();
void SetThemeServices(TVTThemeServices* services);
// Whether the system's visual styles draw (no stand-in is installed).
bool SystemThemeServicesInUse();

// One open theme class for the length of a paint step.
class TVTTheme {
public:
    TVTTheme() = default;
    TVTTheme(HWND window, const wchar_t* classList) { Open(window, classList); }
    TVTTheme(const TVTTheme&) = delete;
    TVTTheme& operator=(const TVTTheme&) = delete;
    ~TVTTheme() { Close(); }

    void Open(HWND window, const wchar_t* classList);
    void Close();
    HTHEME Handle() const { return FTheme; }
    explicit operator bool() const { return FTheme != nullptr; }
    void DrawBackground(HDC dc, int32_t part, int32_t state, const RECT& r, const RECT* clip = nullptr) const;

private:
    HTHEME FTheme = nullptr;
};
