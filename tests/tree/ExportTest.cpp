// The string tree's content as text, CSV, rich text and HTML, and the clipboard blocks made of it.
#include "TreeTestSupport.h"

namespace {

// Two top-level nodes, the first with one child; each cell's text is given by a table.
class ExportTest : public TreeWindowFixture {
protected:
    // The nodes must exist before Texts is filled, since their addresses are its keys. Column -1
    // stands for a tree without columns.
    void SetUp() override
    {
        TreeWindowFixture::SetUp();
        Tree->SetRootNodeCount(2);
        Parent = Tree->Root()->FirstChild;
        Tree->SetChildCount(Parent, 1);
        Child = Parent->FirstChild;
        Last = Tree->Root()->LastChild;
        // Indexing the map adds an empty text for a cell that is not listed, so an unknown cell
        // exports as empty rather than failing.
        Tree->OnGetText = [this](TBaseVirtualTree*, PVirtualNode node, TColumnIndex column, TVSTTextType,
                                 std::wstring& text) { text = Texts[{node, column}]; };
        Texts = {{{Parent, -1}, L"P"}, {{Child, -1}, L"C"}, {{Last, -1}, L"L"}};
    }

    // Replaces the texts for column -1 by those of columns 0 and 1. The second column holds one
    // text with a comma and one with quotes but no comma, because the text forms treat these two
    // differently.
    void AddColumns()
    {
        for (const wchar_t* caption : {L"Name", L"Value"}) {
            TVirtualTreeColumn* column = Tree->Header().Columns().Add();
            column->SetText(caption);
            column->SetWidth(96);
        }
        Texts = {{{Parent, 0}, L"P"}, {{Parent, 1}, L"a,b"}, {{Child, 0}, L"C"}, {{Child, 1}, L"say \"hi\""},
                 {{Last, 0}, L"L"}, {{Last, 1}, L"x"}};
    }

    std::string Block(uint16_t format)
    {
        HGLOBAL block = Tree->ContentToClipboard(format, tsoAll);
        if (!block) return "<none>";
        const auto* p = static_cast<const char*>(GlobalLock(block));
        std::string data(p, GlobalSize(block));
        GlobalUnlock(block);
        GlobalFree(block);
        return data;
    }

    std::map<std::pair<PVirtualNode, TColumnIndex>, std::wstring> Texts;
    PVirtualNode Parent = nullptr, Child = nullptr, Last = nullptr;
};

TEST_F(ExportTest, TextIndentsByTheDeepestLevel)
{
    // Without columns the one separator in the text is the indentation: the child at level 1 gets
    // one in front, the top-level nodes none.
    EXPECT_EQ(Tree->ContentToText(tsoAll, '\t'), "P\r\n\tC\r\nL\r\n");
    EXPECT_EQ(Tree->ContentToUnicode(tsoAll, L"\t"), L"P\r\n\tC\r\nL\r\n");

    AddColumns();
    // The deepest level is 1, so the first column takes two fields. "P" is followed by one filler
    // and the real separator, and the child has its filler in front instead, which keeps the
    // second column in the third field of every row.
    EXPECT_EQ(Tree->ContentToText(tsoAll, ","),
              "Name,,Value\r\nP,,\"a,b\"\r\n,C,\"say \"\"hi\"\"\"\r\nL,,x\r\n");
    // The Unicode text quotes a cell for the separator alone, so the quotes in the child's cell
    // stay as they are, while the other text form wraps and doubles them.
    const std::wstring unicode = L"Name,,Value\r\nP,,\"a,b\"\r\n,C,say \"hi\"\r\nL,,x\r\n";
    EXPECT_EQ(Tree->ContentToUnicode(tsoAll, L","), unicode);

    // The child is filtered out by its check state but still sets the indentation of the text.
    Tree->TreeOptions().SetExportMode(emChecked);
    // Both top-level nodes are checked and the child is left without a check mark, so it is the
    // one node the export mode drops.
    Tree->SetCheckType(Parent, ctCheckBox);
    Tree->SetCheckType(Last, ctCheckBox);
    Tree->SetCheckState(Parent, csCheckedNormal);
    Tree->SetCheckState(Last, csCheckedNormal);
    // The child's row is gone, yet the double comma after "P" remains.
    EXPECT_EQ(Tree->ContentToText(tsoAll, ","), "Name,,Value\r\nP,,\"a,b\"\r\nL,,x\r\n");
    // The Unicode text does not follow the export mode: the expected string is the same as before,
    // child included.
    EXPECT_EQ(Tree->ContentToUnicode(tsoAll, L","), unicode);
    EXPECT_EQ(Tree->ContentToHTML(tsoAll).find(">C</td>"), std::string::npos);
    // RTF writes "C" as its decimal code 67, followed by a question mark (hex 3f) for readers
    // without Unicode.
    EXPECT_EQ(Tree->ContentToRTF(tsoAll).find("\\u67\\'3f"), std::string::npos);
}

TEST_F(ExportTest, RefusedNodesLeaveNoRowAndEventsComeInOrder)
{
    AddColumns();
    std::vector<std::string> events;
    // The suffix tells the builders apart; a type not expected here becomes " ?" and so fails the
    // comparison.
    auto log = [&](TVTExportType type, const std::string& event) {
        events.push_back(event + (type == etHTML ? " html" : type == etRTF ? " rtf" : type == etText ? " text" : " ?"));
    };
    Tree->OnBeforeTreeExport = [&](TBaseVirtualTree*, TVTExportType type) { log(type, "tree"); };
    Tree->OnAfterTreeExport = [&](TBaseVirtualTree*, TVTExportType type) { log(type, "tree!"); };
    Tree->OnBeforeHeaderExport = [&](TBaseVirtualTree*, TVTExportType type) { log(type, "header"); };
    Tree->OnAfterHeaderExport = [&](TBaseVirtualTree*, TVTExportType type) { log(type, "header!"); };
    Tree->OnBeforeColumnExport = [&](TBaseVirtualTree*, TVTExportType type, TVirtualTreeColumn*) { log(type, "col?"); };
    Tree->OnColumnExport = [&](TBaseVirtualTree*, TVTExportType type, TVirtualTreeColumn*) { log(type, "col"); };
    Tree->OnAfterColumnExport = [&](TBaseVirtualTree*, TVTExportType type, TVirtualTreeColumn*) { log(type, "col!"); };
    Tree->OnBeforeNodeExport = [&](TBaseVirtualTree*, TVTExportType type, PVirtualNode node) {
        log(type, "node?");
        // Refusing the child here must keep its row out and also suppress its two later events.
        return node != Child;
    };
    Tree->OnNodeExport = [&](TBaseVirtualTree*, TVTExportType type, PVirtualNode) {
        log(type, "node");
        return true;
    };
    Tree->OnAfterNodeExport = [&](TBaseVirtualTree*, TVTExportType type, PVirtualNode) {
        log(type, "node!");
        return true;
    };
    // The node rows of every builder but the Unicode text: the child is refused.
    auto withSuffix = [](std::vector<std::string> names, const std::string& suffix) {
        for (std::string& name : names) name += suffix;
        return names;
    };
    const std::vector<std::string> header{"header", "col?", "col", "col!", "col?", "col", "col!", "header!"};
    // Three nodes are asked about in tree order. The lone "node?" in the middle is the refused
    // child; the others run through all three steps.
    const std::vector<std::string> nodes{"node?", "node", "node!", "node?", "node?", "node", "node!"};
    // Builds the full sequence: the tree events enclose the header, if it has events, and then the
    // nodes.
    auto expected = [&](const std::string& suffix, bool withHeader) {
        std::vector<std::string> all{"tree" + suffix};
        if (withHeader) for (const std::string& e : withSuffix(header, suffix)) all.push_back(e);
        for (const std::string& e : withSuffix(nodes, suffix)) all.push_back(e);
        all.push_back("tree!" + suffix);
        return all;
    };

    const std::string html = Tree->ContentToHTML(tsoAll);
    EXPECT_EQ(events, expected(" html", true));
    EXPECT_EQ(html.find(">C</td>"), std::string::npos);
    EXPECT_NE(html.find(">L</td>"), std::string::npos);
    // The log is emptied before each builder, so every comparison sees the events of one export.
    events.clear();
    EXPECT_EQ(Tree->ContentToRTF(tsoAll).find("\\u67\\'3f"), std::string::npos);
    EXPECT_EQ(events, expected(" rtf", true));
    events.clear();
    // A single letter is enough to search for, because neither the captions nor the other cells
    // contain a capital C.
    EXPECT_EQ(Tree->ContentToText(tsoAll, ",").find("C"), std::string::npos);
    EXPECT_EQ(events, expected(" text", false)) << "the caption line has no events";
    events.clear();
    // The Unicode text raises none of these events, so the handler cannot refuse a node there
    // either.
    Tree->ContentToUnicode(tsoAll, L",");
    EXPECT_TRUE(events.empty());
}

TEST_F(ExportTest, MarkupAndQuotesInTextsAreWrittenAsText)
{
    AddColumns();
    Tree->Header().Columns()[0]->SetText(L"<Name & \"key\">");
    // The text already looks like an entity. Its ampersand has to be escaped again, to
    // "&amp;amp;", or a browser would show a plain "&".
    Texts[{Parent, 0}] = L"<b>&amp;</b>";
    Texts[{Parent, 1}] = L"\"quoted\", with a comma";
    Tree->Font().SetName("Fancy & \"Bold\"");
    Tree->SetBorderWidth(3);
    const std::string html = Tree->ContentToHTML(tsoAll, L"a \"caption\" <here>");
    EXPECT_EQ(html.find("<b>"), std::string::npos);
    EXPECT_NE(html.find(">&lt;b&gt;&amp;amp;&lt;/b&gt;</td>"), std::string::npos) << html;
    EXPECT_NE(html.find(">&lt;Name &amp; &quot;key&quot;&gt;</th>"), std::string::npos);
    EXPECT_NE(html.find("caption=\"a &quot;caption&quot; &lt;here&gt;\""), std::string::npos);
    EXPECT_NE(html.find("\"Fancy &amp; &quot;Bold&quot;\";"), std::string::npos);
    // The border width of 3 comes out as 4 in the attribute.
    EXPECT_NE(html.find(" border=\"4\" frame=box"), std::string::npos);

    // Both text forms quote a cell with the separator and double the quotes inside it.
    const std::string quoted = "\"\"\"quoted\"\", with a comma\"";
    EXPECT_NE(Tree->ContentToText(tsoAll, ",").find(",," + quoted + "\r\n"), std::string::npos);
    EXPECT_NE(Tree->ContentToUnicode(tsoAll, L",").find(L",," + AnsiToWide(quoted) + L"\r\n"), std::wstring::npos);

    // A font table entry keeps the characters RTF reserves as text.
    Tree->Font().SetName("Odd{Font}\\");
    // The braces and the backslash each get a backslash in front. Unescaped, the last one would
    // swallow the semicolon that ends the font entry.
    EXPECT_NE(Tree->ContentToRTF(tsoAll).find(" Odd\\{Font\\}\\\\;}"), std::string::npos);
}

TEST_F(ExportTest, RichTextEscapesEveryCharacter)
{
    // The line break inside the cell must become one paragraph mark, not one for each of its two
    // characters.
    Texts[{Parent, -1}] = L"ab\r\nc";
    // RTF takes the code as a signed 16-bit number, so 0xFFFD = 65533 is written as 65533 - 65536
    // = -3.
    Texts[{Last, -1}] = std::wstring(1, wchar_t(0xFFFD));
    const std::string rtf = Tree->ContentToRTF(tsoAll);
    // Searching backwards from position 0 can match at the very start alone, so this tests the
    // prefix.
    EXPECT_EQ(rtf.rfind("{\\rtf1\\ansi\\ansicpg1252\\deff0\\deflang1043{\\fonttbl{\\f0 ", 0), 0u);
    EXPECT_NE(rtf.find("{\\colortbl;\\red0\\green0\\blue0;}\\uc1\\trowd\\trgaph70\\cellx"), std::string::npos);
    // The letters appear as the decimal codes 97, 98 and 99. Font sizes in RTF are half points, so
    // 16 means 8 points.
    EXPECT_NE(rtf.find("\\f0\\cf1\\fs16 \\u97\\'3f\\u98\\'3f{\\par}\\u99\\'3f\\cell\\row"), std::string::npos) << rtf;
    // The child's level shows as one tab in front of its text.
    EXPECT_NE(rtf.find("\\pard\\intbl\\tab  \\u67\\'3f"), std::string::npos);
    EXPECT_NE(rtf.find(" \\u-3\\'3f\\cell"), std::string::npos);
    EXPECT_EQ(rtf.substr(rtf.size() - 10), "\\pard\\par}");
}

TEST_F(ExportTest, HTMLIsUTF8AndTakesThePaintedFont)
{
    // This character lies beyond the 16-bit range and is held as two surrogates. They must be
    // joined into one UTF-8 sequence of four bytes, not encoded one by one.
    Texts[{Parent, -1}] = L"\U0001F600";
    // A high surrogate without its partner has no UTF-8 form; it is dropped and the "z" after it
    // kept.
    Texts[{Last, -1}] = std::wstring{wchar_t(0xD800), L'z'};
    Tree->OnPaintText = [this](TBaseVirtualTree*, TCanvas& canvas, PVirtualNode node, TColumnIndex, TVSTTextType) {
        // The handler changes the canvas font for the child alone, and the export must pick that
        // up as a style of the cell.
        if (node == Child) canvas.Font().SetStyle({fsBold});
    };
    const std::string html = Tree->ContentToHTML(tsoAll, L"\u00e9");
    EXPECT_NE(html.find("caption=\"\xC3\xA9\""), std::string::npos);
    EXPECT_NE(html.find(">\xF0\x9F\x98\x80</td>"), std::string::npos);
    EXPECT_NE(html.find(">z</td>"), std::string::npos);
    EXPECT_NE(html.find("<td class=\"normalborder\"  style=\"{font: bold"), std::string::npos) << html;
    // The parent is at level 0 and the deepest level is 1, so its cell spans both indentation
    // columns.
    EXPECT_NE(html.find(" colspan=\"2\">\xF0\x9F\x98\x80"), std::string::npos);
    // The closing tag has 8 characters, so nothing may follow it.
    EXPECT_EQ(html.rfind("</table>"), html.size() - 8);
}

TEST_F(ExportTest, ClipboardBlocks)
{
    EXPECT_EQ(Block(CF_TEXT), std::string("P\r\n\tC\r\nL\r\n") + '\0');
    // The text has 3 + 4 + 3 = 10 characters; with the terminating zero and two bytes each, the
    // block holds 22 bytes.
    EXPECT_EQ(Block(CF_UNICODETEXT).size(), (10u + 1u) * 2);
    EXPECT_EQ(Block(CF_BITMAP), "<none>");

    const std::string html = Block(CF_HTMLFORMAT);
    // Reads the eight digits behind a key of the header. They are byte offsets into the whole
    // block.
    auto number = [&](const std::string& key) { return std::stoi(html.substr(html.find(key) + key.size(), 8)); };
    // The header lines take 13 + 20 + 18 + 24 + 22 = 97 bytes, which is where the HTML begins.
    EXPECT_EQ(html.substr(0, 33), "Version:1.0\r\nStartHTML:00000097\r\n");
    EXPECT_EQ(number("StartFragment:"), 269);
    EXPECT_EQ(html.substr(269, 6), "<META ");
    const size_t end = static_cast<size_t>(number("EndFragment:"));
    EXPECT_EQ(html.substr(end), std::string("<!--EndFragment--></body></html>") + '\0');
    // EndHTML stops before the terminating zero, hence one less than the size of the block.
    EXPECT_EQ(static_cast<size_t>(number("EndHTML:")), html.size() - 1);
    // The fragment between the two offsets is exactly the plain HTML export.
    EXPECT_EQ(html.substr(269, end - 269), Tree->ContentToHTML(tsoAll));

    EXPECT_EQ(Block(CF_RICHTEXT), Tree->ContentToRTF(tsoAll) + '\0');
    // The same rows as in CF_TEXT, with a comma as indentation in place of the tab.
    EXPECT_EQ(Block(CF_CSVTEXT), std::string("P\r\n,C\r\nL\r\n") + '\0');

    Tree->Clear();
    // An empty tree still gives a block, holding nothing but the terminating zero, and the HTML
    // below still closes its table.
    EXPECT_EQ(Block(CF_TEXT), std::string(1, '\0'));
    const std::string empty = Block(CF_HTMLFORMAT);
    EXPECT_NE(empty.find("</table><!--EndFragment-->"), std::string::npos);
}

} // namespace
