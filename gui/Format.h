// Formatted text: Format with the library's format strings, and floating-point and date helpers.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <type_traits>

// One argument of Format: an integer (with its width in bits), a float, a text or a pointer.
class TFormatArg {
public:
    enum class TKind { Int, Float, String, Pointer };

    template <class T, std::enable_if_t<std::is_integral_v<T> && !std::is_same_v<T, bool> && !std::is_same_v<T, char>, int> = 0>
    TFormatArg(T v) : FKind(TKind::Int), FInt(static_cast<int64_t>(v)), FWide(sizeof(T) > 4), FUnsigned(std::is_unsigned_v<T>) {}
    template <class E, std::enable_if_t<std::is_enum_v<E>, int> = 0>
    TFormatArg(E v) : TFormatArg(static_cast<std::underlying_type_t<E>>(v)) {}
    TFormatArg(bool v) : FKind(TKind::Int), FInt(v ? 1 : 0) {}
    TFormatArg(char c) : FKind(TKind::String), FStr(1, c) {}
    TFormatArg(double v) : FKind(TKind::Float), FFloat(v) {}
    TFormatArg(const char* s) : FKind(TKind::String), FStr(s ? s : "") {}
    TFormatArg(std::string s) : FKind(TKind::String), FStr(std::move(s)) {}
    TFormatArg(const std::wstring& s);
    TFormatArg(const void* p) : FKind(TKind::Pointer), FInt(static_cast<int64_t>(reinterpret_cast<uintptr_t>(p))) {}

    TKind Kind() const { return FKind; }
    int64_t Int() const { return FInt; }
    bool Wide() const { return FWide; }
    bool Unsigned() const { return FUnsigned; }
    double Float() const { return FFloat; }
    const std::string& Str() const { return FStr; }

private:
    TKind FKind;
    int64_t FInt = 0;
    bool FWide = false;
    bool FUnsigned = false;
    double FFloat = 0;
    std::string FStr;
};

// "%" [index ":"] ["-"] [width] ["." precision] type, with type one of d u x e f g n p s and
// "*" for a width or precision taken from the arguments; "%%" is a percent sign. Hexadecimal is
// upper case; the precision of d, u and x is the minimum number of digits, of e, f, g and n the
// number of decimals (2 for f and n when not given), of s the maximum length. A format that does
// not fit its arguments raises EConvertError.
std::string Format(const std::string& format, std::initializer_list<TFormatArg> args);

template <class... A>
std::string Format(const std::string& format, const A&... args)
{
    return Format(format, {TFormatArg(args)...});
}

enum class TFloatFormat { ffGeneral, ffExponent, ffFixed, ffNumber };
using enum TFloatFormat;

// Value with Precision significant digits; Digits decimals for ffFixed and ffNumber (which adds
// thousands separators), minimum exponent digits for ffExponent.
std::string FloatToStrF(double value, TFloatFormat format, int32_t precision, int32_t digits);

// Rounds to the nearest integer, halves to the even neighbour.
int64_t Round(double value);

// Days since 1899-12-30, the fraction being the time of day.
using TDateTime = double;

// Local time stamp of a file in the packed date-and-time form, -1 when the file does not exist.
int32_t FileAge(const std::string& fileName);
TDateTime FileDateToDateTime(int32_t fileDate);
TDateTime EncodeDateTime(uint16_t year, uint16_t month, uint16_t day, uint16_t hour, uint16_t minute, uint16_t second,
                         uint16_t msec);
TDateTime Now();
