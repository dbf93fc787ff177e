// The XML scanner on arbitrary bytes: every tag, attribute, tag-name and sub-element scan of
// a text held in a heap block of exactly its length (no zero after it), with a text buffer of
// a size taken from the input. Each answer must be a documented code, each successful step
// must move forward, and every copied name, value and text must end inside its buffer.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "foundation/xml.h"

namespace {

void Check(bool ok)
{
    if (!ok) std::abort();
}

bool NextCode(int32_t r)
{
    return r == 0 || r == 1 || r == -10 || r == -20 || r == -30 || r == -40;
}

bool AttributeCode(int32_t r)
{
    switch (r) {
    case 0: case 1: case -5: case -6: case -10: case -13: case -20: case -22: case -30: case -40: case -41:
        return true;
    default:
        return false;
    }
}

bool Terminated(const char* buffer, size_t size)
{
    return std::memchr(buffer, 0, size) != nullptr;
}

void Scan(const char* text, int32_t length, int32_t textBytes, const char* wanted, int32_t depth)
{
    XmlCursor c{text, length, 0, 0};
    std::vector<char> tagText(size_t(textBytes > 0 ? textBytes : 1));
    char name[XML_NAME_BYTES], value[XML_VALUE_BYTES];
    for (int32_t steps = 0;; ++steps) {
        Check(steps <= length + 1);
        int32_t before = c.position;
        int32_t r = XML_NextTag(&c, name, textBytes > 0 ? tagText.data() : nullptr, textBytes);
        if (length < 1) {
            Check(r == -3);
            return;
        }
        Check(NextCode(r));
        Check(Terminated(name, sizeof name));
        if (textBytes > 0) Check(Terminated(tagText.data(), tagText.size()));
        Check(c.position >= 0 && c.position <= length);
        Check(c.tagStart >= 0 && c.tagStart < length);
        if (r < 0) break;
        Check(c.position > before);
        for (const char* a : {wanted, "index", "name", "a"}) {
            int32_t g = XML_GetAttribute(&c, a, value);
            Check(AttributeCode(g));
            Check(Terminated(value, sizeof value));
            if (g == 0) Check(std::strlen(value) < XML_VALUE_BYTES);
        }
        // Sub-elements of the first few tags, one level down, keep each run short.
        if (r == 0 && depth < 2 && steps < 8) {
            XmlCursor parent = c, sub;
            Check(XML_GetSubElement(&parent, &sub) == 0);
            Check(sub.text >= text && sub.length >= 0 && sub.text + sub.length <= text + length);
            Check(parent.position >= 0 && parent.position <= length);
            Check(parent.tagStart <= length);
            if (sub.length > 0) Scan(sub.text, sub.length, textBytes, wanted, depth + 1);
        }
    }
    XmlCursor t{text, length, 0, 0};
    for (int32_t steps = 0;; ++steps) {
        Check(steps <= length + 1);
        int32_t before = t.position;
        int32_t r = XML_ReadTagName(&t, name);
        Check(r == 0 || r == 1 || r == -1 || r == -2 || r == -3);
        Check(Terminated(name, sizeof name));
        if (r == 1) {
            t.position = t.tagStart + 1;
            continue;
        }
        if (r != 0) break;
        Check(t.position > before && t.position <= length);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 2) return 0;
    int32_t textBytes = data[0] % 64;  // 0: no text buffer
    size_t nameLength = data[1] % 8;
    if (nameLength + 2 > size) nameLength = size - 2;
    std::vector<char> wanted(data + 2, data + 2 + nameLength);
    wanted.push_back(0);
    size_t n = size - 2 - nameLength;
    char* text = static_cast<char*>(std::malloc(n ? n : 1));
    if (n) std::memcpy(text, data + 2 + nameLength, n);
    Scan(text, int32_t(n), textBytes, wanted.data(), 0);
    std::free(text);
    return 0;
}
