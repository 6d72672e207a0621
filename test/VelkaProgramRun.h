#pragma once

#include "TavTestWaits.h"

#include <QJsonObject>
#include <QObject>
#include <QPoint>
#include <QProcess>
#include <QString>
#include <QStringList>

#include <memory>

class QTemporaryDir;

// The base of the test classes that run the program itself, started the
// way a checking script starts it: in a fresh HOME whose settings keep
// automatic links off and the map offline, watched through its log and its
// window title, and driven with xdotool in its map-input mode. Every wait is
// bounded and ends on a log line or a title; a failed case shows the title
// and the log's end. One program runs at a time: a case's own, or one the
// class starts in its initTestCase for all its cases.
class VelkaProgramRun : public QObject
{
    Q_OBJECT

public:
    // A sanitizer build starting on a loaded machine, then about 2 s of
    // layout check and the self-check; or ending, which checks its memory
    // first.
    static constexpr int passWaitMs = 240000;
    static constexpr int actionWaitMs = TavTestWaits::arrivalMs;

    static const QString passTitle;
    static const QString passMarker;
    static const QString layoutFailMarker;

    // A case's program ends after the case; the class's runs until its last
    // case has ended.
    enum class Lifetime { Case, Class };

    explicit VelkaProgramRun(QObject* parent = nullptr);
    ~VelkaProgramRun() override;

    bool start(const QStringList& arguments, Lifetime lifetime = Lifetime::Case);

    QProcess& program() { return _program; }
    const QString& output() const { return _output; }
    QString homePath(const QString& relative) const;
    bool logged(const QString& marker) const { return _output.contains(marker); }
    bool ended() const { return _program.state() == QProcess::NotRunning; }
    QString window() const;
    QString title() const;
    // The state the map-input mode writes into the window title.
    QJsonObject report() const;
    // The title and the log's end, for a failed case.
    QString diagnosis() const;
    bool xdotool(const QStringList& arguments) const;
    // The self-check's pass marker in the log, then its title.
    bool passed();
    // Window coordinates: xdotool moves relative to the window's own corner.
    bool click(const QPoint& point, const QString& button = QStringLiteral("1"), int repeat = 1) const;

protected:
    // What every class needs before its first program: xdotool and an X
    // server. A class with an initTestCase of its own calls it first.
    void checkTools() const;

private slots:
    void initTestCase();
    // Ends a case's program still running and forgets its HOME and log. The
    // next case's program must not start before: the program guards against
    // a second instance.
    void cleanup();
    void cleanupTestCase();

private:
    void _finish();

    std::unique_ptr<QTemporaryDir> _home;
    QProcess _program;
    QString _output;
    Lifetime _lifetime = Lifetime::Case;
    // The program's window, found once: each xdotool search walks every
    // window of the X server, and a wait asks for the title every few
    // milliseconds.
    mutable QString _window;
};
