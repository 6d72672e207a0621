#include "TemplateScan.h"

#include <algorithm>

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
    , _masked(text.size(), false)
{
    _indexEndTags();
}

void TemplateScan::hideRange(size_t from, size_t to)
{
    std::fill(_masked.begin() + from, _masked.begin() + to, true);
}

size_t TemplateScan::nextUnmasked(size_t position) const
{
    while (position < _text.size() && _masked[position]) {
        ++position;
    }
    return position;
}

std::string TemplateScan::unmaskedText(size_t from, size_t to)
{
    _bytesRead += to - from;
    std::string text;
    text.reserve(to - from);
    for (size_t position = from; position < to; ++position) {
        if (!_masked[position]) {
            text += _text[position];
        }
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
    for (size_t position = start + 1; position < _text.size(); ++position) {
        ++_bytesRead;
        if (_masked[position]) {
            continue;
        }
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
size_t TemplateScan::_searchForward(ForwardSearch& search, size_t from) const
{
    size_t position = from;
    if (search.done && search.from <= from) {
        if (search.found == std::string::npos) {
            return std::string::npos;
        }
        position = std::max(from, search.found);
    }
    for (position = _text.find_first_of(search.characters, position); position != std::string::npos;
         position = _text.find_first_of(search.characters, position + 1)) {
        if (!_masked[position] && !(search.unescaped && _followsBackslash(position))) {
            break;
        }
    }
    search.done = true;
    search.from = from;
    search.found = position;
    return position;
}

// Whether the visible character before position is a backslash.
bool TemplateScan::_followsBackslash(size_t position) const
{
    while (position > 0) {
        --position;
        if (!_masked[position]) {
            return _text[position] == '\\';
        }
    }
    return false;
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
           (endTags.positions[endTags.next] < from || _masked[endTags.positions[endTags.next]])) {
        ++endTags.next;
    }
    return endTags.next < endTags.positions.size() ? endTags.positions[endTags.next] : std::string::npos;
}

} // namespace events::parser
