#pragma once

#include <QHash>
#include <QString>
#include <QVector>

// The indexed names of a component's parameter metadata, such as MOT{n}_DIR:
// each stands for the names that hold a number of ASCII digits in place of
// its one tag, and the whole name must match. A vehicle may send tens of
// thousands of them, so a name is never compared with each: the texts before
// the tags sit in a trie read from the front of a name, the texts after them
// in one read from its back, and only the pairs of texts that both tries
// find around a run of digits of the name are looked up. A name costs about
// its own length, whatever the metadata holds.
class IndexedParameterNames
{
public:
    struct Match {
        // The number of the winning entry, -1 when none matches.
        int entry = -1;
        QString index;
    };

    // Entries are numbered from 0 in the order they are added; before and
    // after are the texts around the name's tag. False, and nothing added,
    // for a text that is not valid UTF-16, which no parameter name holds.
    bool add(const QString& before, const QString& after);
    // Of several matching entries the one added last wins.
    Match match(const QString& name);

    // Characters and pairs of texts looked at by match so far, so that a
    // test can show the work per name does not grow with the entries.
    quint64 steps() const { return _steps; }

private:
    // A node of a trie is reached over a label, a piece of one text that was
    // added; a node where an added text ends has ends set.
    struct Node {
        int text = 0;
        int labelStart = 0;
        int labelLength = 0;
        bool ends = false;
    };

    // The texts of one side of the tags, the labels in reading order.
    struct Trie {
        explicit Trie(bool readFromBack)
            : fromBack(readFromBack)
        {
        }

        bool fromBack;
        QVector<QString> texts;
        QVector<Node> nodes{Node()};
        // (node, first character of a label) to the node the label leads to.
        QHash<quint64, int> children;
    };

    // Where a text of a trie ends inside a name: the position in the name
    // that is the text's end (before texts) or start (after texts).
    struct TextEnd {
        int position;
        int node;
    };

    static int _insert(Trie& trie, const QString& text);
    QVector<TextEnd> _textEnds(const Trie& trie, const QString& name);

    Trie _before{false};
    Trie _after{true};
    // (before node, after node) to the last entry with those texts.
    QHash<quint64, int> _entries;
    int _entryCount = 0;
    quint64 _steps = 0;
};
