// A forward-only scanner over an XML text held whole in memory: tags, a tag's text and its
// attribute values. No entity decoding, no well-formedness checks; nesting is followed only
// to cut out one element by the name of its closing tag. Every scan stays inside
// text[0 .. length - 1]; names and values are copied out zero-terminated and cut to the
// caller's buffer.
#pragma once
#include <cstdint>

struct XmlCursor {
    const char* text;
    int32_t length;    // bytes; the last valid index is length - 1
    int32_t position;  // where the next scan starts
    int32_t tagStart;  // index of the '<' of the tag read last
};

enum : int32_t {
    XML_NAME_BYTES = 1024,   // name buffers: 1,023 bytes and the zero
    XML_VALUE_BYTES = 1024,  // attribute value buffers: at least this many bytes
};

// Moves to the next tag and copies its name (a closing tag's name begins with '/', a
// self-closing tag <a/> gives "a/") and, for an opening tag, its text up to the next '<' with
// leading and trailing spaces removed, cut to textBytes - 1 bytes.
// 1 closing tag; 0 any other tag. -1 no cursor, -2 no text, -3 length below 1, -4 no name
// buffer, -10 no '<' before the end (position then on the last byte), -20 the text ends inside
// a tag, -30 a name longer than 1,023 bytes, -40 no '>' before the end.
int32_t XML_NextTag(XmlCursor* cursor, char name[XML_NAME_BYTES], char* text, int32_t textBytes);

// The value of a named attribute (case-sensitive) of the tag read last, cut to 1,023 bytes;
// the cursor does not move. Attributes are separated by spaces, tabs and commas (a line
// break alone does not separate them). 0 found; 1 an attribute name longer than 1,023 bytes;
// not found: -6 (the tag ends where the next attribute would begin), -20 (it ends after
// separators). -1 no cursor, -2 no name, -3 no value buffer; the text ends: -5 (skipping the
// tag name or a value), -10 (in separators or before '='), -30 (in an attribute name), -40
// (before the opening quote); -13 '<' or '>' between a name and its '='; -22 '<' inside a
// name; -41 '<' or '>' between '=' and the opening quote.
int32_t XML_GetAttribute(const XmlCursor* cursor, const char* name, char value[XML_VALUE_BYTES]);

// Cuts the element whose tag was read last out of the parent: the sub-cursor covers it from
// its '<' to the end of the first tag named "/" + its name (nested elements of the same name
// are not counted) and the parent continues after it. When no such tag follows, the
// sub-cursor covers the rest of the parent and the parent does not move. 0; -2 no parent or
// no sub-cursor.
int32_t XML_GetSubElement(XmlCursor* parent, XmlCursor* sub);

// The tag-name scan of XML_GetSubElement: the name of the next tag ('/' kept), position after
// its '>' (or on the last byte when there is none). 0 done; 1 a name longer than 1,023 bytes
// (position not moved); -1 no cursor or no '<' before the end; -2 no buffer or the text ends
// before the name; -3 the text ends inside the name.
int32_t XML_ReadTagName(XmlCursor* cursor, char name[XML_NAME_BYTES]);
