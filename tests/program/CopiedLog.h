// The log as a user's copy gives it: select all, copy, and the clipboard's rich text read back as
// lines with the colour and the boldness of each line's first character.
#pragma once

#include <windows.h>

#include <ostream>
#include <string>
#include <vector>

struct TCopiedLine {
    std::string Text;
    COLORREF Color = 0;
    bool Bold = false;
    bool operator==(const TCopiedLine&) const = default;
};
std::ostream& operator<<(std::ostream& out, const TCopiedLine& line);

// Is there a line of this text, in this colour and not bold?
bool Contains(const std::vector<TCopiedLine>& lines, const std::string& text, COLORREF color);
// The lines in this colour.
std::vector<TCopiedLine> LinesOfColor(const std::vector<TCopiedLine>& lines, COLORREF color);

// The lines of a rich-text document (as the clipboard's "Rich Text Format" holds it).
std::vector<TCopiedLine> RichTextLines(const std::string& rtf);

// Clicks into the log control, selects everything with Ctrl+A, copies it with Ctrl+C and reads
// the clipboard; empty when nothing came.
std::vector<TCopiedLine> CopyLog(HWND log);
