/*
 * Puts TavStreamedFile::copy through a plain copy, a disk that fills, a taken target name, a file
 * system without links and a link in its way. Each test writes a source log into the folder init()
 * made, runs the copy, then checks the outcome, the file contents and the full list of names, so a
 * leftover file fails it too. The size limit lasts only as long as the copy it surrounds, while
 * the refusal of links needs a process of its own, the copy probe.
 */
#include "TavStreamedFile.h"

#include "FileContents.h"
#include "FileSizeLimit.h"
#include "TavTestRegistry.h"
#include "TavTestWaits.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <limits>
#include <memory>

namespace {

// Set against the file after a copy, so a target or linked file that was cut or overwritten shows
// up.
const QByteArray othersFile("a file of someone else's, which must survive");

// Bytes that differ along the file, so a piece out of place shows.
QByteArray logBytes(int size)
{
    // i * 7 alone repeats every 256 bytes; i / 251 shifts the pattern as the file goes on. Byte 0
    // is 0, while byte 256 is (1792 + 1) & 0xff = 1, so swapped blocks do not look alike.
    QByteArray bytes(size, '\0');
    for (int i = 0; i < size; ++i) bytes[i] = char((i * 7 + i / 251) & 0xff);
    return bytes;
}

} // namespace

class TavStreamedFileTest : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void copy_data();
    void copy();
    void copyWithoutLinks_data();
    void copyWithoutLinks();
    void copyNeverFollowsALinkAtItsHiddenName_data();
    void copyNeverFollowsALinkAtItsHiddenName();

private:
    QString _path(const QString& name) const { return QDir(_dir->path()).filePath(name); }

    std::unique_ptr<QTemporaryDir> _dir;
};

// Each data row gets an empty folder, which the checks of the whole folder listing depend on.
void TavStreamedFileTest::init()
{
    _dir = std::make_unique<QTemporaryDir>();
    QVERIFY(_dir->isValid());
}

void TavStreamedFileTest::copy_data()
{
    constexpr int size = 200 * 1024;
    QTest::addColumn<int>("size");
    // The size no file may grow past while copying.
    QTest::addColumn<qint64>("room");
    QTest::addColumn<bool>("targetExists");
    // An empty text means that the copy must succeed; otherwise the copy's error must contain it.
    QTest::addColumn<QString>("error");

    const qint64 unlimited = std::numeric_limits<qint64>::max();
    QTest::newRow("whole log") << size << unlimited << false << QString();
    QTest::newRow("empty log") << 0 << unlimited << false << QString();
    // Room for 68266 of 204800 bytes, so the write fails in the middle; the next row stops 10
    // bytes short of the end.
    QTest::newRow("disk full part way") << size << qint64(size / 3) << false << QStringLiteral("File too large");
    QTest::newRow("disk full in the last bytes") << size << qint64(size - 10) << false
                                                 << QStringLiteral("File too large");
    QTest::newRow("a file already at the target") << size << unlimited << true << QStringLiteral("File exists");
}

void TavStreamedFileTest::copy()
{
    QFETCH(int, size);
    QFETCH(qint64, room);
    QFETCH(bool, targetExists);
    QFETCH(QString, error);

    const QByteArray log = logBytes(size);
    QFile source(_path(QStringLiteral("flight.mavlink")));
    QVERIFY(source.open(QIODevice::WriteOnly));
    QCOMPARE(source.write(log), qint64(size));
    source.close();
    // As private as the flight's temporary log.
    const QFile::Permissions privateFile = QFile::ReadOwner | QFile::WriteOwner | QFile::ReadUser | QFile::WriteUser;
    QVERIFY(source.setPermissions(privateFile));
    const QString target = _path(QStringLiteral("saved.tlog"));
    if (targetExists) {
        QFile other(target);
        QVERIFY(other.open(QIODevice::WriteOnly));
        QCOMPARE(other.write(othersFile), qint64(othersFile.size()));
    }

    QString errorString;
    bool copied = false;
    {
        // Set only after the source is written, since the source would not fit under the small
        // limits either, and lifted before the checks.
        const FileSizeLimit limit(room);
        copied = TavStreamedFile::copy(source.fileName(), target, errorString);
    }

    QCOMPARE(copied, error.isEmpty());
    // An empty text is contained in any string, so the rows that succeed pass here whatever
    // errorString holds.
    QVERIFY2(errorString.contains(error), qPrintable(errorString));
    QCOMPARE(fileContents(source.fileName()), log);
    if (targetExists) {
        QCOMPARE(fileContents(target), othersFile);
    } else if (copied) {
        QCOMPARE(fileContents(target), log);
        // QFile::permissions answers for the owner and for the current user apart, which is why
        // privateFile names both pairs of flags.
        QCOMPARE(QFile::permissions(target), privateFile);
    } else {
        // No cut copy is left to pass for the log.
        QVERIFY(!QFile::exists(target));
    }
    // Nor anything hidden beside it.
    QStringList expected{QStringLiteral("flight.mavlink")};
    if (copied || targetExists) expected.append(QStringLiteral("saved.tlog"));
    // The Hidden flag matters here: a partial copy under a name that begins with a dot would
    // otherwise go unseen.
    QCOMPARE(QDir(_dir->path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                                          QDir::Name),
             expected);
}

void TavStreamedFileTest::copyWithoutLinks_data()
{
    QTest::addColumn<bool>("targetExists");

    QTest::newRow("free name") << false;
    QTest::newRow("a file already at the target") << true;
}

// A save folder on a file system that neither renames without replacing nor
// gives a file a second name: the copy still takes a free name, and never
// one where a file stands.
void TavStreamedFileTest::copyWithoutLinks()
{
    QFETCH(bool, targetExists);

    const QByteArray log = logBytes(100 * 1024);
    QFile source(_path(QStringLiteral("flight.mavlink")));
    QVERIFY(source.open(QIODevice::WriteOnly));
    QCOMPARE(source.write(log), qint64(log.size()));
    source.close();
    const QString target = _path(QStringLiteral("saved.tlog"));
    if (targetExists) {
        QFile other(target);
        QVERIFY(other.open(QIODevice::WriteOnly));
        QCOMPARE(other.write(othersFile), qint64(othersFile.size()));
    }

    // The spy records the arguments of finished, and can store an ExitStatus only once the type is
    // registered.
    qRegisterMetaType<QProcess::ExitStatus>();
    // The copy runs in a separate process because a seccomp filter cannot be taken off again; set
    // here, it would refuse links to every later test.
    QProcess copy;
    copy.setProcessChannelMode(QProcess::ForwardedChannels);
    QSignalSpy finished(&copy, QOverload<int, QProcess::ExitStatus>::of(&QProcess::finished));
    copy.start(QStringLiteral(TAV_COPY_PROBE),
               {source.fileName(), target, QString::number(std::numeric_limits<qint64>::max()),
                QStringLiteral("no-links")});
    // A probe that cannot be started never emits finished, so that case ends here by timeout.
    QVERIFY(finished.wait(TavTestWaits::arrivalMs));
    QCOMPARE(copy.exitStatus(), QProcess::NormalExit);
    // The probe exits with 2 when its arguments are wrong or its filter cannot be set, so neither
    // row can pass on a run where links were still allowed.
    QCOMPARE(copy.exitCode(), targetExists ? 1 : 0);
    QCOMPARE(fileContents(target), targetExists ? othersFile : log);
    QCOMPARE(fileContents(source.fileName()), log);
    QCOMPARE(QDir(_dir->path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                                          QDir::Name),
             QStringList({QStringLiteral("flight.mavlink"), QStringLiteral("saved.tlog")}));
}

void TavStreamedFileTest::copyNeverFollowsALinkAtItsHiddenName_data()
{
    QTest::addColumn<bool>("linkedFileExists");

    QTest::newRow("link to someone else's file") << true;
    QTest::newRow("dangling link") << false;
}

// A link standing at the exact name the copy is made under, pointing
// elsewhere: the copy fails, and neither cuts nor makes the file it points to.
void TavStreamedFileTest::copyNeverFollowsALinkAtItsHiddenName()
{
    QFETCH(bool, linkedFileExists);

    const QByteArray log = logBytes(100 * 1024);
    QFile source(_path(QStringLiteral("flight.mavlink")));
    QVERIFY(source.open(QIODevice::WriteOnly));
    QCOMPARE(source.write(log), qint64(log.size()));
    source.close();
    // A folder apart from _dir, so the linked file stays out of the listing checked at the end.
    const QTemporaryDir elsewhere;
    QVERIFY(elsewhere.isValid());
    const QString linked = QDir(elsewhere.path()).filePath(QStringLiteral("others.file"));
    if (linkedFileExists) {
        QFile other(linked);
        QVERIFY(other.open(QIODevice::WriteOnly));
        QCOMPARE(other.write(othersFile), qint64(othersFile.size()));
    }
    // Must match the name the copy itself builds from "saved.tlog"; under any other name the link
    // would not be in its way and the test would miss its case.
    const QString hidden = _path(QStringLiteral(".saved.tlog.copying"));
    QVERIFY(QFile::link(linked, hidden));

    QString errorString;
    QVERIFY(!TavStreamedFile::copy(source.fileName(), _path(QStringLiteral("saved.tlog")), errorString));
    QVERIFY2(errorString.contains(QStringLiteral("File exists")), qPrintable(errorString));
    // In the dangling row the file must still not exist, for which fileContents gives "<missing>".
    QCOMPARE(fileContents(linked), linkedFileExists ? othersFile : QByteArray("<missing>"));
    // The link itself must also stay, still pointing to the same path, and not be removed or
    // replaced by the failed copy.
    QCOMPARE(QFileInfo(hidden).symLinkTarget(), linked);
    // QDir::System is needed for the dangling row, as Qt leaves broken links out of a listing
    // without it.
    QCOMPARE(QDir(_dir->path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                                          QDir::Name),
             QStringList({QStringLiteral(".saved.tlog.copying"), QStringLiteral("flight.mavlink")}));
}

TAV_REGISTER_TEST(TavStreamedFileTest)
#include "TavStreamedFileTest.moc"
