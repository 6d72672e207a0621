#pragma once

#include <QByteArray>
#include <QList>
#include <QStringList>

struct QMetaObject;

// A test class written as a story, each function starting where the one
// before it ended (one booted application, one window, one vehicle), says
// so with
//     Q_CLASSINFO("testStory", "each function starts where the one before ended")
// Asked for one of its functions alone, QtTest would start that function
// from a state nothing brought up; so the functions before it run first, in
// the class's order, each with its own init, cleanup and data rows, and the
// window reaches the state the function starts from. Run whole, the class
// runs exactly as written.
namespace TavTestStory {

// The functions QtTest runs for a class, in the order it runs them.
QList<QByteArray> testFunctions(const QMetaObject* metaObject);

// QtTest's arguments (the program's name first) for a run of the class: for
// a story class asked for some of its functions, the same options and every
// function up to the last one asked for, in the class's order, those asked
// for as asked (with their data tags); otherwise the arguments unchanged.
QStringList argumentsWithEarlierFunctions(const QMetaObject* metaObject, const QStringList& arguments);

} // namespace TavTestStory
