// What the application's dialogs share: each is created for one showing and freed after it.
#pragma once

#include "Forms.h"

#include <cstdint>
#include <memory>
#include <string>

// Frees a form the way the class library does (OnDestroy first), also when showing it failed.
struct TFormFree {
    void operator()(TForm* form) const
    {
        if (form) form->Free();
    }
};
template <class T>
using TFormPtr = std::unique_ptr<T, TFormFree>;

// A control of a dialog: owned by the form, named, placed on its parent.
template <class T>
T* NewControl(TForm* form, TWinControl* parent, const std::string& name, int32_t left, int32_t top, int32_t width,
              int32_t height)
{
    auto* control = new T(form);
    control->SetName(name);
    control->SetParent(parent);
    control->SetBounds(left, top, width, height);
    return control;
}
