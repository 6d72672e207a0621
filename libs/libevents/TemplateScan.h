#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

namespace events::parser {

// An element of a template: its name, its one attribute if it has one, and
// where its content, its end tag and the text after it start.
struct TemplateTag {
    std::string name;
    std::string attributeName;
    std::string attributeValue;
    size_t contentStart = 0;
    size_t endTagStart = 0;
    size_t after = 0;
};

// A template as its formatter sees it: the text less the end tags of the
// profile elements kept so far. The formatter only moves forward, and so do
// the scan's searches; a tag name is short, every end tag is indexed once,
// by where it stands, and a stretch of hidden end tags is stepped over in
// one go, either way, so formatting stays linear in the template's length
// whatever a vehicle's metadata holds.
class TemplateScan
{
public:
    explicit TemplateScan(const std::string& text);

    // Longer names are no tags: a run of "<" must not make every "<" read
    // to the end of the text.
    static constexpr size_t maxTagName = 32;

    bool isMasked(size_t position) const { return !_visibleFrom.empty() && _visibleFrom[position] != position; }
    void hideRange(size_t from, size_t to);
    // The first visible position at or after position, the length if none.
    size_t nextUnmasked(size_t position);
    std::string unmaskedText(size_t from, size_t to);

    // The first "}" at or after from; a placeholder knows no escapes.
    size_t findCloseBrace(size_t from) { return _searchForward(_closeBrace, from); }

    // An element starting with the "<" at start, read at starts that only
    // grow: the tag name ends at the first unescaped ">" or space before
    // any other "<", the opening tag at the first unescaped ">", and the
    // end tag is the first one with that name after the name.
    bool readTag(size_t start, TemplateTag& tag);

    // Every template byte the scan has looked at so far (tag names, copied
    // text, searches, hidden bytes and the end-tag index), and every step
    // over a hidden stretch: a small multiple of the length.
    size_t bytesRead() const { return _bytesRead; }

private:
    // A search that only moves forward: it remembers how far it looked and
    // what it found, so that the next search from further on starts there.
    struct ForwardSearch {
        const char* characters;
        bool unescaped;
        bool done = false;
        size_t from = 0;
        size_t found = std::string::npos;
    };

    // The positions of the end tags of one name, and the first of them a
    // later search can still find.
    struct EndTags {
        std::vector<size_t> positions;
        size_t next = 0;
    };

    void _indexEndTags();
    bool _readName(size_t start, std::string& name, size_t& nameEnd);
    size_t _searchForward(ForwardSearch& search, size_t from);
    bool _followsBackslash(size_t position);
    size_t _previousVisible(size_t position);
    size_t _findEndTag(const std::string& name, size_t from);

    const std::string& _text;
    // Where the look for a visible byte goes on from each byte: forward, the
    // byte itself while it is visible, else a later byte; backward, for a
    // hidden byte, the first byte of a hidden stretch that holds it. Every
    // byte between a byte and where it points is hidden, and each look
    // points the bytes it passed straight at what it found, so crossing a
    // run of adjacent hidden end tags a second time is one step. Both stay
    // empty until something is hidden, and hold 32-bit positions, so that
    // formatting a template without kept profiles allocates nothing and a
    // 16 KiB one stays in the cache.
    std::vector<uint32_t> _visibleFrom;
    std::vector<uint32_t> _hiddenFrom;
    ForwardSearch _closeBrace{"}", false};
    ForwardSearch _openEnd{">", true};
    std::unordered_map<std::string, EndTags> _endTags;
    size_t _bytesRead = 0;
};

} // namespace events::parser
