/*
 * Keys each fact by its address and holds it in a QPointer, which turns null when the fact is
 * deleted.
 */
#include "WatchedFacts.h"

#include "Fact.h"

bool WatchedFacts::add(Fact* fact)
{
    if (!fact) {
        return false;
    }
    // A new key yields a null pointer, as a deleted fact's entry does, so both are filled below.
    QPointer<Fact>& watched = _facts[fact];
    if (watched) {
        return false;
    }
    watched = fact;
    return true;
}

QList<Fact*> WatchedFacts::facts() const
{
    QList<Fact*> facts;
    for (const QPointer<Fact>& fact : _facts) {
        if (fact) {
            facts.append(fact);
        }
    }
    return facts;
}
