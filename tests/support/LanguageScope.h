// Chooses the interface language for the rest of a scope and puts the earlier one back; the
// settings file is the test executable's own (portable mode). A test that compares texts of a
// language sets it, rather than taking the one an earlier test left behind.
#pragma once

#include "Globals.h"

#include <string>

class TLanguageScope {
public:
    explicit TLanguageScope(const std::string& id)
        : FOld(Utility->ReadIniAs("ProgramOptions", "LanguageID", "EN"))
    {
        Utility->WriteIni("ProgramOptions", "LanguageID", id);
    }
    ~TLanguageScope() { Utility->WriteIni("ProgramOptions", "LanguageID", FOld); }
    TLanguageScope(const TLanguageScope&) = delete;
    TLanguageScope& operator=(const TLanguageScope&) = delete;

private:
    std::string FOld;
};
