// Standard controls over the system's window classes: button, check box, radio button, edit,
// combo box, static text, and the label and group box that paint themselves.
#pragma once

#include "Controls.h"
#include "StringList.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

class TButton : public TWinControl {
    DECLARE_CLASS_INFO()
public:
    explicit TButton(TComponent* owner = nullptr);

    // Given to the parent form when the button is clicked; non-zero ends a modal form.
    int32_t ModalResult = 0;
    // Enter clicks the focused button, or the default button while no button has the focus;
    // Escape clicks the cancel button.
    bool Default() const { return FDefault; }
    void SetDefault(bool value);
    bool Cancel = false;

    void Click() override;
    void WndProc(TMessage& message) override;

protected:
    void CreateParams(TCreateParams& params) override;

private:
    bool TakesEnter();

    bool FDefault = false;
};

enum class TCheckBoxState { cbUnchecked, cbChecked, cbGrayed };
using enum TCheckBoxState;

class TCheckBox : public TWinControl {
    DECLARE_CLASS_INFO()
public:
    explicit TCheckBox(TComponent* owner = nullptr);

    bool Checked() const { return FState == cbChecked; }
    // A change, also one made by code, fires OnClick.
    void SetChecked(bool value) { SetState(value ? cbChecked : cbUnchecked); }
    TCheckBoxState State() const { return FState; }
    void SetState(TCheckBoxState state);
    // taLeftJustify puts the caption left of the box.
    TAlignment Alignment() const { return FAlignment; }
    void SetAlignment(TAlignment alignment);

    void WndProc(TMessage& message) override;

protected:
    void CreateParams(TCreateParams& params) override;
    void CreateHandleState() override;

private:
    TCheckBoxState FState = cbUnchecked;
    TAlignment FAlignment = taRightJustify;
};

class TRadioButton : public TWinControl {
    DECLARE_CLASS_INFO()
public:
    explicit TRadioButton(TComponent* owner = nullptr);

    bool Checked() const { return FChecked; }
    // Checking unchecks the other radio buttons of the same parent; a change fires OnClick.
    void SetChecked(bool value);

    void WndProc(TMessage& message) override;

protected:
    void CreateParams(TCreateParams& params) override;
    void CreateHandleState() override;

private:
    bool FChecked = false;
};

enum class TEditCharCase { ecNormal, ecUpperCase, ecLowerCase };
using enum TEditCharCase;

// The edit base; the tree's in-place editor derives from it.
class TCustomEdit : public TWinControl {
    DECLARE_CLASS_INFO()
public:
    explicit TCustomEdit(TComponent* owner = nullptr);

    void SetText(const std::string& text) override;
    TEditCharCase CharCase() const { return FCharCase; }
    void SetCharCase(TEditCharCase value);
    int32_t MaxLength() const { return FMaxLength; }
    void SetMaxLength(int32_t value);   // 0: no limit
    bool ReadOnly() const { return FReadOnly; }
    void SetReadOnly(bool value);
    TBorderStyle BorderStyle() const { return FBorderStyle; }
    void SetBorderStyle(TBorderStyle style);
    bool Modified();
    void SetModified(bool value);

    int32_t SelStart();
    void SetSelStart(int32_t value);
    int32_t SelLength();
    void SetSelLength(int32_t value);
    std::string SelText();
    void SetSelText(const std::string& text);
    void SelectAll();

    // Fires only when the text really changed, by the user or by code.
    TNotifyEvent OnChange;

    void WndProc(TMessage& message) override;

protected:
    void CreateParams(TCreateParams& params) override;
    void CreateHandleState() override;
    virtual void Change();

private:
    std::string Cased(const std::string& text) const;
    void TextMayHaveChanged();

    TEditCharCase FCharCase = ecNormal;
    int32_t FMaxLength = 0;
    bool FReadOnly = false;
    TBorderStyle FBorderStyle = bsSingle;
    std::string FLastText;
};

class TEdit : public TCustomEdit {
    DECLARE_CLASS_INFO()
public:
    using TCustomEdit::TCustomEdit;
};

enum class TComboBoxStyle { csDropDown, csSimple, csDropDownList, csOwnerDrawFixed, csOwnerDrawVariable };
using enum TComboBoxStyle;
enum class TOwnerDrawStateFlag { odSelected, odGrayed, odDisabled, odChecked, odFocused, odDefault, odComboBoxEdit };
using TOwnerDrawState = TSet<TOwnerDrawStateFlag>;
using enum TOwnerDrawStateFlag;

class TComboBox;

// The items of a combo box: in its window while it has one, kept here while it has none.
class TComboBoxStrings : public TStrings {
public:
    explicit TComboBoxStrings(TComboBox& combo) : FCombo(combo) {}

    int32_t Count() const override;
    // Index -1 is the empty text, as "no selection" reads.
    std::string Strings(int32_t index) const override;
    TObject* Objects(int32_t index) const override;
    void SetObjects(int32_t index, TObject* object) override;
    int32_t Add(const std::string& s) override;
    int32_t AddObject(const std::string& s, TObject* object) override;
    void Insert(int32_t index, const std::string& s) override;
    void Delete(int32_t index) override;
    void Clear() override;

private:
    friend class TComboBox;
    HWND Window() const;
    void CheckIndex(int32_t index) const;
    void MoveToWindow();
    void MoveFromWindow();

    TComboBox& FCombo;
    std::vector<std::pair<std::string, TObject*>> FPending;
};

class TComboBox : public TWinControl {
    DECLARE_CLASS_INFO()
public:
    explicit TComboBox(TComponent* owner = nullptr);
    ~TComboBox() override;

    TComboBoxStyle Style() const { return FStyle; }
    void SetStyle(TComboBoxStyle style);
    bool Sorted() const { return FSorted; }
    void SetSorted(bool value);
    int32_t DropDownCount() const { return FDropDownCount; }
    void SetDropDownCount(int32_t count);
    int32_t ItemHeight() const { return FItemHeight; }
    void SetItemHeight(int32_t height);

    TStrings& Items() { return FItems; }
    int32_t ItemIndex() const;
    void SetItemIndex(int32_t index);
    bool DroppedDown();
    void SetDroppedDown(bool value);
    // The canvas OnDrawItem paints on.
    TCanvas& Canvas() { return FCanvas; }

    void SetBounds(int32_t left, int32_t top, int32_t width, int32_t height) override;
    void WndProc(TMessage& message) override;

    // A selection by the user.
    TNotifyEvent OnChange;
    TNotifyEvent OnDropDown;
    TNotifyEvent OnCloseUp;
    std::function<void(TWinControl* control, int32_t index, const RECT& rect, TOwnerDrawState state)> OnDrawItem;

protected:
    void DefaultHandler(TMessage& message) override;
    void CreateParams(TCreateParams& params) override;
    void CreateHandleState() override;
    void DestroyWnd() override;
    virtual void DrawItem(int32_t index, const RECT& rect, TOwnerDrawState state);

private:
    friend class TComboBoxStrings;
    void DrawItemMessage(const DRAWITEMSTRUCT& item);
    int32_t DroppedHeight() const;

    TComboBoxStyle FStyle = csDropDown;
    bool FSorted = false;
    int32_t FDropDownCount = 8;
    int32_t FItemHeight = 16;
    int32_t FItemIndex = -1;
    TComboBoxStrings FItems;
    TCanvas FCanvas;
};

enum class TStaticBorderStyle { sbsNone, sbsSingle, sbsSunken };
using enum TStaticBorderStyle;

// A label with a window of its own (it can be an up-down control's buddy).
class TStaticText : public TWinControl {
    DECLARE_CLASS_INFO()
public:
    explicit TStaticText(TComponent* owner = nullptr);

    TAlignment Alignment() const { return FAlignment; }
    void SetAlignment(TAlignment alignment);
    TStaticBorderStyle BorderStyle() const { return FBorderStyle; }
    void SetBorderStyle(TStaticBorderStyle style);

protected:
    void CreateParams(TCreateParams& params) override;

private:
    TAlignment FAlignment = taLeftJustify;
    TStaticBorderStyle FBorderStyle = sbsNone;
};

enum class TTextLayout { tlTop, tlCenter, tlBottom };
using enum TTextLayout;

class TLabel : public TGraphicControl {
    DECLARE_CLASS_INFO()
public:
    explicit TLabel(TComponent* owner = nullptr);

    bool Transparent() const { return FTransparent; }
    void SetTransparent(bool value);
    bool WordWrap() const { return FWordWrap; }
    void SetWordWrap(bool value);
    bool AutoSize() const { return FAutoSize; }
    void SetAutoSize(bool value);
    TAlignment Alignment() const { return FAlignment; }
    void SetAlignment(TAlignment alignment);
    TTextLayout Layout() const { return FLayout; }
    void SetLayout(TTextLayout layout);

    void WndProc(TMessage& message) override;

protected:
    void Paint() override;

private:
    UINT TextFlags() const;
    void AdjustSize();

    bool FTransparent = false;
    bool FWordWrap = false;
    bool FAutoSize = true;
    TAlignment FAlignment = taLeftJustify;
    TTextLayout FLayout = tlTop;
};

// A frame with a caption that holds other controls.
class TGroupBox : public TCustomControl {
    DECLARE_CLASS_INFO()
public:
    explicit TGroupBox(TComponent* owner = nullptr);
    RECT ContentRect();
    void WndProc(TMessage& message) override;

protected:
    void Paint() override;
    void AlignControls(RECT& rect) override;
};
