// Run-time class information: the registry of streamable classes and their published properties,
// and TPersistent, the base of every object that can be assigned and streamed.
#pragma once

#include "Sets.h"
#include "SysUtils.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <type_traits>
#include <vector>

class TFiler;
class TPersistent;

DECLARE_EXCEPTION(EFilerError, EStreamError);
DECLARE_EXCEPTION(EClassNotFound, EFilerError);
DECLARE_EXCEPTION(EComponentError, Exception);

// Every object of the library is a TPersistent; the name the library's signatures use for "any object".
using TObject = TPersistent;
using TNotifyEvent = std::function<void(TObject* sender)>;

enum class TPropKind { Integer, Boolean, Enum, Set, String, WString, Class, Component };

// One published property: its kind and accessors. Ordinal kinds (integer, Boolean, enum, set as
// bit mask) go through GetOrd/SetOrd, texts through GetStr/SetStr or GetWStr/SetWStr, and
// sub-objects (fonts, collections) through GetObj, and references to other components of the
// same form through GetObj/SetObj, streamed by name.
struct TPropInfo {
    std::string Name;
    TPropKind Kind = TPropKind::Integer;
    std::function<int64_t(const TPersistent&)> GetOrd;
    std::function<void(TPersistent&, int64_t)> SetOrd;
    std::function<std::string(const TPersistent&)> GetStr;
    std::function<void(TPersistent&, const std::string&)> SetStr;
    std::function<std::wstring(const TPersistent&)> GetWStr;
    std::function<void(TPersistent&, const std::wstring&)> SetWStr;
    std::function<TPersistent*(const TPersistent&)> GetObj;
    // A component reference: false when the component is not of the property's class.
    std::function<bool(TPersistent&, TPersistent*)> SetObj;
    std::vector<std::string> Names;             // enum values, or set members by bit number
    std::optional<int64_t> Default;             // an ordinal equal to it is not written
    std::function<bool(const TPersistent&)> Stored;

    TPropInfo&& WithDefault(int64_t value) && { Default = value; return std::move(*this); }
    TPropInfo&& StoredWhen(std::function<bool(const TPersistent&)> p) && { Stored = std::move(p); return std::move(*this); }
    bool IsStored(const TPersistent& instance) const { return !Stored || Stored(instance); }
};

struct TClassInfo {
    std::string Name;
    const TClassInfo* Parent = nullptr;
    std::function<TPersistent*()> Create;       // empty for classes that cannot be made by name
    std::vector<TPropInfo> Props;

    bool InheritsFrom(const TClassInfo& other) const;
    // By name, ignoring case; a derived class's property hides an ancestor's of the same name.
    const TPropInfo* FindProp(const std::string& name) const;
    // Every property, ancestors' first, without the hidden ones.
    std::vector<const TPropInfo*> AllProps() const;
};

template <class T>
TClassInfo MakeClassInfo(std::string name, const TClassInfo* parent, std::vector<TPropInfo> props = {})
{
    TClassInfo info{std::move(name), parent, {}, std::move(props)};
    if constexpr (!std::is_abstract_v<T> && std::is_default_constructible_v<T>)
        info.Create = [] { return static_cast<TPersistent*>(new T()); };
    return info;
}

// Inside a class body: the class has its own class information (defined with MakeClassInfo).
#define DECLARE_CLASS_INFO()                                                               \
public:                                                                                    \
    static const TClassInfo& StaticClassInfo();                                            \
    const TClassInfo& ClassInfo() const override { return StaticClassInfo(); }             \
                                                                                           \
private:

class TPersistent {
public:
    TPersistent() = default;
    TPersistent(const TPersistent&) = delete;
    TPersistent& operator=(const TPersistent&) = delete;
    virtual ~TPersistent() = default;

    static const TClassInfo& StaticClassInfo();
    virtual const TClassInfo& ClassInfo() const { return StaticClassInfo(); }
    const std::string& ClassName() const { return ClassInfo().Name; }
    bool InheritsFrom(const TClassInfo& info) const { return ClassInfo().InheritsFrom(info); }

    // Copies source into this object; a class that knows neither side raises the assignment error.
    virtual void Assign(const TPersistent* source);
    virtual TPersistent* GetOwner() const { return nullptr; }
    // Dotted path of the object below its owners, used in property paths.
    virtual std::string GetNamePath() const { return ClassName(); }

protected:
    virtual void AssignTo(TPersistent* dest) const;
    // Streams data that are not published properties (TFiler::DefineProperty).
    virtual void DefineProperties(TFiler* filer) { (void)filer; }
    [[noreturn]] void AssignError(const TPersistent* source) const;

    friend class TReader;
    friend class TWriter;
};

// Registry of classes that streams may name. windows.h maps RegisterClass to RegisterClassA or
// RegisterClassW for window classes; overloads of those pass a call with class information on.
#pragma push_macro("RegisterClass")
#undef RegisterClass
void RegisterClass(const TClassInfo& info);
inline void RegisterClassA(const TClassInfo& info) { RegisterClass(info); }
inline void RegisterClassW(const TClassInfo& info) { RegisterClass(info); }
#pragma pop_macro("RegisterClass")
void RegisterClasses(std::initializer_list<const TClassInfo*> infos);
void UnRegisterClass(const TClassInfo& info);
const TClassInfo* GetClass(const std::string& name);   // nullptr when not registered
const TClassInfo& FindClass(const std::string& name);  // EClassNotFound when not registered

// Published properties of an object by name.
const TPropInfo* GetPropInfo(const TPersistent& instance, const std::string& name);
bool IsPublishedProp(const TPersistent& instance, const std::string& name);
int64_t GetOrdProp(const TPersistent& instance, const std::string& name);
void SetOrdProp(TPersistent& instance, const std::string& name, int64_t value);
std::string GetStrProp(const TPersistent& instance, const std::string& name);
void SetStrProp(TPersistent& instance, const std::string& name, const std::string& value);

// Builders of property descriptions. Getters and setters are member functions or data members
// of C; the registry only calls them on objects whose class information lists the property.
namespace Published {

template <class C, class G, class S>
TPropInfo Ordinal(std::string name, TPropKind kind, G get, S set)
{
    TPropInfo p;
    p.Name = std::move(name);
    p.Kind = kind;
    p.GetOrd = [get](const TPersistent& o) { return static_cast<int64_t>(std::invoke(get, static_cast<const C&>(o))); };
    p.SetOrd = [set](TPersistent& o, int64_t v) { std::invoke(set, static_cast<C&>(o), v); };
    return p;
}

template <class C, class G, class S>
TPropInfo Integer(std::string name, G get, S set)
{
    return Ordinal<C>(std::move(name), TPropKind::Integer, get, set);
}

template <class C, class T>
TPropInfo Integer(std::string name, T C::*field)
{
    return Integer<C>(std::move(name), field, [field](C& o, int64_t v) { o.*field = static_cast<T>(v); });
}

template <class C, class G, class S>
TPropInfo Boolean(std::string name, G get, S set)
{
    return Ordinal<C>(std::move(name), TPropKind::Boolean, get, [set](C& o, int64_t v) { std::invoke(set, o, v != 0); });
}

template <class C>
TPropInfo Boolean(std::string name, bool C::*field)
{
    return Boolean<C>(std::move(name), field, [field](C& o, bool v) { o.*field = v; });
}

// Enum: names[i] is the identifier of the value i.
template <class C, class E, class G, class S>
TPropInfo Enum(std::string name, std::vector<std::string> names, G get, S set)
{
    TPropInfo p = Ordinal<C>(std::move(name), TPropKind::Enum, get,
                             [set](C& o, int64_t v) { std::invoke(set, o, static_cast<E>(v)); });
    p.Names = std::move(names);
    return p;
}

template <class C, class E>
TPropInfo Enum(std::string name, std::vector<std::string> names, E C::*field)
{
    return Enum<C, E>(std::move(name), std::move(names), field, [field](C& o, E v) { o.*field = v; });
}

// Set: a bit mask; names[i] is the identifier of bit i.
template <class C, class G, class S>
TPropInfo Set(std::string name, std::vector<std::string> names, G get, S set)
{
    TPropInfo p = Ordinal<C>(std::move(name), TPropKind::Set, get, set);
    p.Names = std::move(names);
    return p;
}

// Set held as a TSet field.
template <class C, class E>
TPropInfo Set(std::string name, std::vector<std::string> names, TSet<E> C::*field)
{
    return Set<C>(
        std::move(name), std::move(names), [field](const C& o) { return static_cast<int64_t>((o.*field).Bits()); },
        [field](C& o, int64_t v) { o.*field = TSet<E>::FromBits(static_cast<uint64_t>(v)); });
}

template <class C, class G, class S>
TPropInfo String(std::string name, G get, S set)
{
    TPropInfo p;
    p.Name = std::move(name);
    p.Kind = TPropKind::String;
    p.GetStr = [get](const TPersistent& o) { return std::string(std::invoke(get, static_cast<const C&>(o))); };
    p.SetStr = [set](TPersistent& o, const std::string& v) { std::invoke(set, static_cast<C&>(o), v); };
    p.Stored = [get](const TPersistent& o) { return !std::string(std::invoke(get, static_cast<const C&>(o))).empty(); };
    return p;
}

template <class C>
TPropInfo String(std::string name, std::string C::*field)
{
    return String<C>(std::move(name), field, [field](C& o, const std::string& v) { o.*field = v; });
}

template <class C, class G, class S>
TPropInfo WString(std::string name, G get, S set)
{
    TPropInfo p;
    p.Name = std::move(name);
    p.Kind = TPropKind::WString;
    p.GetWStr = [get](const TPersistent& o) { return std::wstring(std::invoke(get, static_cast<const C&>(o))); };
    p.SetWStr = [set](TPersistent& o, const std::wstring& v) { std::invoke(set, static_cast<C&>(o), v); };
    p.Stored = [get](const TPersistent& o) { return !std::wstring(std::invoke(get, static_cast<const C&>(o))).empty(); };
    return p;
}

// A reference to another component of the form (an image list, a menu), streamed as its name;
// nil is not written. T is the class the property holds.
template <class C, class T, class G, class S>
TPropInfo Component(std::string name, G get, S set)
{
    TPropInfo p;
    p.Name = std::move(name);
    p.Kind = TPropKind::Component;
    p.GetObj = [get](const TPersistent& o) -> TPersistent* { return std::invoke(get, static_cast<const C&>(o)); };
    p.SetObj = [set](TPersistent& o, TPersistent* value) {
        T* component = dynamic_cast<T*>(value);
        if (value && !component) return false;
        std::invoke(set, static_cast<C&>(o), component);
        return true;
    };
    p.Stored = [get](const TPersistent& o) { return std::invoke(get, static_cast<const C&>(o)) != nullptr; };
    return p;
}

// A sub-object streamed in place (its properties as "Name.Sub"), or a collection.
template <class C, class G>
TPropInfo Object(std::string name, G get)
{
    TPropInfo p;
    p.Name = std::move(name);
    p.Kind = TPropKind::Class;
    p.GetObj = [get](const TPersistent& o) -> TPersistent* { return std::invoke(get, static_cast<const C&>(o)); };
    return p;
}

} // namespace Published
