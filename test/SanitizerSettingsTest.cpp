#include "TavTestRegistry.h"

#include <QFileInfo>
#include <QProcess>
#include <QTest>

#include <algorithm>

namespace {

// GCC names an address-sanitized build by a macro, Clang by a feature.
#if defined(__has_feature)
constexpr bool addressSanitized = __has_feature(address_sanitizer);
#elif defined(__SANITIZE_ADDRESS__)
constexpr bool addressSanitized = true;
#else
constexpr bool addressSanitized = false;
#endif

// Only a hung probe meets it: a busy machine can take minutes to start a
// process built with the sanitizers.
constexpr int sanitizerProbeWaitMs = 300000;

} // namespace

// A test run straight from ctest in the build folder, without the wrapper
// script, must stop on the same faults and hide the same library leaks.
class SanitizerSettingsTest : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void optionsAreSet_data();
    void optionsAreSet();
    void leakCheckAtExit_data();
    void leakCheckAtExit();
};

void SanitizerSettingsTest::init()
{
    if (!addressSanitized) {
        QSKIP("built without sanitizers");
    }
}

void SanitizerSettingsTest::optionsAreSet_data()
{
    QTest::addColumn<QByteArray>("variable");
    QTest::addColumn<QString>("option");
    QTest::addColumn<bool>("namesSuppressions");

    QTest::newRow("address: leaks") << QByteArray("ASAN_OPTIONS") << "detect_leaks=1" << false;
    QTest::newRow("address: abort") << QByteArray("ASAN_OPTIONS") << "abort_on_error=1" << false;
    // The leak check at exit crashed now and then on the record it keeps of
    // dynamic thread-local blocks.
    QTest::newRow("address: no thread-local record") << QByteArray("ASAN_OPTIONS") << "intercept_tls_get_addr=0"
                                                    << false;
    QTest::newRow("leak suppressions") << QByteArray("LSAN_OPTIONS") << "suppressions=" << true;
    QTest::newRow("undefined: halt") << QByteArray("UBSAN_OPTIONS") << "halt_on_error=1" << false;
    QTest::newRow("undefined: stack") << QByteArray("UBSAN_OPTIONS") << "print_stacktrace=1" << false;
    QTest::newRow("undefined suppressions") << QByteArray("UBSAN_OPTIONS") << "suppressions=" << true;
}

void SanitizerSettingsTest::optionsAreSet()
{
    QFETCH(QByteArray, variable);
    QFETCH(QString, option);
    QFETCH(bool, namesSuppressions);

    const QStringList options = QString::fromLocal8Bit(qgetenv(variable.constData())).split(QLatin1Char(':'));
    const auto it = std::find_if(options.cbegin(), options.cend(),
                                 [&option](const QString& candidate) { return candidate.startsWith(option); });
    QVERIFY2(it != options.cend(), qPrintable(QStringLiteral("%1 lacks %2").arg(QString::fromLatin1(variable), option)));
    if (namesSuppressions) {
        const QString file = it->mid(option.size());
        QVERIFY2(QFileInfo(file).isFile(), qPrintable(file));
    }
}

void SanitizerSettingsTest::leakCheckAtExit_data()
{
    QTest::addColumn<QString>("mode");
    QTest::addColumn<bool>("reported");

    // Qt 5.15 loses a reference to the connection's functor in this race; a
    // worker thread's signals reaching a page that closes meet it.
    QTest::newRow("receiver destroyed while another thread queues to it") << "receiver-race" << false;
    QTest::newRow("object never freed") << "leak" << true;
}

void SanitizerSettingsTest::leakCheckAtExit()
{
    QFETCH(QString, mode);
    QFETCH(bool, reported);

    // Run under this test's own settings, which it passes on.
    QProcess probe;
    probe.start(QStringLiteral(TAV_SANITIZER_PROBE), {mode});
    QVERIFY2(probe.waitForFinished(sanitizerProbeWaitMs), qPrintable(probe.errorString()));
    const QByteArray errors = probe.readAllStandardError();
    QVERIFY2(errors.contains("LeakSanitizer") == reported, errors.constData());
    QCOMPARE(probe.exitStatus() == QProcess::NormalExit && probe.exitCode() == 0, !reported);
}

TAV_REGISTER_TEST(SanitizerSettingsTest)
#include "SanitizerSettingsTest.moc"
