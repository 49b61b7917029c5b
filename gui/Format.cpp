/*
 * Turns values into text by format strings and converts between packed file stamps, calendar
 * fields and day counts. Format runs a temporary TFormatter: Run copies literal text and calls
 * Spec for each conversion, Spec parses width and precision, and Convert renders the next
 * argument. Fixed-point numbers go through TDecimal, so that rounding works on decimal digits,
 * while exponent and general forms come from snprintf and have their exponent rewritten by
 * FixExponent.
 */
#include "Format.h"

#include "IniFiles.h"
#include "SysUtils.h"

#include <windows.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

[[noreturn]] void InvalidFormat(const std::string& format)
{
    throw EConvertError("Format '" + format + "' ung\xFCltig oder nicht kompatibel mit Argument");
}

char ThousandSeparator()
{
    char buffer[8] = {};
    // The returned length counts the terminating zero, so an empty separator gives 1 and falls
    // through to the comma. Of a longer separator only the first byte is used.
    if (GetLocaleInfoA(LOCALE_USER_DEFAULT, LOCALE_STHOUSAND, buffer, sizeof buffer) > 1) return buffer[0];
    return ',';
}

// The value as the library's integer types print it: 32-bit values in 32 bits, others in 64.
uint64_t UnsignedBits(const TFormatArg& a)
{
    if (a.Wide() || a.Unsigned()) return static_cast<uint64_t>(a.Int());
    // A narrow signed value was sign-extended when stored. Cutting it back to 32 bits makes -1
    // print as FFFFFFFF in hexadecimal and not as sixteen F digits.
    return static_cast<uint32_t>(static_cast<int32_t>(a.Int()));
}

std::string PadDigits(std::string digits, int32_t precision)
{
    if (precision > 0 && static_cast<int32_t>(digits.size()) < precision)
        digits.insert(0, static_cast<size_t>(precision) - digits.size(), '0');
    return digits;
}

std::string Printf(const char* spec, int32_t precision, double value)
{
    char buffer[400];
    int n = std::snprintf(buffer, sizeof buffer, spec, precision, value);
    // snprintf returns the length the full text would have had, so it is limited to what the
    // buffer holds; an error gives an empty string.
    return std::string(buffer, n < 0 ? 0 : std::min<size_t>(static_cast<size_t>(n), sizeof buffer - 1));
}

// Exponent with sign and at least minDigits digits, "E" upper case.
std::string FixExponent(std::string text, int32_t minDigits)
{
    size_t e = text.find_first_of("eE");
    if (e == std::string::npos) return text;
    std::string mantissa = text.substr(0, e);
    char sign = text[e + 1] == '-' ? '-' : '+';
    std::string digits = text.substr(e + 2);
    // Strips leading zeros but keeps the last digit: for "00" the search returns npos and the
    // minimum leaves one "0". With minDigits 3, "1.5e+05" becomes "1.5E+005".
    digits.erase(0, std::min(digits.find_first_not_of('0'), digits.size() - 1));
    return mantissa + "E" + sign + PadDigits(digits, minDigits);
}

// |value| as significant decimal digits d1 d2 ... and exponent e, value = 0.d1d2... * 10^e.
struct TDecimal {
    // 1234.5 is held as digits starting 12345 with Exponent 4. Zero comes from ToDecimal as a row
    // of zeros with Exponent 1, so it still prints one digit before the point.
    bool Negative = false;
    std::string Digits;
    int32_t Exponent = 0;
};

// Rounds the digits to keep places, halves away from zero.
void RoundDigits(TDecimal& d, int32_t keep)
{
    // A negative count means the value is below a tenth of the last place shown, so it rounds to
    // nothing. A count of 0 still looks at the first digit: 0.5 without decimals becomes 1.
    if (keep < 0) {
        d.Digits.clear();
        return;
    }
    if (static_cast<size_t>(keep) >= d.Digits.size()) return;
    bool up = d.Digits[static_cast<size_t>(keep)] >= '5';
    d.Digits.resize(static_cast<size_t>(keep));
    for (size_t i = d.Digits.size(); up && i-- > 0;) {
        if (d.Digits[i] == '9') d.Digits[i] = '0';
        else { ++d.Digits[i]; up = false; }
    }
    // The carry ran through every kept digit: 999 cut to two digits turns into 00, gets a leading
    // 1, and the exponent grows by one. The digits are then one longer than keep.
    if (up) {
        d.Digits.insert(d.Digits.begin(), '1');
        ++d.Exponent;
    }
}

// The value to at most 18 significant digits, the most a double carries.
TDecimal ToDecimal(double value, int32_t precision)
{
    TDecimal d;
    d.Negative = std::signbit(value);
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%.17e", std::fabs(value));
    for (const char* p = buffer; *p && *p != 'e'; ++p)
        if (*p != '.') d.Digits += *p;
    // The printed mantissa has one digit before the point and TDecimal has none, hence the extra
    // 1: 1.2345e+03 gives Exponent 4.
    d.Exponent = std::atoi(std::strchr(buffer, 'e') + 1) + 1;
    RoundDigits(d, std::clamp(precision, 1, 18));
    return d;
}

// Fixed-point text with decimals places; "-" only when a non-zero digit remains.
std::string FixedText(TDecimal d, int32_t decimals)
{
    // Rounding may raise d.Exponent, so the layout below must read it afterwards: 9.99 with one
    // decimal becomes digits 100 with Exponent 2, printed as 10.0. The caller's decimal stays as
    // it was, because d is a copy.
    RoundDigits(d, d.Exponent + decimals);
    // Places outside the stored digits read as zero. For 0.05 the exponent is -1, so the first
    // decimal asks for index -1 and gets '0', the second gets the 5.
    auto digit = [&](int32_t i) { return i >= 0 && static_cast<size_t>(i) < d.Digits.size() ? d.Digits[static_cast<size_t>(i)] : '0'; };
    std::string text = d.Exponent <= 0 ? "0" : "";
    for (int32_t i = 0; i < d.Exponent; ++i) text += digit(i);
    if (decimals > 0) {
        text += '.';
        for (int32_t i = 0; i < decimals; ++i) text += digit(d.Exponent + i);
    }
    bool nonZero = d.Digits.find_first_not_of('0') != std::string::npos;
    return d.Negative && nonZero ? "-" + text : text;
}

std::string LocalDecimal(std::string text)
{
    for (char& c : text)
        if (c == '.') c = DecimalSeparator();
    return text;
}

std::string GroupThousands(const std::string& fixed)
{
    size_t start = fixed[0] == '-' ? 1 : 0;
    size_t end = fixed.find('.');
    if (end == std::string::npos) end = fixed.size();
    std::string result = fixed.substr(0, start);
    for (size_t i = start; i < end; ++i) {
        result += fixed[i];
        // Counts the integer digits still to come: in 1234567 separators follow the 1 (six left)
        // and the 4 (three left), and none follows the 7.
        size_t left = end - i - 1;
        if (left > 0 && left % 3 == 0) result += ThousandSeparator();
    }
    return result + fixed.substr(end);
}

std::string FormatFloat(char type, double value, int32_t precision)
{
    if (std::isnan(value)) return "NAN";
    if (std::isinf(value)) return value < 0 ? "-INF" : "INF";
    switch (type) {
    // All 18 digits are kept here, so FixedText rounds once. The double nearest 2.675 reads
    // 2.67499999999999982 and gives 2.67 with two decimals.
    case 'f': return LocalDecimal(FixedText(ToDecimal(value, 18), precision < 0 ? 2 : std::min(precision, 18)));
    case 'n': return LocalDecimal(GroupThousands(FixedText(ToDecimal(value, 18), precision < 0 ? 2 : std::min(precision, 18))));
    case 'e': {
        // Here the precision counts significant digits, so one less goes to printf as decimals:
        // 1234.5 with precision 3 gives the mantissa 1.23 and the exponent E+003.
        int32_t p = precision < 0 ? 15 : std::clamp(precision, 1, 18);
        return LocalDecimal(FixExponent(Printf("%.*e", p - 1, value), 3));
    }
    default: {
        int32_t p = precision < 0 ? 15 : std::clamp(precision, 1, 18);
        return LocalDecimal(FixExponent(Printf("%.*G", p, value), 2));
    }
    }
}

class TFormatter {
public:
    TFormatter(const std::string& format, std::initializer_list<TFormatArg> args)
        : FFormat(format), FArgs(args) {}

    std::string Run()
    {
        std::string out;
        for (size_t i = 0; i < FFormat.size(); ++i) {
            if (FFormat[i] != '%') { out += FFormat[i]; continue; }
            if (++i >= FFormat.size()) InvalidFormat(FFormat);
            if (FFormat[i] == '%') { out += '%'; continue; }
            FPos = i;
            out += Spec();
            // Spec leaves FPos on the type letter and the loop's increment steps past it.
            i = FPos;
        }
        return out;
    }

private:
    const TFormatArg& NextArg()
    {
        // Also catches an explicit index beyond the list, since Spec stores the index in FNext
        // unchecked.
        if (FNext >= FArgs.size()) throw EConvertError("Kein Argument f\xFCr Format '" + FFormat + "'");
        return FArgs.begin()[FNext++];
    }

    // A number, or "*" for one taken from the arguments; -1 when absent.
    int32_t Number()
    {
        if (FPos < FFormat.size() && FFormat[FPos] == '*') {
            ++FPos;
            const TFormatArg& a = NextArg();
            if (a.Kind() != TFormatArg::TKind::Int) InvalidFormat(FFormat);
            return static_cast<int32_t>(a.Int());
        }
        if (FPos >= FFormat.size() || !std::isdigit(static_cast<unsigned char>(FFormat[FPos]))) return -1;
        int64_t n = 0;
        while (FPos < FFormat.size() && std::isdigit(static_cast<unsigned char>(FFormat[FPos]))) {
            n = n * 10 + (FFormat[FPos++] - '0');
            // Checked after each digit, so n cannot overflow and a format string cannot ask for an
            // enormous width. A number taken through "*" does not pass this check.
            if (n > 100000) InvalidFormat(FFormat);
        }
        return static_cast<int32_t>(n);
    }

    // One conversion starting after the "%"; leaves FPos on its type letter.
    std::string Spec()
    {
        int32_t n = Number();
        if (FPos < FFormat.size() && FFormat[FPos] == ':') {
            if (n < 0) n = 0;
            // The index moves the running position, so later conversions go on from there: "%1:s
            // %s" prints arguments 1 and 2, counted from 0. A colon without a number means index
            // 0.
            FNext = static_cast<size_t>(n);
            ++FPos;
            n = -1;
        }
        bool left = false;
        if (n < 0 && FPos < FFormat.size() && FFormat[FPos] == '-') {
            left = true;
            ++FPos;
            n = Number();
        }
        int32_t width = n;
        int32_t precision = -1;
        if (FPos < FFormat.size() && FFormat[FPos] == '.') {
            ++FPos;
            precision = Number();
            // A point without digits means precision 0, while -1 means that no precision was given
            // and lets Convert choose its default.
            if (precision < 0) precision = 0;
        }
        if (FPos >= FFormat.size()) InvalidFormat(FFormat);
        std::string text = Convert(static_cast<char>(std::tolower(static_cast<unsigned char>(FFormat[FPos]))), precision);
        // The width only pads and never cuts; a negative one taken through "*" pads nothing.
        if (width > static_cast<int32_t>(text.size())) {
            std::string pad(static_cast<size_t>(width) - text.size(), ' ');
            text = left ? text + pad : pad + text;
        }
        return text;
    }

    std::string Convert(char type, int32_t precision)
    {
        // The value is fetched after any "*" arguments, so "%*.*f" expects width, precision and
        // value in that order.
        const TFormatArg& a = NextArg();
        using K = TFormatArg::TKind;
        switch (type) {
        case 'd':
            if (a.Kind() != K::Int) break;
            if (a.Unsigned() && a.Wide()) return PadDigits(std::to_string(static_cast<uint64_t>(a.Int())), precision);
            // Negating in unsigned arithmetic also works for the lowest 64-bit value, which has no
            // positive counterpart. The sign stays outside the padding: -5 with precision 3 gives
            // -005.
            if (a.Int() < 0) return "-" + PadDigits(std::to_string(0 - static_cast<uint64_t>(a.Int())), precision);
            return PadDigits(std::to_string(a.Int()), precision);
        case 'u':
            if (a.Kind() != K::Int) break;
            return PadDigits(std::to_string(UnsignedBits(a)), precision);
        case 'x':
            if (a.Kind() != K::Int) break;
            return PadDigits(Hex(UnsignedBits(a)), precision);
        case 'p':
            if (a.Kind() != K::Pointer) break;
            return PadDigits(Hex(static_cast<uint64_t>(a.Int())), static_cast<int32_t>(sizeof(void*) * 2));
        case 'e': case 'f': case 'g': case 'n':
            if (a.Kind() != K::Float) break;
            return FormatFloat(type, a.Float(), precision);
        case 's':
            if (a.Kind() != K::String) break;
            return precision >= 0 && static_cast<size_t>(precision) < a.Str().size() ? a.Str().substr(0, static_cast<size_t>(precision))
                                                                                       : a.Str();
        default:
            break;
        }
        // Unknown types and arguments of the wrong kind all break out of the switch to here.
        InvalidFormat(FFormat);
    }

    static std::string Hex(uint64_t v)
    {
        static const char digits[] = "0123456789ABCDEF";
        std::string s;
        do { s.insert(s.begin(), digits[v & 15]); v >>= 4; } while (v);
        return s;
    }

    // Refers to the caller's string, as FArgs refers to the caller's argument array, so the
    // formatter must not be kept beyond the call that supplies them.
    const std::string& FFormat;
    std::initializer_list<TFormatArg> FArgs;
    size_t FNext = 0;
    size_t FPos = 0;
};

// Days from 1899-12-30 to the given civil date (proleptic Gregorian).
int64_t DaysFromEpoch(int64_t y, int64_t m, int64_t d)
{
    // Years are counted from March, which puts the leap day last; January and February belong to
    // the year before.
    y -= m <= 2;
    int64_t era = (y >= 0 ? y : y - 399) / 400;
    int64_t yoe = y - era * 400;
    // The day within that shifted year: 1 March gives 0 and 1 January gives 306, whether or not it
    // is a leap year.
    int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe - 719468 + 25569;   // 25569: days from 1899-12-30 to 1970-01-01
}

} // namespace

TFormatArg::TFormatArg(const std::wstring& s) : FKind(TKind::String), FStr(WideToAnsi(s)) {}

std::string Format(const std::string& format, std::initializer_list<TFormatArg> args)
{
    return TFormatter(format, args).Run();
}

std::string FloatToStrF(double value, TFloatFormat format, int32_t precision, int32_t digits)
{
    if (std::isnan(value)) return "NAN";
    if (std::isinf(value)) return value < 0 ? "-INF" : "INF";
    precision = std::clamp(precision, 1, 18);
    digits = std::clamp(digits, 0, 18);
    // Round to the significant digits first, then lay out the decimals.
    TDecimal decimal = ToDecimal(value, precision);
    switch (format) {
    case TFloatFormat::ffExponent:
        return LocalDecimal(FixExponent(Printf("%.*e", precision - 1, value), std::min(digits, 4)));
    case TFloatFormat::ffFixed:
    case TFloatFormat::ffNumber: {
        // More integer digits than the precision covers cannot be shown honestly in fixed form:
        // 12345.6 with precision 4 has Exponent 5 and comes out in general form, with mantissa
        // 1.235 and E+04.
        if (value != 0 && decimal.Exponent > precision) return FloatToStrF(value, TFloatFormat::ffGeneral, precision, digits);
        // This is a second rounding, after the one to significant digits: 0.1249 with precision 3
        // is first 0.125 and then, with two decimals, 0.13.
        std::string fixed = FixedText(decimal, digits);
        return LocalDecimal(format == TFloatFormat::ffNumber ? GroupThousands(fixed) : fixed);
    }
    default:
        return LocalDecimal(FixExponent(Printf("%.*G", precision, value), 2));
    }
}

// llrint follows the current rounding mode; in the default one 2.5 gives 2 and 3.5 gives 4.
int64_t Round(double value) { return std::llrint(value); }

int32_t FileAge(const std::string& fileName)
{
    WIN32_FILE_ATTRIBUTE_DATA data;
    if (!GetFileAttributesExA(fileName.c_str(), GetFileExInfoStandard, &data)) return -1;
    if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) return -1;
    FILETIME local;
    WORD date = 0, time = 0;
    if (!FileTimeToLocalFileTime(&data.ftLastWriteTime, &local) || !FileTimeToDosDateTime(&local, &date, &time)) return -1;
    return static_cast<int32_t>((static_cast<uint32_t>(date) << 16) | time);
}

TDateTime FileDateToDateTime(int32_t fileDate)
{
    uint32_t v = static_cast<uint32_t>(fileDate);
    uint16_t date = static_cast<uint16_t>(v >> 16), time = static_cast<uint16_t>(v & 0xFFFF);
    // The date half holds years since 1980, month and day in 7, 4 and 5 bits: 0x5821 is 1 January
    // 2024. The time half stores seconds halved. The failure values 0 and -1 decode to months 0
    // and 15, so EncodeDateTime raises.
    return EncodeDateTime(static_cast<uint16_t>((date >> 9) + 1980), (date >> 5) & 15, date & 31, time >> 11,
                          (time >> 5) & 63, static_cast<uint16_t>((time & 31) * 2), 0);
}

TDateTime EncodeDateTime(uint16_t year, uint16_t month, uint16_t day, uint16_t hour, uint16_t minute, uint16_t second,
                         uint16_t msec)
{
    if (month < 1 || month > 12 || day < 1 || day > 31 || hour > 23 || minute > 59 || second > 59 || msec > 999)
        throw EConvertError("Ung\xFCltiges Argument f\xFCr Datums-/Zeitkodierung");
    double days = static_cast<double>(DaysFromEpoch(year, month, day));
    // The time becomes a fraction of the day's 86400000 milliseconds, so 18:00 adds 0.75.
    return days + (hour * 3600000.0 + minute * 60000.0 + second * 1000.0 + msec) / 86400000.0;
}

TDateTime Now()
{
    SYSTEMTIME t;
    GetLocalTime(&t);
    return EncodeDateTime(t.wYear, t.wMonth, t.wDay, t.wHour, t.wMinute, t.wSecond, t.wMilliseconds);
}
