// Lists of texts with an object per line: the abstract TStrings and the stored TStringList.
#pragma once

#include "Persistent.h"

#include <cstdint>
#include <string>
#include <vector>

class TStream;

class TStrings : public TPersistent {
public:
    virtual int32_t Count() const = 0;
    virtual std::string Strings(int32_t index) const = 0;
    virtual void SetStrings(int32_t index, const std::string& s);
    virtual TObject* Objects(int32_t index) const { (void)index; return nullptr; }
    virtual void SetObjects(int32_t index, TObject* object) { (void)index; (void)object; }
    std::string operator[](int32_t index) const { return Strings(index); }

    // Return the index the line got.
    virtual int32_t Add(const std::string& s);
    virtual int32_t AddObject(const std::string& s, TObject* object);
    void AddStrings(const TStrings& other);
    virtual void Insert(int32_t index, const std::string& s) = 0;
    virtual void InsertObject(int32_t index, const std::string& s, TObject* object);
    virtual void Delete(int32_t index) = 0;
    virtual void Clear() = 0;
    virtual void Move(int32_t from, int32_t to);

    // First line equal to s ignoring case, -1 when none.
    virtual int32_t IndexOf(const std::string& s) const;
    int32_t IndexOfObject(const TObject* object) const;

    // Every line followed by CR LF; setting splits at CR LF, LF or CR.
    std::string Text() const;
    virtual void SetText(const std::string& text);

    void Assign(const TPersistent* source) override;
    void BeginUpdate();
    void EndUpdate();

    void LoadFromStream(TStream& stream);
    virtual void SaveToStream(TStream& stream) const;
    void LoadFromFile(const std::string& fileName);
    void SaveToFile(const std::string& fileName) const;

protected:
    // Stored in a component stream as "Strings", a list of the lines.
    void DefineProperties(TFiler* filer) override;
    // Told when the first BeginUpdate starts and the last EndUpdate ends.
    virtual void SetUpdateState(bool updating) { (void)updating; }
    int32_t UpdateCount() const { return FUpdateCount; }

private:
    int32_t FUpdateCount = 0;
};

enum class TDuplicates { dupIgnore, dupAccept, dupError };
using enum TDuplicates;

class TStringList : public TStrings {
public:
    int32_t Count() const override { return static_cast<int32_t>(FItems.size()); }
    std::string Strings(int32_t index) const override;
    void SetStrings(int32_t index, const std::string& s) override;
    TObject* Objects(int32_t index) const override;
    void SetObjects(int32_t index, TObject* object) override;

    int32_t Add(const std::string& s) override;
    int32_t AddObject(const std::string& s, TObject* object) override;
    void Insert(int32_t index, const std::string& s) override;
    void InsertObject(int32_t index, const std::string& s, TObject* object) override;
    void Delete(int32_t index) override;
    void Clear() override;
    void Exchange(int32_t a, int32_t b);
    int32_t IndexOf(const std::string& s) const override;

    // Where s is, or would be inserted, in a sorted list; true when it is there.
    bool Find(const std::string& s, int32_t& index) const;
    void Sort();

    bool Sorted() const { return FSorted; }
    void SetSorted(bool sorted);
    TDuplicates Duplicates() const { return FDuplicates; }
    void SetDuplicates(TDuplicates d) { FDuplicates = d; }
    bool CaseSensitive() const { return FCaseSensitive; }
    void SetCaseSensitive(bool value);

    TNotifyEvent OnChange;
    TNotifyEvent OnChanging;

protected:
    void SetUpdateState(bool updating) override;
    virtual int32_t CompareStrings(const std::string& a, const std::string& b) const;
    virtual void Changing();
    virtual void Changed();

private:
    struct TItem {
        std::string Text;
        TObject* Object;
    };
    void CheckIndex(int32_t index, int32_t limit) const;
    void InsertItem(int32_t index, const std::string& s, TObject* object);

    std::vector<TItem> FItems;
    bool FSorted = false;
    bool FCaseSensitive = false;
    TDuplicates FDuplicates = TDuplicates::dupIgnore;
};
