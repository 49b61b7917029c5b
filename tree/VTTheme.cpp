/*
 * Theme calls go through one replaceable services object, which forwards to UxTheme unless another
 * has been installed. TVTTheme holds a handle opened through the current services, and both
 * drawing and closing look those services up again. The services must therefore not be swapped
 * while a theme is open.
 */
#include "VTTheme.h"

namespace {

TVTThemeServices SystemThemeServices;
TVTThemeServices* CurrentThemeServices = &SystemThemeServices;

} // namespace

bool TVTThemeServices::ThemesEnabled()
{
    return IsThemeActive() && IsAppThemed();
}

HTHEME TVTThemeServices::OpenThemeData(HWND window, const wchar_t* classList)
{
    return ::OpenThemeData(window, classList);
}

void TVTThemeServices::CloseThemeData(HTHEME theme)
{
    ::CloseThemeData(theme);
}

void TVTThemeServices::DrawThemeBackground(HTHEME theme, HDC dc, int32_t part, int32_t state, const RECT& r,
                                           const RECT* clip)
{
    ::DrawThemeBackground(theme, dc, part, state, &r, clip);
}

bool TVTThemeServices::GetThemePartSize(HTHEME theme, HDC dc, int32_t part, int32_t state, const RECT* bounds,
                                        THEMESIZE kind, SIZE& size)
{
    SIZE result{};
    if (FAILED(::GetThemePartSize(theme, dc, part, state, const_cast<RECT*>(bounds), kind, &result))) return false;
    size = result;
    return true;
}

TVTThemeServices& ThemeServices()
{
    return *CurrentThemeServices;
}

void SetThemeServices(TVTThemeServices* services)
{
    // The pointer is kept without ownership, so the object must outlive its installation.
    CurrentThemeServices = services ? services : &SystemThemeServices;
}

bool SystemThemeServicesInUse()
{
    return CurrentThemeServices == &SystemThemeServices;
}

void TVTTheme::Open(HWND window, const wchar_t* classList)
{
    // Reopening releases the earlier handle first, so one object never holds two.
    Close();
    FTheme = ThemeServices().OpenThemeData(window, classList);
}

void TVTTheme::Close()
{
    if (FTheme) ThemeServices().CloseThemeData(FTheme);
    FTheme = nullptr;
}

void TVTTheme::DrawBackground(HDC dc, int32_t part, int32_t state, const RECT& r, const RECT* clip) const
{
    // Without an open theme this draws nothing, so callers need their own fallback.
    if (FTheme) ThemeServices().DrawThemeBackground(FTheme, dc, part, state, r, clip);
}
