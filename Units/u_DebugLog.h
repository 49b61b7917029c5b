// The debug-log window: a trace of the board traffic (status descriptions, time-outs, transfer
// settings, failing steps, identification fields). Lines written while it does not exist are
// discarded, but for the few kept for its opening.
#pragma once

#include "ComCtrls.h"
#include "Forms.h"
#include "StdCtrls.h"

#include <string>

class TFormDebug : public TForm {
    DECLARE_CLASS_INFO()
public:
    explicit TFormDebug(TComponent* owner);
    ~TFormDebug() override;

    TRichEdit* RichEdit1;
    TButton* Button1;

    // Appends one line through the global FormDebug; nothing while the window does not exist.
    static void AddDebugLog(TFontStyles style, TColor color, const std::string& text);
    // The same for what happens before the window can exist (reading the definition file at
    // start-up): while it does not, the line is kept for its next opening.
    static void AddDebugLogKept(TFontStyles style, TColor color, const std::string& text);

    void FormCreate(TObject* sender);
    void FormClose(TObject* sender, TCloseAction& action);
    void FormDestroy(TObject* sender);
    void Button1Click(TObject* sender);
};

// Nil whenever the window does not exist.
extern TFormDebug* FormDebug;

// Creates the window (owned by the application) and shows it, with the lines kept for it; shows it
// again when it exists.
void ShowDebugLog();

// Appends Text and a line break at the end of a log control in exactly the given style and
// colour, scrolls down and lets waiting window messages run. Only the four font styles count.
void AppendLogLine(TRichEdit& log, TFontStyles style, TColor color, const std::string& text);
