/*
 * Rewrites a QtTest command line for classes whose test functions build on each other. If such a
 * class is asked for single functions, the functions declared before the last of them are added,
 * so that it finds the state they leave behind. The arguments are first split into options and
 * function names, then the names are put in declaration order behind the options. Other classes,
 * whole runs and unknown names get their arguments back unchanged.
 */
#include "TavTestStory.h"

#include <QMetaMethod>
#include <QMetaObject>

namespace {

constexpr char storyClassInfo[] = "testStory";

// QtTest's options that take the next argument as their value; any other
// argument not starting with '-' names a function, "function:tag" a row.
const QStringList optionsWithValue{QStringLiteral("-o"),           QStringLiteral("-eventdelay"),
                                   QStringLiteral("-keydelay"),    QStringLiteral("-mousedelay"),
                                   QStringLiteral("-maxwarnings"), QStringLiteral("-perfcounter"),
                                   QStringLiteral("-minimumvalue"), QStringLiteral("-minimumtotal"),
                                   QStringLiteral("-iterations"),  QStringLiteral("-median")};

bool isStory(const QMetaObject* metaObject)
{
    // Only the presence of the class info counts, not its value, and one inherited from a base
    // class counts too.
    return metaObject->indexOfClassInfo(storyClassInfo) >= 0;
}

QString functionOf(const QString& asked)
{
    // Cuts off the data row: "saves:empty" gives "saves".
    return asked.section(QLatin1Char(':'), 0, 0);
}

} // namespace

namespace TavTestStory {

QList<QByteArray> testFunctions(const QMetaObject* metaObject)
{
    const QList<QByteArray> fixtureSlots{"initTestCase", "cleanupTestCase", "init", "cleanup"};
    QList<QByteArray> functions;
    for (int i = 0; i < metaObject->methodCount(); ++i) {
        const QMetaMethod method = metaObject->method(i);
        const QByteArray name = method.name();
        // The same choice QtTest makes: private slots without parameters, leaving out fixture and
        // data functions. The meta object lists them in declaration order, on which the story's
        // order rests.
        if (method.methodType() != QMetaMethod::Slot || method.access() != QMetaMethod::Private
            || method.parameterCount() != 0 || fixtureSlots.contains(name) || name.endsWith("_data")) {
            continue;
        }
        functions.append(name);
    }
    return functions;
}

QStringList argumentsWithEarlierFunctions(const QMetaObject* metaObject, const QStringList& arguments)
{
    // Listings run nothing, so they need nothing before them.
    if (!isStory(metaObject) || arguments.contains(QStringLiteral("-datatags"))) {
        return arguments;
    }
    // The first argument is the program's name, which must stay in front.
    QStringList options = arguments.mid(0, 1);
    QStringList asked;
    for (int i = 1; i < arguments.size(); ++i) {
        const QString& argument = arguments.at(i);
        if (!argument.startsWith(QLatin1Char('-'))) {
            asked.append(argument);
            continue;
        }
        options.append(argument);
        // The value is taken along with its option; otherwise the file name after "-o" would pass
        // for a function.
        if (optionsWithValue.contains(argument) && i + 1 < arguments.size()) {
            options.append(arguments.at(++i));
        }
    }
    // Run whole, the class runs as written.
    if (asked.isEmpty()) {
        return arguments;
    }
    const QList<QByteArray> functions = testFunctions(metaObject);
    int last = -1;
    for (const QString& function : asked) {
        const int index = functions.indexOf(functionOf(function).toLatin1());
        // QtTest itself names what it does not know.
        if (index < 0) {
            return arguments;
        }
        // The furthest function asked for decides how far the story runs, whatever order the names
        // came in.
        last = qMax(last, index);
    }
    QStringList run = options;
    for (int i = 0; i <= last; ++i) {
        const QString name = QString::fromLatin1(functions.at(i));
        QStringList rows;
        for (const QString& function : asked) {
            if (functionOf(function) == name) {
                rows.append(function);
            }
        }
        // With functions a, b and c, asking for "c:x a:y" runs a:y, b and c:x. A function asked
        // for by row runs only those rows, while one added here runs with all of its rows.
        run.append(rows.isEmpty() ? QStringList{name} : rows);
    }
    return run;
}

} // namespace TavTestStory
