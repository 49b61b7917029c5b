// Helpers of the dialog tests: a shown form to put controls on, clicks and keys by real window
// messages, the text of a window, and switching the interface language.
#pragma once

#include "Dialogs.h"
#include "Forms.h"
#include "Globals.h"
#include "LanguageScope.h"

#include <gtest/gtest.h>

#include <string>

// A visible form at a fixed place; the controls of a test go on it.
class DialogFormFixture : public testing::Test {
protected:
    void SetUp() override
    {
        Application->Initialize();
        Form = new TForm();
        Form->SetBounds(100, 100, 400, 300);
        Form->Show();
        Application->ProcessMessages();
    }
    void TearDown() override
    {
        delete Form;
        Application->ProcessMessages();
    }

    TForm* Form = nullptr;
};

// The caption of a window as the system has it.
inline std::string WindowText(HWND window)
{
    char buffer[512] = {};
    GetWindowTextA(window, buffer, sizeof buffer);
    return buffer;
}

// Presses and releases the left button at a client point of a window, as the mouse would.
inline void ClickAt(HWND window, int32_t x, int32_t y)
{
    PostMessageA(window, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(x, y));
    PostMessageA(window, WM_LBUTTONUP, 0, MAKELPARAM(x, y));
    Application->ProcessMessages();
}

// A button pressed by the user: the message a click of the mouse sends.
inline void PressButton(HWND button)
{
    PostMessageA(button, BM_CLICK, 0, 0);
    Application->ProcessMessages();
}

// Gives this process another message font for the rest of the scope, so that a form that keeps
// the system's face instead of its own shows it.
class TMessageFontScope {
public:
    explicit TMessageFontScope(const char* face)
    {
        FOld.cbSize = sizeof(FOld);
        SystemParametersInfoA(SPI_GETNONCLIENTMETRICS, sizeof(FOld), &FOld, 0);
        NONCLIENTMETRICSA changed = FOld;
        lstrcpynA(changed.lfMessageFont.lfFaceName, face, LF_FACESIZE);
        SystemParametersInfoA(SPI_SETNONCLIENTMETRICS, sizeof(changed), &changed, 0);
    }
    ~TMessageFontScope() { SystemParametersInfoA(SPI_SETNONCLIENTMETRICS, sizeof(FOld), &FOld, 0); }
    TMessageFontScope(const TMessageFontScope&) = delete;
    TMessageFontScope& operator=(const TMessageFontScope&) = delete;

private:
    NONCLIENTMETRICSA FOld{};
};
