/*
 * Runs the program as a child process in a temporary home folder and lets a test watch and steer
 * it. start() writes the settings, sets the environment and launches; from then on the output
 * gathers in _output, while the window title, read through xdotool, tells the program's state.
 * _finish() ends the process and clears what belonged to the run, and cleanup(), cleanupTestCase()
 * and the destructor all go through it.
 */
#include "VelkaProgramRun.h"

#include <QDebug>
#include <QJsonDocument>
#include <QProcessEnvironment>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

namespace {

// Upper limit for the program to start and for each single xdotool call.
constexpr int toolWaitMs = 60000;
constexpr int logTailLines = 40;

const QString failMarker = QStringLiteral("VELKA_NATIVE_TEST_FAIL");
// A title that starts with this carries the JSON for report() right behind it.
const QString inputTitlePrefix = QStringLiteral("Orvane INPUT ");

} // namespace

const QString VelkaProgramRun::passTitle = QStringLiteral("Orvane TEST PASS · 维卡地面站");
const QString VelkaProgramRun::passMarker = QStringLiteral("VELKA_NATIVE_TEST_PASS");
const QString VelkaProgramRun::layoutFailMarker = QStringLiteral("VELKA_LAYOUT_TEST_FAIL");

VelkaProgramRun::VelkaProgramRun(QObject* parent)
    : QObject(parent)
{
    _program.setProcessChannelMode(QProcess::MergedChannels);
    // Runs from the event loop, so a test has to wait with QTRY macros or qWaitFor() for the log
    // to grow.
    connect(&_program, &QProcess::readyRead, this, [this] { _output += QString::fromUtf8(_program.readAll()); });
}

VelkaProgramRun::~VelkaProgramRun()
{
    _finish();
}

void VelkaProgramRun::checkTools() const
{
    QVERIFY2(!QStandardPaths::findExecutable(QStringLiteral("xdotool")).isEmpty(), "xdotool is not installed");
    QVERIFY2(!qEnvironmentVariableIsEmpty("DISPLAY"), "no X server: DISPLAY is empty");
}

void VelkaProgramRun::initTestCase()
{
    checkTools();
}

void VelkaProgramRun::cleanup()
{
    // Has to come before _finish(), which clears the log and the window that the diagnosis shows.
    if (QTest::currentTestFailed()) {
        qWarning().noquote() << diagnosis();
    }
    // With any other lifetime the program runs on into the next test function, until
    // cleanupTestCase() ends it.
    if (_lifetime == Lifetime::Case) {
        _finish();
    }
}

void VelkaProgramRun::cleanupTestCase()
{
    _finish();
}

void VelkaProgramRun::_finish()
{
    // A sanitizer build checks its memory as it ends, for many seconds on a
    // loaded machine.
    if (!ended()) {
        _program.terminate();
        if (!_program.waitForFinished(passWaitMs)) {
            _program.kill();
            // No time limit: the process has to be gone before its home folder is removed below.
            _program.waitForFinished(-1);
        }
    }
    _output.clear();
    _home.reset();
    // The window id belongs to the process that has ended; a later start() has to search for its
    // own.
    _window.clear();
    _lifetime = Lifetime::Case;
}

QString VelkaProgramRun::homePath(const QString& relative) const
{
    // Empty before start() and after _finish(), when there is no home folder.
    return _home ? _home->filePath(relative) : QString();
}

bool VelkaProgramRun::start(const QStringList& arguments, Lifetime lifetime)
{
    _lifetime = lifetime;
    _home = std::make_unique<QTemporaryDir>();
    if (!_home->isValid()) {
        qWarning() << "No temporary HOME:" << _home->errorString();
        return false;
    }
    const QString home = _home->path();

    // Where the program keeps its settings below the documents folder.
    QSettings settings(home + QStringLiteral("/Documents/Orvane/Settings/维卡智能科技有限公司/Orvane.ini"),
                       QSettings::IniFormat);
    settings.beginGroup(QStringLiteral("LinkManager"));
    // With these off, the program makes no link by itself to devices or traffic that happen to be
    // around the test machine.
    for (const char* key : {"autoConnectUDP", "autoConnectPixhawk", "autoConnectSiKRadio", "autoConnectPX4Flow",
                            "autoConnectRTKGPS", "autoConnectLibrePilot", "autoConnectZeroConf"}) {
        settings.setValue(QLatin1String(key), false);
    }
    settings.endGroup();
    // Nothing listens on port 1: the map believes itself offline and asks
    // no elevation of the internet.
    settings.beginGroup(QStringLiteral("MapProviderHosts"));
    settings.setValue(QStringLiteral("InternetCheck"), QStringLiteral("127.0.0.1:1"));
    settings.setValue(QStringLiteral("Elevation"), QStringLiteral("http://127.0.0.1:1"));
    settings.endGroup();
    // Writes the file now, since another process is about to read it. Only after this does
    // status() tell whether the write worked.
    settings.sync();
    if (settings.status() != QSettings::NoError) {
        qWarning() << "Could not write the settings" << settings.fileName();
        return false;
    }

    // Begins with the caller's environment, so that DISPLAY and the like are kept, then points the
    // home and XDG folders into the temporary one.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("HOME"), home);
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), home + QStringLiteral("/.config"));
    environment.insert(QStringLiteral("XDG_DATA_HOME"), home + QStringLiteral("/.local/share"));
    environment.insert(QStringLiteral("XDG_CACHE_HOME"), home + QStringLiteral("/.cache"));
    // xdotool works through X11, so the program has to use the xcb platform even in a Wayland
    // session.
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    environment.insert(QStringLiteral("LIBGL_ALWAYS_SOFTWARE"), QStringLiteral("1"));
    environment.insert(QStringLiteral("QT_LOGGING_TO_CONSOLE"), QStringLiteral("1"));
    _program.setProcessEnvironment(environment);
    _program.start(QStringLiteral(ORVANE_PROGRAM), arguments);
    if (!_program.waitForStarted(toolWaitMs)) {
        qWarning() << "Could not start the program:" << _program.errorString();
        return false;
    }
    return true;
}

QString VelkaProgramRun::window() const
{
    if (!_window.isEmpty()) {
        return _window;
    }
    QProcess search;
    search.start(QStringLiteral("xdotool"), {QStringLiteral("search"), QStringLiteral("--pid"),
                                             QString::number(_program.processId()), QStringLiteral("--name"),
                                             QStringLiteral("^Orvane")});
    if (!search.waitForFinished(toolWaitMs)) {
        return QString();
    }
    // One process can own several matching windows, and the first line wins: "123\n456\n" gives
    // "123". With no match the cache stays empty and the next call searches again.
    _window = QString::fromUtf8(search.readAllStandardOutput()).section(QLatin1Char('\n'), 0, 0).trimmed();
    return _window;
}

QString VelkaProgramRun::title() const
{
    const QString id = window();
    if (id.isEmpty()) {
        return QString();
    }
    QProcess name;
    name.start(QStringLiteral("xdotool"), {QStringLiteral("getwindowname"), id});
    if (!name.waitForFinished(toolWaitMs) || name.exitStatus() != QProcess::NormalExit || name.exitCode() != 0) {
        // A window of the starting program that has gone since: search again.
        _window.clear();
        return QString();
    }
    QString text = QString::fromUtf8(name.readAllStandardOutput());
    // Takes off just the line end that xdotool adds, so other white space in the title stays.
    text.chop(text.endsWith(QLatin1Char('\n')) ? 1 : 0);
    return text;
}

// Gives an empty object while the title has another form or its JSON cannot be read, so callers
// can simply poll. The title 'Orvane INPUT {"count":1}' gives an object whose count is 1.
QJsonObject VelkaProgramRun::report() const
{
    const QString text = title();
    if (!text.startsWith(inputTitlePrefix)) {
        return {};
    }
    return QJsonDocument::fromJson(text.mid(inputTitlePrefix.size()).toUtf8()).object();
}

QString VelkaProgramRun::diagnosis() const
{
    const QStringList lines = _output.split(QLatin1Char('\n'));
    const QString state =
        ended() ? QStringLiteral("ended with code %1").arg(_program.exitCode()) : QStringLiteral("running");
    // Of 100 log lines, those from index 60 on are kept; with fewer than 40, qMax() gives 0 and
    // all are shown. One arg() call fills the three places at once, so a percent sign in the title
    // is not taken for a place to fill.
    return QStringLiteral("window title: \"%1\"\nprogram %2\nlast lines of its log:\n%3")
        .arg(title(), state, lines.mid(qMax(0, lines.size() - logTailLines)).join(QLatin1Char('\n')));
}

bool VelkaProgramRun::xdotool(const QStringList& arguments) const
{
    QProcess tool;
    tool.start(QStringLiteral("xdotool"), arguments);
    return tool.waitForFinished(toolWaitMs) && tool.exitStatus() == QProcess::NormalExit && tool.exitCode() == 0;
}

bool VelkaProgramRun::passed()
{
    // The failure marker and the end of the program also stop this wait; the marker is then tested
    // again, as only a logged pass counts. The title may change a little later and gets its own,
    // separate wait.
    const bool checked =
        QTest::qWaitFor([this] { return logged(passMarker) || logged(failMarker) || ended(); }, passWaitMs);
    return checked && logged(passMarker) && QTest::qWaitFor([this] { return title() == passTitle; }, actionWaitMs);
}

bool VelkaProgramRun::click(const QPoint& point, const QString& button, int repeat) const
{
    // Moving and clicking in one call keeps them together. The point is relative to the window,
    // and a repeat of 2 with 80 ms between the clicks makes a double click.
    return xdotool({QStringLiteral("mousemove"), QStringLiteral("--window"), window(), QString::number(point.x()),
                    QString::number(point.y()), QStringLiteral("click"), QStringLiteral("--repeat"),
                    QString::number(repeat), QStringLiteral("--delay"), QStringLiteral("80"), button});
}
