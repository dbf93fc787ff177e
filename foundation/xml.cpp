/*
 * Steps through markup in a text buffer without building a tree. The cursor holds the state:
 * position is where the next search starts and tagStart is the '<' found last. XML_NextTag and
 * XML_ReadTagName advance both, XML_GetAttribute then reads the tag at tagStart, and
 * XML_GetSubElement cuts one element out into a second cursor. That cursor points into the same
 * text, so the text must outlive both.
 */
#include "foundation/xml.h"

#include <cstring>

namespace {

// Bytes compare as signed: everything from 0x80 up counts as blank.
inline bool Blank(char c)
{
    return static_cast<signed char>(c) < 0x21;
}

inline bool NameByte(char c)
{
    signed char s = static_cast<signed char>(c);
    return s > 0x20 && s < 0x7F;
}

bool Usable(const XmlCursor* c)
{
    return c && c->text && c->length >= 1;
}

}  // namespace

// Returns 0 for an opening or self-closing tag, 1 for a closing tag, whose name keeps its slash,
// and a negative code otherwise. In "<a>  hi </a>" the first call gives name "a" and text "hi" and
// leaves position at 8, on the next '<'; the second gives "/a" and returns 1.
int32_t XML_NextTag(XmlCursor* cursor, char name[XML_NAME_BYTES], char* text, int32_t textBytes)
{
    if (!cursor) return -1;
    if (!cursor->text) return -2;
    if (cursor->length < 1) return -3;
    if (!name) return -4;
    name[0] = 0;
    if (text && textBytes > 0) text[0] = 0;
    const char* t = cursor->text;
    const int32_t end = cursor->length - 1;

    int32_t i = cursor->position < 0 ? 0 : cursor->position;
    while (i <= end && t[i] != '<') ++i;
    if (i > end) {
        cursor->position = end;
        return -10;
    }
    cursor->tagStart = i;
    if (i == end) return -20;

    int32_t j = i + 1;
    int32_t k = 0;
    if (t[j] == '/') {
        name[k++] = '/';
        ++j;
    }
    while (j <= end && Blank(t[j])) ++j;
    if (j > end) {
        name[0] = 0;
        return -20;
    }
    while (j <= end && !Blank(t[j]) && t[j] != '>') {
        if (k == XML_NAME_BYTES - 1) {
            name[k] = 0;
            return -30;
        }
        name[k++] = t[j++];
    }
    name[k] = 0;
    if (j > end) return -20;

    int32_t result = name[0] == '/' ? 1 : 0;
    while (j <= end && t[j] != '>') ++j;
    if (j > end) return -40;
    cursor->position = j + 1;
    if (t[j - 1] == '/' || result == 1) return result;

    int32_t p = j + 1;
    while (p <= end && t[p] == ' ') ++p;
    if (p > end) return -20;
    cursor->position = p;
    if (text && textBytes > 0) {
        // Text that does not fit is cut; the next call searches on for '<' and so passes over the
        // rest.
        int32_t n = 0;
        while (p < end && t[p] != 0 && t[p] != '<' && n < textBytes - 1) text[n++] = t[p++];
        while (n > 0 && text[n - 1] == ' ') --n;
        text[n] = 0;
        cursor->position = p;
    }
    return result;
}

// The cursor is not changed, so attributes can be asked for in any order. Only 0 means found; 1
// reports an overlong attribute name, and every failure after the argument checks leaves value
// empty.
int32_t XML_GetAttribute(const XmlCursor* cursor, const char* name, char value[XML_VALUE_BYTES])
{
    if (!cursor) return -1;
    if (!name) return -2;
    if (!value) return -3;
    value[0] = 0;
    if (!Usable(cursor)) return -1;
    const char* t = cursor->text;
    const int32_t end = cursor->length - 1;
    int32_t p = cursor->tagStart;
    if (p < 0 || p > end) return -5;
    char attribute[XML_NAME_BYTES];

    for (;;) {
        value[0] = 0;
        while (p <= end && t[p] != ' ' && t[p] != '\t' && t[p] != '>') ++p;
        if (p > end) return -5;
        if (t[p] == '>') return -6;
        while (p <= end && (t[p] == ' ' || t[p] == '\t' || t[p] == ',')) ++p;
        if (p > end) return -10;
        if (t[p] == '>') return -20;

        int32_t k = 0;
        while (p <= end && t[p] != '=' && t[p] != '>') {
            if (t[p] == '<') return -22;
            // Blanks are dropped from the name, so "a = 'x'" still matches "a".
            if (NameByte(t[p])) {
                if (k == XML_NAME_BYTES - 1) return 1;
                attribute[k++] = t[p];
            }
            ++p;
        }
        attribute[k] = 0;
        if (p > end) return -30;
        while (p <= end && t[p] != '=') {
            if (t[p] == '<' || t[p] == '>') return -13;
            ++p;
        }
        if (p > end) return -10;
        ++p;
        while (p <= end && t[p] != '"' && t[p] != '\'') {
            if (t[p] == '<' || t[p] == '>') return -41;
            ++p;
        }
        if (p > end) return -40;
        // The closing quote must be the same character, so a double-quoted value may contain an
        // apostrophe.
        char quote = t[p++];
        int32_t n = 0;
        // Past 1,023 bytes the value is cut; the scan still goes on to the closing quote, so
        // the rest of a long value is never taken for further attributes.
        while (p <= end && t[p] != quote) {
            if (n < XML_VALUE_BYTES - 1) value[n++] = t[p];
            ++p;
        }
        value[n] = 0;
        if (std::strcmp(attribute, name) == 0) return 0;
        // Continue after the closing quote (step 1 skips it).
    }
}

// A closing tag also returns 0, with the slash in its name. 1 means the name is too long: position
// is left unmoved, so the caller has to step past tagStart itself.
int32_t XML_ReadTagName(XmlCursor* cursor, char name[XML_NAME_BYTES])
{
    if (!Usable(cursor)) return -1;
    if (!name) return -2;
    name[0] = 0;
    const char* t = cursor->text;
    const int32_t end = cursor->length - 1;
    int32_t i = cursor->position < 0 ? 0 : cursor->position;
    while (i <= end && t[i] != '<') ++i;
    if (i > end) return -1;
    cursor->tagStart = i;
    int32_t j = i + 1;
    while (j <= end && Blank(t[j])) ++j;
    if (j > end) return -2;
    int32_t k = 0;
    while (j <= end && NameByte(t[j]) && t[j] != '>') {
        if (k == XML_NAME_BYTES - 1) {
            name[0] = 0;
            return 1;
        }
        name[k++] = t[j++];
    }
    name[k] = 0;
    if (j > end) return -3;
    while (j <= end && t[j] != '>') ++j;
    cursor->position = j > end ? end : j + 1;
    return 0;
}

// Returns 0 even when no complete element is found; parent is unmoved in that case. On success
// parent moves past the element, so repeated calls walk siblings: for "<a>1</a><b>2</b>" the first
// gives sub a length of 8 and puts parent at 8, where "<b>" begins.
int32_t XML_GetSubElement(XmlCursor* parent, XmlCursor* sub)
{
    if (!parent || !sub) return -2;
    *sub = XmlCursor{};
    if (!parent->text || parent->length < 1 || parent->tagStart < 0 || parent->tagStart >= parent->length)
        return 0;
    sub->text = parent->text + parent->tagStart;
    sub->length = parent->length - parent->tagStart;

    char name[XML_NAME_BYTES];
    char closing[XML_NAME_BYTES + 1];
    if (XML_ReadTagName(sub, name) != 0) {
        sub->position = sub->tagStart = 0;
        return 0;
    }
    closing[0] = '/';
    std::memcpy(closing + 1, name, std::strlen(name) + 1);
    for (;;) {
        int32_t r = XML_ReadTagName(sub, name);
        if (r == 1) {
            // Without this the same '<' would be found again and the loop would not end.
            sub->position = sub->tagStart + 1;  // step over the overlong name
            continue;
        }
        if (r < 0) {
            sub->position = sub->tagStart = 0;
            return 0;
        }
        if (std::strcmp(name, closing) == 0) break;
    }
    sub->length = sub->position;
    parent->tagStart += sub->length;
    parent->position = parent->tagStart;
    sub->position = sub->tagStart = 0;
    return 0;
}
