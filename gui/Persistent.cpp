/*
 * Answers questions about classes and properties at run time. Class descriptions form a chain from
 * each class to its ancestors, and property lookups walk that chain upwards. A registry under a
 * mutex maps upper-case names to these descriptions, so that a class can be found from its name in
 * a stream. The functions that take a property name look up its description first and then call
 * the accessor stored there.
 */
#include "Persistent.h"

#include "RTLConsts.h"

#include <algorithm>
#include <map>
#include <mutex>

namespace {

bool SameName(const std::string& a, const std::string& b) { return UpperCase(a) == UpperCase(b); }

struct TClassRegistry {
    std::mutex Lock;
    std::map<std::string, const TClassInfo*> Classes;   // by upper-case name
};

TClassRegistry& Registry()
{
    // Made on first use, so classes can be registered from static initialisers of other source
    // files whatever their order.
    static TClassRegistry registry;
    return registry;
}

std::string NameOf(const TPersistent* p) { return p ? p->ClassName() : std::string("nil"); }

const TPropInfo& RequireProp(const TPersistent& instance, const std::string& name)
{
    const TPropInfo* p = GetPropInfo(instance, name);
    if (!p) throw EComponentError(Format(SUnknownProperty, name));
    return *p;
}

} // namespace

bool TClassInfo::InheritsFrom(const TClassInfo& other) const
{
    // Compares addresses, not names, so each class must have exactly one description. A class
    // counts as inheriting from itself.
    for (const TClassInfo* c = this; c; c = c->Parent)
        if (c == &other) return true;
    return false;
}

const TPropInfo* TClassInfo::FindProp(const std::string& name) const
{
    // Starts at the most derived class and stops at the first match, which is what makes a
    // redeclared property hide the inherited one.
    for (const TClassInfo* c = this; c; c = c->Parent)
        for (const TPropInfo& p : c->Props)
            if (SameName(p.Name, name)) return &p;
    return nullptr;
}

std::vector<const TPropInfo*> TClassInfo::AllProps() const
{
    std::vector<const TClassInfo*> chain;
    for (const TClassInfo* c = this; c; c = c->Parent) chain.push_back(c);
    std::vector<const TPropInfo*> result;
    for (auto it = chain.rbegin(); it != chain.rend(); ++it)
        for (const TPropInfo& p : (*it)->Props)
            if (FindProp(p.Name) == &p) result.push_back(&p);
    return result;
}

const TClassInfo& TPersistent::StaticClassInfo()
{
    static const TClassInfo info{"TPersistent", nullptr, {}, {}};
    return info;
}

void TPersistent::Assign(const TPersistent* source)
{
    if (!source) AssignError(nullptr);
    // Double dispatch: a class that does not override Assign lets the source try to write itself
    // into this object. If the source has no AssignTo of its own either, the base version raises
    // the error on the destination. A null source never gets here, as AssignError does not return.
    source->AssignTo(this);
}

void TPersistent::AssignTo(TPersistent* dest) const { dest->AssignError(this); }

void TPersistent::AssignError(const TPersistent* source) const
{
    throw EConvertError(Format(SAssignError, NameOf(source), ClassName()));
}

#pragma push_macro("RegisterClass")
#undef RegisterClass
void RegisterClass(const TClassInfo& info)
{
    auto& r = Registry();
    std::lock_guard<std::mutex> guard(r.Lock);
    // Only the address is stored, so the description must outlive its entry. A second class with
    // the same name, ignoring case, replaces the first.
    r.Classes[UpperCase(info.Name)] = &info;
}
#pragma pop_macro("RegisterClass")

void RegisterClasses(std::initializer_list<const TClassInfo*> infos)
{
    // The lock is taken once for each class inside RegisterClass; holding it here as well would
    // deadlock, since std::mutex is not recursive.
    for (const TClassInfo* info : infos) RegisterClass(*info);
}

void UnRegisterClass(const TClassInfo& info)
{
    auto& r = Registry();
    std::lock_guard<std::mutex> guard(r.Lock);
    auto it = r.Classes.find(UpperCase(info.Name));
    // The name may since have been taken over by another class, whose entry must stay.
    if (it != r.Classes.end() && it->second == &info) r.Classes.erase(it);
}

const TClassInfo* GetClass(const std::string& name)
{
    auto& r = Registry();
    std::lock_guard<std::mutex> guard(r.Lock);
    auto it = r.Classes.find(UpperCase(name));
    return it == r.Classes.end() ? nullptr : it->second;
}

const TClassInfo& FindClass(const std::string& name)
{
    const TClassInfo* info = GetClass(name);
    if (!info) throw EClassNotFound(Format(SClassNotFound, name));
    return *info;
}

const TPropInfo* GetPropInfo(const TPersistent& instance, const std::string& name)
{
    return instance.ClassInfo().FindProp(name);
}

bool IsPublishedProp(const TPersistent& instance, const std::string& name) { return GetPropInfo(instance, name) != nullptr; }

int64_t GetOrdProp(const TPersistent& instance, const std::string& name)
{
    const TPropInfo& p = RequireProp(instance, name);
    // A text or object property has no ordinal accessor: asking for the number of a String
    // property raises this error, while an unknown name has already failed in RequireProp.
    if (!p.GetOrd) throw EComponentError(SInvalidPropertyValue);
    return p.GetOrd(instance);
}

void SetOrdProp(TPersistent& instance, const std::string& name, int64_t value)
{
    const TPropInfo& p = RequireProp(instance, name);
    if (!p.SetOrd) throw EComponentError(SInvalidPropertyValue);
    p.SetOrd(instance, value);
}

std::string GetStrProp(const TPersistent& instance, const std::string& name)
{
    const TPropInfo& p = RequireProp(instance, name);
    if (p.GetStr) return p.GetStr(instance);
    // Wide properties are converted on the way out, and SetStrProp converts them back, so callers
    // can treat both text kinds alike.
    if (p.GetWStr) return WideToAnsi(p.GetWStr(instance));
    throw EComponentError(SInvalidPropertyValue);
}

void SetStrProp(TPersistent& instance, const std::string& name, const std::string& value)
{
    const TPropInfo& p = RequireProp(instance, name);
    if (p.SetStr) p.SetStr(instance, value);
    else if (p.SetWStr) p.SetWStr(instance, AnsiToWide(value));
    else throw EComponentError(SInvalidPropertyValue);
}
