/*
 * Copies the log through the real clipboard and turns the rich text into lines, each with the
 * colour and boldness of its first character. CopyLog sends the click and keys, waits for new
 * clipboard content and passes it to RichTextLines. There a TRtfReader walks the text once,
 * keeping a stack of formats for the nested groups and collecting characters until a paragraph or
 * line break. Its position and results are members, so one reader serves one call of Lines.
 */
#include "CopiedLog.h"

#include "Screen.h"
#include "UserInput.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>

std::ostream& operator<<(std::ostream& out, const TCopiedLine& line)
{
    char colour[16];
    // A COLORREF holds red in its lowest byte, so pure red prints as 0000FF.
    std::snprintf(colour, sizeof colour, "%06lX", static_cast<unsigned long>(line.Color));
    return out << "{" << (line.Bold ? "bold " : "") << colour << " \"" << line.Text << "\"}";
}

namespace {

// The reader's place and the character format in force in one group.
struct TFormat {
    int32_t ColorIndex = 0;
    bool Bold = false;
    bool Skip = false; // a destination whose text is no part of the document
};

class TRtfReader {
public:
    // Only a reference is kept, so the text must outlive the reader.
    explicit TRtfReader(const std::string& rtf) : FText(rtf) {}

    std::vector<TCopiedLine> Lines()
    {
        std::vector<TFormat> groups{TFormat{}};
        while (FPos < FText.size()) {
            const char c = FText[FPos++];
            if (c == '{') {
                // A group starts with a copy of the enclosing format and loses its changes at the
                // closing brace: in "{\b x}y" only x is bold.
                groups.push_back(groups.back());
                FGroupStart = true;
            } else if (c == '}') {
                // The bottom entry stays even after a surplus brace, so groups.back() is always
                // valid.
                if (groups.size() > 1) groups.pop_back();
                FGroupStart = false;
            } else if (c == '\\') {
                ControlWord(groups.back());
            } else if (c != '\r' && c != '\n') {
                Char(groups.back(), c);
            }
        }
        // Text after the last break still forms a line, while a document ending in \par gains no
        // empty one.
        if (FStarted) EndLine();
        return FLines;
    }

private:
    void ControlWord(TFormat& format)
    {
        // Taken and cleared at once, because a destination word counts only as the first control
        // of its group.
        const bool groupStart = FGroupStart;
        FGroupStart = false;
        if (FPos >= FText.size()) return;
        const char c = FText[FPos];
        if (!std::isalpha(static_cast<unsigned char>(c))) {
            ++FPos;
            // Two hexadecimal digits give one byte: \'e4 becomes 0xE4. A sequence cut off by the
            // end of the text is dropped.
            if (c == '\'' && FPos + 2 <= FText.size()) {
                Char(format, static_cast<char>(std::strtol(FText.substr(FPos, 2).c_str(), nullptr, 16)));
                FPos += 2;
            } else if (c == '*') {
                format.Skip = true;
            } else if (c == '\\' || c == '{' || c == '}') {
                Char(format, c);
            }
            return;
        }
        std::string word;
        while (FPos < FText.size() && std::isalpha(static_cast<unsigned char>(FText[FPos]))) word += FText[FPos++];
        bool hasValue = false;
        int32_t value = 0;
        const size_t digits = FPos;
        if (FPos < FText.size() && (FText[FPos] == '-' || std::isdigit(static_cast<unsigned char>(FText[FPos])))) {
            ++FPos;
            while (FPos < FText.size() && std::isdigit(static_cast<unsigned char>(FText[FPos]))) ++FPos;
            value = std::atoi(FText.substr(digits, FPos - digits).c_str());
            hasValue = true;
        }
        // One space ends a control word and belongs to it; a second one is already text.
        if (FPos < FText.size() && FText[FPos] == ' ') ++FPos;
        if (groupStart && (word == "fonttbl" || word == "stylesheet" || word == "info" || word == "pict")) {
            format.Skip = true;
        } else if (groupStart && word == "colortbl") {
            ReadColorTable();
            // ReadColorTable stops before the closing brace, so Lines still sees it and ends the
            // skipped group.
            format.Skip = true;
        } else if (word == "cf") {
            format.ColorIndex = value;
        } else if (word == "b") {
            // Both \b and \b1 switch bold on, \b0 switches it off.
            format.Bold = !hasValue || value != 0;
        } else if (word == "plain") {
            // Skip has to survive the reset, or the text of a skipped destination would get into
            // the lines.
            format = TFormat{format.ColorIndex, false, format.Skip};
        } else if (word == "par" || word == "line") {
            if (!format.Skip) EndLine();
        } else if (word == "tab") {
            Char(format, '\t');
        } else if (word == "u" && hasValue) {
            Char(format, value >= 0 && value < 256 ? static_cast<char>(value) : '?');
            if (FPos < FText.size() && FText[FPos] != '\\' && FText[FPos] != '{' && FText[FPos] != '}') ++FPos;
        }
    }

    // "\red255\green0\blue0;" entries up to the group's end; the first, empty one is the automatic colour.
    void ReadColorTable()
    {
        int32_t red = 0, green = 0, blue = 0;
        while (FPos < FText.size() && FText[FPos] != '}') {
            const char c = FText[FPos++];
            if (c == ';') {
                // The semicolon completes an entry, even an empty one: ";\red255\green0\blue0;"
                // stores 0 and then red, so \cf1 finds red at index 1.
                FColors.push_back(RGB(red, green, blue));
                red = green = blue = 0;
            } else if (c == '\\') {
                std::string word;
                while (FPos < FText.size() && std::isalpha(static_cast<unsigned char>(FText[FPos]))) word += FText[FPos++];
                const size_t start = FPos;
                while (FPos < FText.size() && std::isdigit(static_cast<unsigned char>(FText[FPos]))) ++FPos;
                const int32_t value = std::atoi(FText.substr(start, FPos - start).c_str());
                if (word == "red") red = value;
                if (word == "green") green = value;
                if (word == "blue") blue = value;
            }
        }
    }

    void Char(const TFormat& format, char c)
    {
        if (format.Skip) return;
        if (!FStarted) {
            FStarted = true;
            const size_t index = static_cast<size_t>(format.ColorIndex);
            // Index 0 and indexes beyond the table give black.
            FLine.Color = format.ColorIndex > 0 && index < FColors.size() ? FColors[index] : 0;
            FLine.Bold = format.Bold;
        }
        FLine.Text += c;
    }

    void EndLine()
    {
        FLines.push_back(FLine);
        FLine = {};
        FStarted = false;
    }

    const std::string& FText;
    size_t FPos = 0;
    bool FGroupStart = false;
    bool FStarted = false;
    std::vector<COLORREF> FColors;
    TCopiedLine FLine;
    std::vector<TCopiedLine> FLines;
};

std::string ClipboardRichText()
{
    const UINT format = RegisterClipboardFormatA("Rich Text Format");
    std::string text;
    if (!OpenClipboard(nullptr)) return text;
    if (HANDLE data = GetClipboardData(format)) {
        if (const char* bytes = static_cast<const char*>(GlobalLock(data))) {
            // The memory block may be larger than the text, so reading stops at the terminating
            // zero or, without one, at the block's end.
            text.assign(bytes, strnlen(bytes, GlobalSize(data)));
            GlobalUnlock(data);
        }
    }
    CloseClipboard();
    return text;
}

} // namespace

bool Contains(const std::vector<TCopiedLine>& lines, const std::string& text, COLORREF color)
{
    // Text, colour and boldness must all match, so a bold line of the same text is not found.
    return std::find(lines.begin(), lines.end(), TCopiedLine{text, color, false}) != lines.end();
}

std::vector<TCopiedLine> RichTextLines(const std::string& rtf) { return TRtfReader(rtf).Lines(); }

std::vector<TCopiedLine> CopyLog(HWND log)
{
    if (OpenClipboard(nullptr)) {
        EmptyClipboard();
        CloseClipboard();
    }
    // Read after the emptying, which itself changes the number; from here a different number means
    // that something new was put on the clipboard.
    const DWORD emptied = GetClipboardSequenceNumber();
    // The click gives the log the keyboard focus, so that the two shortcuts reach it.
    UserInput::Click(UserInput::CentreOf(log));
    UserInput::Key('A', {VK_CONTROL});
    UserInput::Key('C', {VK_CONTROL});
    // Opened only once the program has taken the clipboard: opened while the program opens it, it
    // would make the program's copy fail.
    std::string rtf;
    Screen::WaitFor([&] { return GetClipboardSequenceNumber() != emptied && !(rtf = ClipboardRichText()).empty(); },
                    10000);
    // If the wait runs out, rtf is still empty and the result has no lines.
    return RichTextLines(rtf);
}
