// The built program as its user runs it: installed into a folder of its own, started as its own
// process with a settings file made for the test and a fresh simulated board on a COM port, driven
// only by mouse and keys at screen positions, and judged by what the screen shows and what the
// board holds. Every fault that the program traps and logs fails the test.
#pragma once

#include "CopiedLog.h"
#include "ProgramProcess.h"
#include "Screen.h"
#include "SimClient.h"
#include "UserInput.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

// Generous bounds: the program may run under emulation or on a loaded machine. A wait ends as
// soon as what it waits for is there.
constexpr uint32_t StartBound = 180000;   // the program's start with its splash pauses
constexpr uint32_t ShowBound = 60000;     // a window or a change on the screen after an action
constexpr uint32_t OperationBound = 300000; // a board operation with the board's real delays
constexpr uint32_t StillInterval = 250;    // the screen unchanged this long counts as still
constexpr uint32_t StillBound = 10000;     // and should be so within this time after an action

// The rows of the navigation list, from the top (the title row is hidden).
enum class TPage { Controller = 1, Flash, Eeprom, Programming };

// What an operation is to write in the log: no line in red, or at least one.
enum class TOutcome { Success, Failure };

class ProgramTest : public testing::Test {
protected:
    static void SetUpTestSuite();
    void SetUp() override;
    void TearDown() override;

    // The installation folder, with a trailing backslash.
    static const std::string& Folder();
    // The settings file the program uses outside portable mode.
    static std::string SettingsFile();
    // A firmware image of Debian's Arduino package as the user's file dialog names it.
    static std::string FirmwareFile(const std::string& name);
    // The ATmega328P's flash holding the boot loader of the main journey's firmware, as the
    // toolchain's objcopy reads its HEX file (made by the build beside the test).
    static std::vector<uint8_t> BootLoaderFlash();
    // The controller's place in the program's sorted controller list.
    static int32_t ControllerIndex(const std::string& name);

    // A setting written before the program starts.
    void Setting(const std::string& section, const std::string& key, const std::string& value);
    // A text of the language library in use (Language).
    std::string Text(int32_t id) const;

    // Starts the program and waits until its main window shows in front with its title.
    void StartProgram(const std::string& arguments = "");
    // The menu's exit command, answered Yes; the program ends.
    void ExitProgram();

    // --- The screen -------------------------------------------------------------------------------
    // A top-level window of the program with this title, waiting for it.
    HWND WaitForWindow(const std::string& title, uint32_t ms = ShowBound) const;
    // The message box of the program that shows this language text, or this text, waiting for it.
    HWND WaitForBox(int32_t message) const;
    HWND WaitForBox(const std::string& message) const;
    // Waits until the window is gone from the screen.
    bool WaitUntilGone(HWND window, uint32_t ms = ShowBound) const;
    // The shown control of a class and text inside a window; fails the test when there is none.
    HWND ShownControl(HWND top, const std::string& windowClass, const std::string& text) const;
    // The navigation list: the tree at the window's left edge.
    HWND NavigationList() const;
    // The hex view of the shown flash or EEPROM page.
    HWND HexView() const;
    // The shown group box with this language text as its caption.
    HWND Group(int32_t caption) const;
    // The lines of the main window's log, copied as a user copies them.
    std::vector<TCopiedLine> LogLines() const;
    // What the program's windows are doing now, for the message of a wait that failed: the
    // foreground, the active, focused and capturing windows of its thread, its shown windows, and
    // the enabled state of the control and of each window around it.
    std::string Situation(HWND control = nullptr) const;
    // A picture of the screen in the test's folder, for a look by eye.
    void Shot(const std::string& name, bool settled = true) const;
    // Waits until the screen has not changed for a moment, as a person looks before acting: a key
    // or a click the very moment a window has closed may reach the system before the window
    // behind has taken the focus back. Fails the test when the screen keeps changing.
    void WaitForStillScreen() const;

    // --- The user's hands -------------------------------------------------------------------------
    // Clicks the middle of a control that the screen shows.
    void Click(HWND control) const;
    void ClickButton(HWND top, const std::string& caption) const;
    // Clicks the middle of a text that the window shows once (a caption drawn without a window
    // of its own, as on a speed button), waiting for it.
    void ClickText(HWND top, const std::string& text) const;
    // Clicks a drop-down list and waits until it has opened, as a person looks before choosing:
    // keys meant for the open list would otherwise choose in the closed box, and Enter would reach
    // the window's default button.
    bool OpenList(HWND combo) const;
    // Opens a drop-down list and walks it with the arrow keys from its top until the box shows the
    // text, then takes it with Enter; false when the list has no such entry.
    bool ChooseFromList(HWND combo, const std::string& text) const;
    // The button of a message box with this caption (the box's own "&Yes" given as "Yes").
    void ClickBoxButton(HWND box, const std::string& caption) const;
    // Clicks a row of the navigation list and waits until its page shows.
    void ChoosePage(TPage page) const;
    // Clicks the Nth item (from 0) of the main window's menu bar.
    void ChooseMenu(int32_t item) const;
    // Opens a HEX file on the shown page through its open button and the file dialog.
    void OpenImage(const std::string& file, int32_t dialogTitle) const;
    // Waits for the file dialog with this title, types the file's name and presses Enter; true
    // when the dialog has gone.
    bool AnswerFileDialog(int32_t dialogTitle, const std::string& file, uint32_t ms = ShowBound) const;
    // Clicks an operation's button, does what the user does meanwhile (answers the box it shows),
    // and waits until the operation has ended; the lines it added to the log, returned, have no
    // red one when it is to succeed, and one at least when it is to fail.
    std::vector<TCopiedLine> RunOperation(HWND button, TOutcome outcome = TOutcome::Success,
                                          const std::function<void()>& meanwhile = {}) const;
    // The button with this language text in the group with that one, run as an operation.
    std::vector<TCopiedLine> RunOperation(int32_t group, int32_t button, TOutcome outcome = TOutcome::Success) const;

    std::string Language = "EN";
    std::unique_ptr<TSimulator> Sim;
    std::unique_ptr<TProgramProcess> Program;
    HWND Main = nullptr;

private:
    static std::string FaultLog();
    // Waits until the screen has been still for a moment; false when it kept changing, with the
    // rectangle of the last change.
    bool ScreenSettles(RECT* changing = nullptr) const;
};
