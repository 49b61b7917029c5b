// A language library: texts by number, its identifier and its full name, handed out as
// zero-terminated ANSI (Windows-1252) text by the two-call protocol (length first, then copy).
#include <windows.h>

#include <cstdint>
#include <string>

namespace {

struct TText {
    int32_t Id;
    const char* Utf8;
};

const TText Texts[] = {
#include LANG_TEXTS_INC
};

// Goes through UTF-16, the form Windows converts to and from. Both counts include the final zero,
// which the resize drops: a two-byte "ü" gives n = 2 and m = 2, hence one character. If the first
// conversion fails, the result is empty.
std::string ToAnsi(const char* utf8)
{
    int n = MultiByteToWideChar(CP_UTF8, 0, utf8, -1, nullptr, 0);
    std::wstring wide(n > 0 ? n : 1, L'\0');
    MultiByteToWideChar(CP_UTF8, 0, utf8, -1, wide.data(), n);
    int m = WideCharToMultiByte(1252, 0, wide.c_str(), -1, nullptr, 0, nullptr, nullptr);
    std::string ansi(m > 0 ? m : 1, '\0');
    WideCharToMultiByte(1252, 0, wide.c_str(), -1, ansi.data(), m, nullptr, nullptr);
    ansi.resize(ansi.size() - 1);
    return ansi;
}

// Returns the full length without the zero even when the text was cut, so a caller needs a buffer
// of that length plus one. With "Hallo" and size 4 it copies "Hal" and a zero and returns 5.
int32_t HandOut(const std::string& text, char* buffer, int32_t size, int32_t flag)
{
    if (flag == 1 && buffer && size > 0) {
        const size_t count = text.size() < static_cast<size_t>(size - 1) ? text.size() : static_cast<size_t>(size - 1);
        text.copy(buffer, count);
        buffer[count] = '\0';
    }
    return static_cast<int32_t>(text.size());
}

} // namespace

extern "C" {

__declspec(dllexport) int32_t __stdcall getValue(int32_t id, char* buffer, int32_t size, int32_t flag)
{
    for (const TText& t : Texts)
        if (t.Id == id) return HandOut(ToAnsi(t.Utf8), buffer, size, flag);
    // An unknown number looks the same as an empty text: length 0.
    return HandOut(std::string(), buffer, size, flag);
}

__declspec(dllexport) int32_t __stdcall getLangID(char* buffer, int32_t size, int32_t flag)
{
    return HandOut(LANG_ID, buffer, size, flag);
}

__declspec(dllexport) int32_t __stdcall getLangFull(char* buffer, int32_t size, int32_t flag)
{
    return HandOut(ToAnsi(LANG_FULL), buffer, size, flag);
}
}
