#include "TemplateScan.h"

#include <algorithm>
#include <limits>
#include <numeric>

namespace events::parser {

namespace {

// The first of the characters at or after from that no backslash precedes.
size_t findUnescaped(const std::string& text, const char* characters, size_t from)
{
    for (size_t position = text.find_first_of(characters, from); position != std::string::npos;
         position = text.find_first_of(characters, position + 1)) {
        if (position == 0 || text[position - 1] != '\\') {
            return position;
        }
    }
    return std::string::npos;
}

} // namespace

TemplateScan::TemplateScan(const std::string& text)
    : _text(text)
{
    _indexEndTags();
}

void TemplateScan::hideRange(size_t from, size_t to)
{
    // A definition's template is at most 16 KiB; a text beyond 32-bit
    // positions keeps its end tags as text rather than wrap them.
    if (_text.size() > std::numeric_limits<uint32_t>::max()) {
        return;
    }
    _bytesRead += to - from;
    if (_visibleFrom.empty()) {
        _visibleFrom.resize(_text.size());
        _hiddenFrom.resize(_text.size());
        std::iota(_visibleFrom.begin(), _visibleFrom.end(), uint32_t(0));
    }
    std::fill(_visibleFrom.begin() + from, _visibleFrom.begin() + to, static_cast<uint32_t>(to));
    std::fill(_hiddenFrom.begin() + from, _hiddenFrom.begin() + to, static_cast<uint32_t>(from));
}

size_t TemplateScan::nextUnmasked(size_t position)
{
    size_t visible = position;
    while (visible < _text.size() && isMasked(visible)) {
        ++_bytesRead;
        visible = _visibleFrom[visible];
    }
    while (position < visible) {
        const size_t next = _visibleFrom[position];
        _visibleFrom[position] = static_cast<uint32_t>(visible);
        position = next;
    }
    return visible;
}

std::string TemplateScan::unmaskedText(size_t from, size_t to)
{
    std::string text;
    text.reserve(to - from);
    for (size_t position = nextUnmasked(from); position < to; position = nextUnmasked(position + 1)) {
        ++_bytesRead;
        text += _text[position];
    }
    return text;
}

bool TemplateScan::readTag(size_t start, TemplateTag& tag)
{
    size_t nameEnd = 0;
    if (!_readName(start, tag.name, nameEnd)) {
        return false;
    }
    const size_t openEnd = _searchForward(_openEnd, start + 1);
    if (openEnd == std::string::npos) {
        return false;
    }
    const size_t endTagStart = _findEndTag(tag.name, nameEnd);
    if (endTagStart == std::string::npos || endTagStart <= openEnd) {
        return false;
    }
    if (_text[nameEnd] == ' ') {
        const std::string attributes = unmaskedText(nameEnd + 1, openEnd);
        const size_t equals = attributes.find("=\"");
        const size_t close =
            equals == std::string::npos ? std::string::npos : findUnescaped(attributes, "\"", equals + 2);
        if (close != std::string::npos) {
            tag.attributeName = attributes.substr(0, equals);
            tag.attributeValue = attributes.substr(equals + 2, close - equals - 2);
        }
    }
    tag.contentStart = openEnd + 1;
    tag.endTagStart = endTagStart;
    tag.after = endTagStart + tag.name.size() + std::char_traits<char>::length("</>");
    return true;
}

// The visible characters after start up to the first unescaped ">" or
// space. A "<" on the way starts the next tag instead.
bool TemplateScan::_readName(size_t start, std::string& name, size_t& nameEnd)
{
    name.clear();
    char previous = _text[start];
    for (size_t position = nextUnmasked(start + 1); position < _text.size(); position = nextUnmasked(position + 1)) {
        ++_bytesRead;
        const char character = _text[position];
        if ((character == '>' || character == ' ') && previous != '\\') {
            nameEnd = position;
            return true;
        }
        if (character == '<' || name.size() == maxTagName) {
            return false;
        }
        name += character;
        previous = character;
    }
    return false;
}

// Every "</name>" of the text, read once. A name never ends in a backslash
// (it would escape the ">"), so the first ">" no backslash precedes closes
// it; one with a "<" or too long a name can end no tag.
void TemplateScan::_indexEndTags()
{
    for (size_t start = _text.find("</"); start != std::string::npos; start = _text.find("</", start + 1)) {
        std::string name;
        for (size_t position = start + 2; position < _text.size(); ++position) {
            ++_bytesRead;
            const char character = _text[position];
            if (character == '>' && _text[position - 1] != '\\') {
                _endTags[name].positions.push_back(start);
                break;
            }
            if (character == '<' || name.size() == maxTagName) {
                break;
            }
            name += character;
        }
    }
}

// The first visible character of the search's set at or after from.
size_t TemplateScan::_searchForward(ForwardSearch& search, size_t from)
{
    size_t position = from;
    if (search.done && search.from <= from) {
        if (search.found == std::string::npos) {
            return std::string::npos;
        }
        position = std::max(from, search.found);
    }
    while (position < _text.size()) {
        const size_t found = _text.find_first_of(search.characters, position);
        _bytesRead += (found == std::string::npos ? _text.size() : found + 1) - position;
        position = found;
        if (position == std::string::npos ||
            (!isMasked(position) && !(search.unescaped && _followsBackslash(position)))) {
            break;
        }
        position = nextUnmasked(position + 1);
    }
    if (position >= _text.size()) {
        position = std::string::npos;
    }
    search.done = true;
    search.from = from;
    search.found = position;
    return position;
}

// Whether the visible character before position is a backslash.
bool TemplateScan::_followsBackslash(size_t position)
{
    const size_t previous = _previousVisible(position);
    ++_bytesRead;
    return previous != std::string::npos && _text[previous] == '\\';
}

// The last visible position before position, npos if none.
size_t TemplateScan::_previousVisible(size_t position)
{
    size_t stretchStart = position;
    while (stretchStart > 0 && isMasked(stretchStart - 1)) {
        ++_bytesRead;
        stretchStart = _hiddenFrom[stretchStart - 1];
    }
    for (size_t end = position; end > stretchStart;) {
        const size_t hidden = end - 1;
        end = _hiddenFrom[hidden];
        _hiddenFrom[hidden] = static_cast<uint32_t>(stretchStart);
    }
    return stretchStart == 0 ? std::string::npos : stretchStart - 1;
}

// The first visible end tag of the name at or after from. Searches come
// from growing positions and hidden end tags stay hidden, so what one
// search passes over no later search needs. A hidden range is a whole end
// tag, and none other can overlap it, so its first byte tells.
size_t TemplateScan::_findEndTag(const std::string& name, size_t from)
{
    const auto known = _endTags.find(name);
    if (known == _endTags.end()) {
        return std::string::npos;
    }
    EndTags& endTags = known->second;
    while (endTags.next < endTags.positions.size() &&
           (endTags.positions[endTags.next] < from || isMasked(endTags.positions[endTags.next]))) {
        ++_bytesRead;
        ++endTags.next;
    }
    return endTags.next < endTags.positions.size() ? endTags.positions[endTags.next] : std::string::npos;
}

} // namespace events::parser
