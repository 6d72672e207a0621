/*
 * Checks that the toolbox's image provider answers with the same placeholder picture for the ids
 * and sizes tried here. _verifyPlaceholder() describes that picture for the tests that call the
 * provider directly, on the test's thread or on another. The last test goes through the
 * application's QML engine instead and looks at the status and size of the loaded Image.
 */
#include "TavApplication.h"
#include "TavImageProvider.h"
#include "TavTestApplication.h"
#include "TavTestWaits.h"
#include "TavToolbox.h"

#include <QColor>
#include <QImage>
#include <QQmlApplicationEngine>
#include <QQmlComponent>
#include <QScopedPointer>
#include <QTest>

#include <thread>

// The toolbox's provider, set up as at start-up.
class TavImageProviderTest : public QObject
{
    Q_OBJECT

private slots:
    void everyRequestGetsThePlaceholder_data();
    void everyRequestGetsThePlaceholder();
    void answersFromAnotherThread();
    void engineLoadsThroughTheProvider();

private:
    static void _verifyPlaceholder(const QImage& image);
};

// A failed check returns only from this helper. Qt Test still marks the calling test as failed,
// but the caller runs on.
void TavImageProviderTest::_verifyPlaceholder(const QImage& image)
{
    QCOMPARE(image.size(), QSize(320, 240));
    QCOMPARE(image.format(), QImage::Format_RGBA8888);
    QCOMPARE(image.pixelColor(0, 0), QColor(Qt::black));
    QCOMPARE(image.pixelColor(319, 239), QColor(Qt::black));
    // The white text sits in the middle band and nowhere near the edges.
    int whitish = 0;
    // A block of 120 by 40 pixels around the centre. Bright pixels are counted instead of compared
    // one by one, because the shape of the letters depends on the font.
    for (int y = 100; y < 140; ++y) {
        for (int x = 100; x < 220; ++x) {
            whitish += image.pixelColor(x, y).lightness() > 200 ? 1 : 0;
        }
    }
    QVERIFY(whitish > 50);
    for (int x = 0; x < 320; ++x) {
        QCOMPARE(image.pixelColor(x, 20), QColor(Qt::black));
    }
}

void TavImageProviderTest::everyRequestGetsThePlaceholder_data()
{
    QTest::addColumn<QString>("id");
    QTest::addColumn<QSize>("requestedSize");
    QTest::newRow("empty id") << QString() << QSize();
    QTest::newRow("vehicle image") << QStringLiteral("1/0") << QSize();
    // The requested size is ignored: asking for 64 by 48 still gives 320 by 240.
    QTest::newRow("smaller size asked") << QStringLiteral("1/7") << QSize(64, 48);
}

void TavImageProviderTest::everyRequestGetsThePlaceholder()
{
    QFETCH(QString, id);
    QFETCH(QSize, requestedSize);
    TavImageProvider* provider = tavApp()->toolbox()->imageProvider();
    // A size no image can have, so that any write to it by the provider would show in the
    // comparison below.
    QSize size(-7, -7);
    const QImage image = provider->requestImage(id, &size, requestedSize);
    _verifyPlaceholder(image);
    QCOMPARE(size, QSize(-7, -7));

    // Each answer is a copy: changing it leaves the next answer alone.
    QImage changed = image;
    changed.fill(Qt::red);
    _verifyPlaceholder(provider->requestImage(id, &size, requestedSize));
}

void TavImageProviderTest::answersFromAnotherThread()
{
    TavImageProvider* provider = tavApp()->toolbox()->imageProvider();
    QImage answer;
    std::thread imageThread([provider, &answer] {
        QSize size;
        answer = provider->requestImage(QStringLiteral("2/1"), &size, QSize());
    });
    // The thread writes to answer by reference, so it has to be joined before the picture is read.
    imageThread.join();
    _verifyPlaceholder(answer);
}

void TavImageProviderTest::engineLoadsThroughTheProvider()
{
    // Normal boot adds the provider to the application's engine.
    QVERIFY(tavApp()->_initNormalBoot());
    QQmlComponent component(tavApp()->qmlAppEngine());
    component.setData("import QtQuick 2.15\n"
                      "Image { asynchronous: true; source: \"image://TavImages/1/0\" }",
                      QUrl());
    QScopedPointer<QObject> image(component.create());
    // create() returns null when the QML has errors, and the component's own text then says why.
    QVERIFY2(image, qPrintable(component.errorString()));
    // An asynchronous Image loads off the main thread, so the status has to be polled while events
    // are processed.
    QTRY_COMPARE_WITH_TIMEOUT(image->property("status").toInt(), 1 /* Image.Ready */, TavTestWaits::arrivalMs);
    // The QML sets no sourceSize, so this is the size of the picture as delivered.
    QCOMPARE(image->property("sourceSize").toSize(), QSize(320, 240));
}

TAV_REGISTER_APP_TEST(TavImageProviderTest)
#include "TavImageProviderTest.moc"
