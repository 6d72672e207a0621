/*
 * Finds which tagged name a parameter name fits by keeping the texts before and after the tags in
 * two compressed tries. add inserts both texts and files the entry number under the pair of nodes
 * where they end; match walks one trie from the front of the name and the other from its back,
 * then looks up the pairs with only digits between them. Those pairs rest on node numbers, so a
 * node where a text ends must keep its number when later texts split labels.
 */
#include "IndexedParameterNames.h"

#include <QStringView>

#include <algorithm>

namespace {

constexpr int characterBits = 16;
constexpr int nodeBits = 32;

QChar readAt(const QString& text, int read, bool fromBack)
{
    return fromBack ? text.at(text.size() - 1 - read) : text.at(read);
}

// The node number sits above the 16 bits of the character, so no two pairs share a key: node 2
// with 'A' (65) gives 2 * 65536 + 65 = 131137.
quint64 childKey(int node, QChar character)
{
    return (quint64(uint(node)) << characterBits) | character.unicode();
}

quint64 pairKey(int beforeNode, int afterNode)
{
    return (quint64(uint(beforeNode)) << nodeBits) | uint(afterNode);
}

// An index is written in ASCII digits; the digits of other scripts are text.
bool isIndexDigit(QChar character)
{
    return character >= QLatin1Char('0') && character <= QLatin1Char('9');
}

} // namespace

bool IndexedParameterNames::add(const QString& before, const QString& after)
{
    if (!QStringView(before).isValidUtf16() || !QStringView(after).isValidUtf16()) {
        return false;
    }
    const int beforeNode = _insert(_before, before);
    const int afterNode = _insert(_after, after);
    // A pair added again overwrites the older number, which is how the last one wins; the count
    // still goes up, so numbers stay in step with the successful calls.
    _entries.insert(pairKey(beforeNode, afterNode), _entryCount++);
    return true;
}

IndexedParameterNames::Match IndexedParameterNames::match(const QString& name)
{
    Match result;
    if (_entries.isEmpty()) {
        return result;
    }
    const int length = name.size();
    // Where the run of digits starting at each position ends: the position
    // itself when no digit stands there.
    QVector<int> digitsEnd(length + 1, length);
    // Filled from the back, so each digit takes over the end found for its right neighbour: "M12_"
    // gives 0, 3, 3, 3, 4.
    for (int position = length - 1; position >= 0; --position) {
        ++_steps;
        digitsEnd[position] = isIndexDigit(name.at(position)) ? digitsEnd[position + 1] : position;
    }
    const QVector<TextEnd> befores = _textEnds(_before, name);
    QVector<TextEnd> afters = _textEnds(_after, name);
    // Read from the back, the after texts come with falling positions; reversed, they rise like
    // the before texts.
    std::reverse(afters.begin(), afters.end());

    // Both lists run by position, so the afters that start past a before
    // are found by a pointer that only moves on.
    int firstAfter = 0;
    int indexStart = 0;
    int indexEnd = 0;
    for (const TextEnd& before : befores) {
        // An after text that starts right where the before text ends would leave no digit for the
        // index, so equal positions are skipped too.
        while (firstAfter < afters.size() && afters.at(firstAfter).position <= before.position) {
            ++_steps;
            ++firstAfter;
        }
        for (int after = firstAfter; after < afters.size() && afters.at(after).position <= digitsEnd[before.position];
             ++after) {
            ++_steps;
            const int entry = _entries.value(pairKey(before.node, afters.at(after).node), -1);
            // The number also decides between different splits of one name: M12_DIR fits M{n}_DIR
            // with index 12 and M1{n}_DIR with index 2, and the later entry gives the index.
            if (entry > result.entry) {
                result.entry = entry;
                indexStart = before.position;
                indexEnd = afters.at(after).position;
            }
        }
    }
    if (result.entry >= 0) {
        result.index = name.mid(indexStart, indexEnd - indexStart);
    }
    return result;
}

// The node where text ends, splitting a label where text leaves it.
int IndexedParameterNames::_insert(Trie& trie, const QString& text)
{
    const int length = text.size();
    int node = 0;
    int read = 0;
    while (read < length) {
        const quint64 key = childKey(node, readAt(text, read, trie.fromBack));
        const int child = trie.children.value(key, -1);
        if (child < 0) {
            trie.texts.append(text);
            trie.nodes.append({trie.texts.size() - 1, read, length - read, false});
            trie.children.insert(key, trie.nodes.size() - 1);
            node = trie.nodes.size() - 1;
            break;
        }
        // A copy, because appending to the nodes below may move them in memory.
        const Node label = trie.nodes.at(child);
        const QString& labelText = trie.texts.at(label.text);
        // The key lookup has already matched the first character of the label.
        int common = 1;
        while (common < label.labelLength && read + common < length &&
               readAt(labelText, label.labelStart + common, trie.fromBack) ==
                   readAt(text, read + common, trie.fromBack)) {
            ++common;
        }
        node = child;
        if (common < label.labelLength) {
            // The new node takes the shared start and the old child keeps its number with the
            // rest. Adding MOX after MOT puts MO on a new node, leaves T on the old one, and the
            // next round adds X.
            trie.nodes.append({label.text, label.labelStart, common, false});
            node = trie.nodes.size() - 1;
            trie.children.insert(key, node);
            trie.nodes[child].labelStart += common;
            trie.nodes[child].labelLength -= common;
            trie.children.insert(childKey(node, readAt(labelText, label.labelStart + common, trie.fromBack)), child);
        }
        read += common;
    }
    // An empty text never enters the loop and marks the root, so it is found in every name.
    trie.nodes[node].ends = true;
    return node;
}

// The texts of the trie that the name starts with (or ends with, read from
// the back), by position in the name, in reading order.
QVector<IndexedParameterNames::TextEnd> IndexedParameterNames::_textEnds(const Trie& trie, const QString& name)
{
    QVector<TextEnd> ends;
    const int length = name.size();
    int node = 0;
    int read = 0;
    while (true) {
        if (trie.nodes.at(node).ends) {
            ends.append({trie.fromBack ? length - read : read, node});
        }
        if (read == length) {
            return ends;
        }
        ++_steps;
        const int child = trie.children.value(childKey(node, readAt(name, read, trie.fromBack)), -1);
        if (child < 0) {
            return ends;
        }
        const Node& label = trie.nodes.at(child);
        // This also keeps the comparison below from reading past the end of the name.
        if (label.labelLength > length - read) {
            return ends;
        }
        const QString& labelText = trie.texts.at(label.text);
        for (int i = 1; i < label.labelLength; ++i) {
            ++_steps;
            if (readAt(labelText, label.labelStart + i, trie.fromBack) != readAt(name, read + i, trie.fromBack)) {
                return ends;
            }
        }
        node = child;
        read += label.labelLength;
    }
}
