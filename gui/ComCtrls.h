// Common controls: the rich edit, the progress bar and the status bar.
#pragma once

#include "Controls.h"
#include "StringList.h"

#include <richedit.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// TTextAttributes and TRichEditStrings keep references to the edit, while the edit holds both as
// members. The bare name breaks that circle, since a reference needs no complete type.
class TRichEdit;

// Character attributes of the rich edit's selection.
class TTextAttributes {
public:
    explicit TTextAttributes(TRichEdit& edit) : FEdit(edit) {}

    TColor Color() const;
    void SetColor(TColor color);
    TFontStyles Style() const;
    void SetStyle(TFontStyles style);
    std::string Name() const;
    void SetName(const std::string& name);
    int32_t Size() const;   // points
    void SetSize(int32_t points);

private:
    CHARFORMAT2A Get() const;
    void Set(CHARFORMAT2A& format);

    // The attributes object is a member of the edit it refers to, so the reference stays valid as
    // long as the object itself.
    TRichEdit& FEdit;
};

// The lines of a rich edit, read from and written to its window.
class TRichEditStrings : public TStrings {
public:
    explicit TRichEditStrings(TRichEdit& edit) : FEdit(edit) {}

    int32_t Count() const override;
    std::string Strings(int32_t index) const override;
    void Insert(int32_t index, const std::string& s) override;
    void Delete(int32_t index) override;
    void Clear() override;
    // The whole text with its colours and styles as RTF (plain text when the edit is PlainText).
    void SaveToStream(TStream& stream) const override;
    void SaveToFile(const std::string& fileName) const;

private:
    std::string Content() const;

    TRichEdit& FEdit;
};

// The using enum below lets ssBoth and its siblings be written unqualified, as the default of
// FScrollBars does.
enum class TScrollStyle { ssNone, ssHorizontal, ssVertical, ssBoth };
using enum TScrollStyle;

// ScrollBars and ReadOnly answer from fields kept here. The getters of the selection and of the
// text length are not const and have no field behind them in this class.
class TRichEdit : public TWinControl {
    DECLARE_CLASS_INFO()
public:
    explicit TRichEdit(TComponent* owner = nullptr);

    TRichEditStrings& Lines() { return FLines; }
    TTextAttributes& SelAttributes() { return FSelAttributes; }
    int32_t SelStart();
    void SetSelStart(int32_t value);
    int32_t SelLength();
    void SetSelLength(int32_t value);
    std::string SelText();
    void SetSelText(const std::string& text);
    int32_t GetTextLen();
    void Clear();

    TScrollStyle ScrollBars() const { return FScrollBars; }
    void SetScrollBars(TScrollStyle value);
    bool ReadOnly() const { return FReadOnly; }
    void SetReadOnly(bool value);
    // A bare field without a setter: changing it sends nothing to the window and only counts when
    // the text is next saved.
    bool PlainText = false;

    TNotifyEvent OnChange;
    void WndProc(TMessage& message) override;

protected:
    void CreateParams(TCreateParams& params) override;
    // CreateWnd reaches this for a new window, also after RecreateWnd, when whatever the old
    // window held is gone.
    void CreateHandleState() override;

private:
    CHARRANGE Selection();
    void Select(int32_t start, int32_t end);

    TRichEditStrings FLines;
    TTextAttributes FSelAttributes;
    TScrollStyle FScrollBars = ssBoth;
    bool FReadOnly = false;
};

class TProgressBar : public TWinControl {
    DECLARE_CLASS_INFO()
public:
    explicit TProgressBar(TComponent* owner = nullptr);

    int32_t Min() const { return FMin; }
    // Each end goes through SetRange together with the present other end, so one method sees the
    // whole range.
    void SetMin(int32_t value) { SetRange(value, FMax); }
    int32_t Max() const { return FMax; }
    void SetMax(int32_t value) { SetRange(FMin, value); }
    int32_t Position() const { return FPosition; }
    void SetPosition(int32_t value);
    int32_t Step() const { return FStep; }
    void SetStep(int32_t value);
    // Advances by Step; past Max it starts again at Min, as the control does.
    void StepIt();

protected:
    void CreateParams(TCreateParams& params) override;
    void CreateHandleState() override;

private:
    void SetRange(int32_t min, int32_t max);

    // With these defaults ten calls of StepIt take the bar from 0 to 100, and the eleventh passes
    // Max and starts over.
    int32_t FMin = 0, FMax = 100, FPosition = 0, FStep = 10;
};

// TStatusPanel and TStatusPanels refer back to the bar that holds them, so its name must be known
// first.
class TStatusBar;

class TStatusPanel {
public:
    TStatusPanel(TStatusBar& bar) : FBar(bar) {}
    int32_t Width() const { return FWidth; }
    void SetWidth(int32_t width);
    const std::string& Text() const { return FText; }
    void SetText(const std::string& text);

private:
    TStatusBar& FBar;
    int32_t FWidth = 50;
    std::string FText;
};

class TStatusPanels {
public:
    explicit TStatusPanels(TStatusBar& bar) : FBar(bar) {}
    // The list keeps ownership: the caller gets a reference and must not delete the panel.
    TStatusPanel& Add();
    int32_t Count() const { return static_cast<int32_t>(FItems.size()); }
    TStatusPanel& operator[](int32_t index);
    void Clear();

private:
    TStatusBar& FBar;
    // Panels are held by pointer, so a reference got from Add stays valid when the vector grows
    // and moves its elements. It ends with the panel itself.
    std::vector<std::unique_ptr<TStatusPanel>> FItems;
};

class TStatusBar : public TWinControl {
    DECLARE_CLASS_INFO()
public:
    explicit TStatusBar(TComponent* owner = nullptr);

    TStatusPanels& Panels() { return FPanels; }
    // Sends the panels' widths and texts to the window.
    void UpdatePanels();

protected:
    void CreateParams(TCreateParams& params) override;
    void CreateHandleState() override;

private:
    // Held by value, so the panels are destroyed with the bar and their references to it do not
    // outlive it.
    TStatusPanels FPanels;
};
