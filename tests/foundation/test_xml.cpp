// The XML scanner: its edge cases, settings-like files written by ElementTree and xmllint read
// to the same elements, attributes and texts, and malformed input (every prefix of a real
// file, random bytes, huge names and values, deep nesting) answered by codes without a read
// outside the text. Texts sit in heap blocks of exactly their length, so the sanitizer trees
// catch any byte read past the end.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "foundation/xml.h"

namespace {

#include "xml_fixtures.inc"

// A cursor over an exact-size copy of a text.
struct Text {
    // The cursor keeps a raw pointer into this vector, so a Text must outlive its cursor and any
    // sub-cursor taken from it. A copied Text would still scan the block of the one it was copied
    // from.
    std::vector<char> bytes;
    XmlCursor cursor{};
    explicit Text(const std::string& s) : bytes(s.begin(), s.end())
    {
        // An empty string becomes a null text with length 0, which XML_NextTag answers with -2, so
        // the empty case never depends on what data() gives for an empty vector.
        cursor.text = bytes.empty() ? nullptr : bytes.data();
        cursor.length = int32_t(bytes.size());
    }
};

TEST(XmlReader, TagsAndTexts)
{
    char name[XML_NAME_BYTES], text[2048];
    Text a("<a>  hello world  </a>");
    // Each call returns one tag and the text between it and the next '<', with outer spaces
    // trimmed. The result is 0 for an opening tag and 1 for a closing one, whose name keeps its
    // leading slash.
    EXPECT_EQ(0, XML_NextTag(&a.cursor, name, text, sizeof text));
    EXPECT_STREQ("a", name);
    EXPECT_STREQ("hello world", text);
    EXPECT_EQ(1, XML_NextTag(&a.cursor, name, text, sizeof text));
    EXPECT_STREQ("/a", name);
    EXPECT_STREQ("", text);

    Text self("<a/><br /><x>\r\n  x</x>");
    EXPECT_EQ(0, XML_NextTag(&self.cursor, name, text, sizeof text));
    // The slash of a self-closing tag stays in the name only when nothing separates them: "<a/>"
    // reads as "a/", but "<br />" reads as "br" because the blank ends the name.
    EXPECT_STREQ("a/", name);
    EXPECT_STREQ("", text);
    EXPECT_EQ(0, XML_NextTag(&self.cursor, name, text, sizeof text));
    EXPECT_STREQ("br", name);
    EXPECT_STREQ("", text);
    EXPECT_EQ(0, XML_NextTag(&self.cursor, name, text, sizeof text));
    EXPECT_STREQ("\r\n  x", text) << "only spaces are trimmed";

    // An opening tag that ends the text has its text cut off.
    Text last("<a>");
    EXPECT_EQ(-20, XML_NextTag(&last.cursor, name, text, sizeof text));
    Text none("no tags at all");
    EXPECT_EQ(-10, XML_NextTag(&none.cursor, name, nullptr, 0));
    // After a failed search the cursor rests on the last byte and not one past it.
    EXPECT_EQ(none.cursor.length - 1, none.cursor.position);

    // The text is cut to the caller's buffer.
    Text longText("<t>" + std::string(5000, 'v') + "</t>");
    char small[8];
    EXPECT_EQ(0, XML_NextTag(&longText.cursor, name, small, sizeof small));
    // Eight bytes hold seven characters and the terminator. The cut affects only the copy: the
    // cursor still passes all 5000 characters, so the next call finds "/t".
    EXPECT_STREQ("vvvvvvv", small);
    EXPECT_EQ(1, XML_NextTag(&longText.cursor, name, small, sizeof small));
    EXPECT_STREQ("/t", name);

    EXPECT_EQ(-1, XML_NextTag(nullptr, name, nullptr, 0));
    XmlCursor empty{};
    // The checks run in order: null cursor -1, null text -2, zero length -3, null name buffer -4.
    // The same cursor moves from -2 to -3 once its text is set while its length stays 0.
    EXPECT_EQ(-2, XML_NextTag(&empty, name, nullptr, 0));
    empty.text = "x";
    EXPECT_EQ(-3, XML_NextTag(&empty, name, nullptr, 0));
    EXPECT_EQ(-4, XML_NextTag(&a.cursor, nullptr, nullptr, 0));
}

TEST(XmlReader, Attributes)
{
    char name[XML_NAME_BYTES], value[XML_VALUE_BYTES];
    Text s("<Strip index=\"3\" gain='-6.5'></Strip>");
    ASSERT_EQ(0, XML_NextTag(&s.cursor, name, nullptr, 0));
    // Lookups search the tag that XML_NextTag last returned and use nothing up, so attributes can
    // be asked for in any order: here the second one comes first.
    EXPECT_EQ(0, XML_GetAttribute(&s.cursor, "gain", value));
    EXPECT_STREQ("-6.5", value);
    EXPECT_EQ(0, XML_GetAttribute(&s.cursor, "index", value));
    EXPECT_STREQ("3", value);
    EXPECT_EQ(-6, XML_GetAttribute(&s.cursor, "Gain", value)) << "names are case-sensitive";
    // A failed lookup also empties the value buffer, so the "3" of the previous call cannot be
    // mistaken for an answer.
    EXPECT_STREQ("", value);

    Text lf("<p a=\"1\"\nb=\"2\"></p>");
    ASSERT_EQ(0, XML_NextTag(&lf.cursor, name, nullptr, 0));
    EXPECT_EQ(-6, XML_GetAttribute(&lf.cursor, "b", value)) << "a line break alone does not separate";

    Text sep("<p a=\"1\",\tb = \"x>y\" , c=''></p>");
    ASSERT_EQ(0, XML_NextTag(&sep.cursor, name, nullptr, 0));
    EXPECT_EQ(0, XML_GetAttribute(&sep.cursor, "b", value));
    EXPECT_STREQ("x>y", value) << "a '>' inside a value";
    EXPECT_EQ(0, XML_GetAttribute(&sep.cursor, "c", value));
    EXPECT_STREQ("", value);
    Text trailing("<p a=\"1\" ></p>");
    ASSERT_EQ(0, XML_NextTag(&trailing.cursor, name, nullptr, 0));
    // A blank before the '>' changes the answer for a missing name from -6 to -20, so a caller
    // should test for 0 and not for one particular code.
    EXPECT_EQ(-20, XML_GetAttribute(&trailing.cursor, "z", value));

    // A 1,500-byte value is cut to 1,023 bytes and the attribute after it is still found.
    Text big("<v a=\"" + std::string(1500, 'q') + " fake='1' x\" b=\"2\"/>");
    ASSERT_EQ(0, XML_NextTag(&big.cursor, name, nullptr, 0));
    ASSERT_EQ(0, XML_GetAttribute(&big.cursor, "a", value));
    EXPECT_EQ(1023u, std::strlen(value));
    EXPECT_EQ(0, XML_GetAttribute(&big.cursor, "b", value));
    EXPECT_STREQ("2", value);
    // The text fake='1' lies behind the cut but inside the quotes of a. It would be found if the
    // scan went on from the cut and not from the closing quote.
    EXPECT_NE(0, XML_GetAttribute(&big.cursor, "fake", value)) << "never taken from inside a value";

    Text longName("<v " + std::string(1024, 'n') + "=\"1\" b=\"2\"></v>");
    ASSERT_EQ(0, XML_NextTag(&longName.cursor, name, nullptr, 0));
    // An attribute name of 1024 characters stops the lookup with 1, even though b follows it. The
    // next case shows that 1023 characters still fit.
    EXPECT_EQ(1, XML_GetAttribute(&longName.cursor, "b", value));
    Text okName("<v " + std::string(1023, 'n') + "=\"1\"></v>");
    ASSERT_EQ(0, XML_NextTag(&okName.cursor, name, nullptr, 0));
    EXPECT_EQ(0, XML_GetAttribute(&okName.cursor, std::string(1023, 'n').c_str(), value));

    // Each tag breaks off or goes wrong at a different point, and z occurs in none, so the code
    // comes from the damage. For example "<a b" ends inside a name (-30), "<a b=" ends before the
    // opening quote (-40), and "<a b=>" has a '>' where the quote belongs (-41).
    struct Case {
        const char* text;
        int32_t result;
    } errors[] = {
        {"<a b", -30}, {"<a b=", -40}, {"<a b<c=\"1\">", -22}, {"<a b >", -13}, {"<a b=>\"1\">", -41},
        {"<a b=\"1\"", -5},  {"<a ", -10}, {"<a b=\"1\" c", -30},
    };
    for (const Case& c : errors) {
        Text t(c.text);
        // XML_NextTag does not run here, so tagStart is set by hand to the '<' at offset 0, where
        // the lookup begins.
        t.cursor.tagStart = 0;
        EXPECT_EQ(c.result, XML_GetAttribute(&t.cursor, "z", value)) << c.text;
    }
    EXPECT_EQ(-1, XML_GetAttribute(nullptr, "a", value));
    EXPECT_EQ(-2, XML_GetAttribute(&s.cursor, nullptr, value));
    EXPECT_EQ(-3, XML_GetAttribute(&s.cursor, "a", nullptr));
}

TEST(XmlReader, SubElements)
{
    char name[XML_NAME_BYTES];
    Text s("<s><x/></s><t/>");
    ASSERT_EQ(0, XML_NextTag(&s.cursor, name, nullptr, 0));
    XmlCursor sub;
    // The sub-cursor is a window on the parent's own bytes, from the element's opening tag through
    // its closing tag. The parent moves past the element, so its next tag is the sibling "t/".
    EXPECT_EQ(0, XML_GetSubElement(&s.cursor, &sub));
    EXPECT_EQ("<s><x/></s>", std::string(sub.text, size_t(sub.length)));
    EXPECT_EQ(0, sub.position);
    EXPECT_EQ(0, XML_NextTag(&s.cursor, name, nullptr, 0));
    EXPECT_STREQ("t/", name);

    // The first closing tag of the name ends the element.
    Text nested("<r><r>in</r>out</r><z/>");
    ASSERT_EQ(0, XML_NextTag(&nested.cursor, name, nullptr, 0));
    ASSERT_EQ(0, XML_GetSubElement(&nested.cursor, &sub));
    // Depth is not counted: the inner "</r>" already matches, and "out</r>" is left outside.
    // Elements nested in one of the same name are therefore cut short.
    EXPECT_EQ("<r><r>in</r>", std::string(sub.text, size_t(sub.length)));

    // No closing tag: the sub-cursor covers the rest and the parent stays.
    Text open("<a><b>never closed");
    ASSERT_EQ(0, XML_NextTag(&open.cursor, name, nullptr, 0));
    int32_t before = open.cursor.position;
    ASSERT_EQ(0, XML_GetSubElement(&open.cursor, &sub));
    EXPECT_EQ(open.cursor.length, sub.length);
    EXPECT_EQ(before, open.cursor.position);

    // An overlong tag name inside the element is stepped over.
    Text skip("<e><" + std::string(1100, 'k') + "></e>");
    ASSERT_EQ(0, XML_NextTag(&skip.cursor, name, nullptr, 0));
    ASSERT_EQ(0, XML_GetSubElement(&skip.cursor, &sub));
    // The closing "</e>" ends the text, so equal lengths show that the search got past the long
    // name and found it.
    EXPECT_EQ(skip.cursor.length, sub.length);
    EXPECT_EQ(-2, XML_GetSubElement(nullptr, &sub));

    // Deep nesting is scanned without recursion.
    std::string deep;
    for (int i = 0; i < 100000; ++i) deep += "<d>";
    for (int i = 0; i < 100000; ++i) deep += "</d>";
    Text d(deep);
    ASSERT_EQ(0, XML_NextTag(&d.cursor, name, nullptr, 0));
    ASSERT_EQ(0, XML_GetSubElement(&d.cursor, &sub));
    // The outermost element ends at the first "</d>": 100000 opening tags of 3 bytes and one
    // closing tag of 4 give 300004.
    EXPECT_EQ(100000 * 3 + 4, sub.length);
}

TEST(XmlReader, TagNames)
{
    char name[XML_NAME_BYTES];
    // Blanks are skipped on both sides of the '<', and a blank ends the name, so "x" is dropped.
    // In the literal, the escape stops at \x80 because 'o' is not a hex digit.
    Text t("  < /close  x><\x80open>");
    EXPECT_EQ(0, XML_ReadTagName(&t.cursor, name));
    EXPECT_STREQ("/close", name);
    EXPECT_EQ(0, XML_ReadTagName(&t.cursor, name));
    EXPECT_STREQ("open", name) << "bytes from 0x80 up are blanks";
    EXPECT_EQ(-1, XML_ReadTagName(&t.cursor, name));
    Text cut("<abc");
    // The three failures differ: -1 when no '<' is left, -2 when nothing follows it, -3 when the
    // name has no end.
    EXPECT_EQ(-3, XML_ReadTagName(&cut.cursor, name));
    Text lt("x<");
    EXPECT_EQ(-2, XML_ReadTagName(&lt.cursor, name));
    Text longest(std::string("<") + std::string(1024, 'n') + ">");
    EXPECT_EQ(1, XML_ReadTagName(&longest.cursor, name));
    // On an overlong name the position does not move, so a caller that simply tries again would
    // loop forever. XML_NextTag answers a name of the same length with -30.
    EXPECT_EQ(0, longest.cursor.position);
    Text longTag(std::string("<") + std::string(1023, 'n') + "x>");
    char n2[XML_NAME_BYTES];
    EXPECT_EQ(-30, XML_NextTag(&longTag.cursor, n2, nullptr, 0));
}

// A listing holds one element per line, so line breaks inside a text are written as backslash
// sequences before the comparison. Tabs are left alone.
std::string Escaped(const char* text)
{
    std::string s;
    for (const char* p = text; *p; ++p) {
        if (*p == '\r') s += "\\r";
        else if (*p == '\n') s += "\\n";
        else s += *p;
    }
    return s;
}

// std::getline yields no last part when the line ends in the separator. The listing's text column
// starts with '#', so an empty text still arrives as the part "#".
std::vector<std::string> Split(const std::string& line, char by)
{
    std::vector<std::string> parts;
    std::string part;
    std::istringstream in(line);
    while (std::getline(in, part, by)) parts.push_back(part);
    return parts;
}

// Every element ElementTree saw, in order, with its attributes and text, is what the scanner
// reads from the same bytes.
void ReadsAsElementTreeDoes(const char* fileText, const char* listing)
{
    Text t(fileText);
    char name[XML_NAME_BYTES], text[2048], value[XML_VALUE_BYTES];
    std::istringstream lines(listing);
    std::string line;
    int32_t elements = 0;
    while (std::getline(lines, line)) {
        // The columns are the element name, then name=value for each attribute, then '#' and the
        // text. A line with two columns is an element without attributes.
        std::vector<std::string> want = Split(line, '\t');
        ASSERT_GE(want.size(), 2u) << line;
        int32_t r;
        // The listing has opening tags only, so closing tags, declarations and comments are passed
        // over until the next element.
        do {
            r = XML_NextTag(&t.cursor, name, text, sizeof text);
            ASSERT_GE(r, 0) << "before " << line;
        } while (r == 1 || name[0] == '?' || name[0] == '!');
        std::string got = name;
        bool selfClosing = !got.empty() && got.back() == '/';
        if (selfClosing) got.pop_back();
        EXPECT_EQ(want[0], got);
        for (size_t i = 1; i + 1 < want.size(); ++i) {
            // The split is at the first '=', so a value may contain more of them.
            size_t eq = want[i].find('=');
            std::string attribute = want[i].substr(0, eq);
            EXPECT_EQ(0, XML_GetAttribute(&t.cursor, attribute.c_str(), value)) << line;
            EXPECT_EQ(want[i].substr(eq + 1), std::string(value)) << line;
        }
        EXPECT_LT(XML_GetAttribute(&t.cursor, "notThere", value), 0) << line;
        EXPECT_EQ(want.back(), "#" + Escaped(text)) << line;
        ++elements;
    }
    // Guards against an empty or shortened listing, with which the loop above would pass without
    // checking anything.
    EXPECT_GT(elements, 20);
    do {
        ASSERT_GE(XML_NextTag(&t.cursor, name, nullptr, 0), 0);
    } while (std::strcmp(name, "/SonderixSettings") != 0);
    EXPECT_LT(XML_NextTag(&t.cursor, name, nullptr, 0), 0);
}

TEST(XmlReader, FilesWrittenByOtherToolsReadTheSame)
{
    {
        SCOPED_TRACE("ElementTree");
        ReadsAsElementTreeDoes(kElementTreeText, kElementTreeListing);
    }
    {
        SCOPED_TRACE("xmllint --format");
        ReadsAsElementTreeDoes(kXmllintText, kXmllintListing);
    }
}

// Every call on the text until the scanner stops; each answer is one of the documented codes
// and each successful step moves forward.
void ScanAll(const std::vector<char>& bytes, bool inside = false)
{
    // The codes for null arguments are left out where they cannot occur: -1 and -4 here, -2 and -3
    // for attributes, since cursor, names and buffers are always given.
    static const std::set<int32_t> nextCodes = {0, 1, -2, -3, -10, -20, -30, -40};
    static const std::set<int32_t> attributeCodes = {0, 1, -1, -5, -6, -10, -13, -20, -22, -30, -40, -41};
    XmlCursor c{bytes.empty() ? nullptr : bytes.data(), int32_t(bytes.size()), 0, 0};
    char name[XML_NAME_BYTES], text[64], value[XML_VALUE_BYTES];
    // Each successful step moves at least one byte, so n bytes allow at most n successes, and one
    // more pass receives the final negative code.
    for (int32_t steps = 0; steps <= c.length; ++steps) {
        int32_t before = c.position;
        int32_t r = XML_NextTag(&c, name, text, sizeof text);
        ASSERT_TRUE(nextCodes.count(r)) << r;
        // Checked before the return on a negative code, so the text must be terminated after a
        // failed call too.
        ASSERT_LT(std::strlen(text), sizeof text);
        if (r < 0) return;
        ASSERT_GT(c.position, before);
        ASSERT_LE(c.position, c.length);
        ASSERT_TRUE(attributeCodes.count(XML_GetAttribute(&c, "index", value)));
        ASSERT_TRUE(attributeCodes.count(XML_GetAttribute(&c, "label", value)));
        ASSERT_LT(std::strlen(value), size_t(XML_VALUE_BYTES));
        // A sub-cursor begins with the element's own tag: its contents are scanned once.
        if (!inside && r == 0 && std::strcmp(name, "Strip") == 0) {
            XmlCursor sub;
            ASSERT_EQ(0, XML_GetSubElement(&c, &sub));
            ASSERT_GE(sub.length, 0);
            ASSERT_LE(sub.text + sub.length, bytes.data() + bytes.size());
            // The copy gives the element a heap block of its own, so a read past its end is caught
            // even where the parent's text goes on. Without the flag, the copy's own Strip tag
            // would start the same scan again without end.
            ScanAll(std::vector<char>(sub.text, sub.text + sub.length), true);
        }
    }
    FAIL() << "the scan did not end";
}

TEST(XmlReader, EveryPrefixOfAFileEndsWithACode)
{
    std::string whole = kXmllintText;
    for (size_t n = 0; n <= whole.size(); ++n) {
        ScanAll(std::vector<char>(whole.begin(), whole.begin() + long(n)));
        // A failed ASSERT only leaves ScanAll, so the caller has to ask for it to stop and name
        // the prefix.
        if (HasFatalFailure()) FAIL() << "prefix of " << n << " bytes";
    }
}

TEST(XmlReader, RandomBytesEndWithACode)
{
    // The fixed seed makes a reported round repeatable.
    std::mt19937 gen(12345);
    const std::string alphabet = "<>/=\"' \t,\r\nab?!-\x80\xff";
    for (int round = 0; round < 3000; ++round) {
        std::vector<char> bytes(size_t(gen() % 600));
        // Odd rounds draw from the markup characters, so tags, quotes and separators meet often;
        // even rounds use the full byte range.
        bool narrow = round % 2;
        for (char& b : bytes) b = narrow ? alphabet[gen() % alphabet.size()] : char(gen());
        ScanAll(bytes);
        if (HasFatalFailure()) FAIL() << "round " << round;
    }
}

}  // namespace
