#pragma once

#include <QHash>
#include <QList>
#include <QPointer>

class Fact;

// The facts a model subscribed to, each once. Metadata can bring tens of
// thousands of them (one derived fact per bitset channel), so adding one
// takes constant time. A fact deleted meanwhile no longer counts, also
// when a new fact takes its address.
class WatchedFacts
{
public:
    // True when fact is not null and not yet watched; it is watched from now.
    bool add(Fact* fact);
    // The watched facts that still exist.
    QList<Fact*> facts() const;
    void clear() { _facts.clear(); }

private:
    QHash<const Fact*, QPointer<Fact>> _facts;
};
