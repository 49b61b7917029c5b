// Run-time basics of the class library: exceptions, command line, file names and files, strings.
#pragma once

#include <cstdint>
#include <exception>
#include <string>

// Base of every exception the library and the application raise.
class Exception : public std::exception {
public:
    explicit Exception(std::string message, int32_t helpContext = 0)
        : FMessage(std::move(message)), FHelpContext(helpContext) {}
    const std::string& Message() const noexcept { return FMessage; }
    int32_t HelpContext() const noexcept { return FHelpContext; }
    const char* what() const noexcept override { return FMessage.c_str(); }

private:
    std::string FMessage;
    int32_t FHelpContext;
};

#define DECLARE_EXCEPTION(Name, Base) \
    class Name : public Base {        \
    public:                           \
        using Base::Base;             \
    }

DECLARE_EXCEPTION(EConvertError, Exception);
DECLARE_EXCEPTION(EListError, Exception);
DECLARE_EXCEPTION(EAssertionFailed, Exception);
DECLARE_EXCEPTION(EStreamError, Exception);
DECLARE_EXCEPTION(EFOpenError, EStreamError);
DECLARE_EXCEPTION(EFCreateError, EStreamError);
DECLARE_EXCEPTION(EReadError, EStreamError);
DECLARE_EXCEPTION(EWriteError, EStreamError);
DECLARE_EXCEPTION(EIniFileException, Exception);

// Error of an operating-system call, with the system's error code.
class EOSError : public Exception {
public:
    EOSError(std::string message, uint32_t errorCode) : Exception(std::move(message)), ErrorCode(errorCode) {}
    uint32_t ErrorCode;
};

// Raises EOSError for GetLastError(), with the system's text for it.
[[noreturn]] void RaiseLastOSError();
[[noreturn]] void RaiseLastOSError(uint32_t errorCode);
std::string SysErrorMessage(uint32_t errorCode);

// Assertion that holds in every build: raises EAssertionFailed with "Message (File, line N)".
[[noreturn]] void AssertFailed(const std::string& message, const char* file, int line);
#define RTL_ASSERT(cond, message) \
    do { if (!(cond)) AssertFailed((message), __FILE__, __LINE__); } while (0)

// Command line as the program received it; ParamStr(0) is the executable's full path.
int32_t ParamCount();
std::string ParamStr(int32_t index);

// File names (backslash separated, drive letters understood).
std::string ExtractFilePath(const std::string& fileName);   // up to and including the last "\" or ":"
std::string ExtractFileDir(const std::string& fileName);    // the same without a trailing "\"
std::string ExtractFileName(const std::string& fileName);
std::string ExtractFileExt(const std::string& fileName);    // with the dot
std::string ChangeFileExt(const std::string& fileName, const std::string& ext);
std::string IncludeTrailingPathDelimiter(const std::string& path);
std::string ExcludeTrailingPathDelimiter(const std::string& path);

// Files and folders.
bool FileExists(const std::string& fileName);
bool DirectoryExists(const std::string& dir);
bool ForceDirectories(const std::string& dir);

// Strings (ANSI).
std::string UpperCase(std::string s);
std::string LowerCase(std::string s);
std::string Trim(const std::string& s);
std::string IntToStr(int64_t value);
std::string IntToHex(uint64_t value, int32_t digits);
int32_t StrToInt(const std::string& s);                      // EConvertError on a bad number
int32_t StrToIntDef(const std::string& s, int32_t def);

// Text conversion between the ANSI code page and UTF-16.
std::wstring AnsiToWide(const std::string& s);
std::string WideToAnsi(const std::wstring& s);

#include "Format.h"
#include "FindFile.h"
