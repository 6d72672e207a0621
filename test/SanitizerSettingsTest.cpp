#include "TavTestRegistry.h"

#include <QFileInfo>
#include <QTest>

#include <algorithm>

// A test run straight from ctest in the build folder, without the wrapper
// script, must stop on the same faults and hide the same library leaks.
class SanitizerSettingsTest : public QObject
{
    Q_OBJECT

private slots:
    void optionsAreSet_data();
    void optionsAreSet();
};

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
    // GCC names an address-sanitized build by a macro, Clang by a feature.
#if defined(__has_feature)
#if !__has_feature(address_sanitizer)
    QSKIP("built without sanitizers");
#endif
#elif !defined(__SANITIZE_ADDRESS__)
    QSKIP("built without sanitizers");
#endif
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

TAV_REGISTER_TEST(SanitizerSettingsTest)
#include "SanitizerSettingsTest.moc"
