/*
 * Checks the built-in camera list that CameraMetaData::knownCameraList returns as a QVariantList
 * of CameraMetaData pointers. initTestCase fetches the list with the test object as owner, and the
 * other tests read it through _list, using cameras() to turn the entries into typed const
 * pointers. Positions are part of what is checked: data rows and index sets name cameras by index,
 * so inserting or reordering entries means updating those numbers as well as the count of 35.
 */
#include "CameraMetaData.h"
#include "TavTestRegistry.h"

#include <QSet>
#include <QTest>

namespace {

QList<const CameraMetaData*> cameras(const QVariantList& list)
{
    QList<const CameraMetaData*> result;
    for (const QVariant& entry : list) {
        // An entry of another type converts to a null pointer and is still appended, so the result
        // keeps the length and the indexes of the source list.
        result.append(entry.value<CameraMetaData*>());
    }
    return result;
}

} // namespace

class CameraMetaDataTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void listIsBuiltOnceForEveryOwner();
    void entries_data();
    void entries();
    void orientationFlags();
    void olderEntriesKeepTheirTranslatedName();
    void workswellEntriesShareTheirModel();

private:
    // Built in initTestCase with this test as the owner, as a plugin would.
    const QVariantList* _list = nullptr;
};

void CameraMetaDataTest::initTestCase()
{
    // Only the address is kept, so the list has to outlive this call. The parent check in
    // listIsBuiltOnceForEveryOwner needs this to be the call that builds the list, because the
    // first owner becomes the parent of the entries.
    _list = &CameraMetaData::knownCameraList(this);
}

void CameraMetaDataTest::listIsBuiltOnceForEveryOwner()
{
    QObject laterOwner;
    const QVariantList& later = CameraMetaData::knownCameraList(&laterOwner);
    // Comparing addresses shows that both callers get the same list object; an equal copy would
    // fail here.
    QCOMPARE(&later, _list);
    QCOMPARE(later.count(), 35);
    // laterOwner is destroyed at the end of this function together with its children, so an entry
    // parented to it would leave a dangling pointer in the shared list.
    QVERIFY(laterOwner.children().isEmpty());
    const QList<const CameraMetaData*> entries = cameras(later);
    for (const CameraMetaData* camera : entries) {
        QVERIFY(camera);
        QCOMPARE(camera->parent(), this);
    }
    // The set drops repeated pointers, so 35 here means that no camera object is listed twice.
    QCOMPARE(QSet<const CameraMetaData*>(entries.begin(), entries.end()).count(), 35);
}

void CameraMetaDataTest::entries_data()
{
    QTest::addColumn<int>("index");
    QTest::addColumn<QString>("canonicalName");
    QTest::addColumn<QString>("brand");
    QTest::addColumn<QString>("model");
    // The order is sensor width, sensor height, image width, image height, focal length and
    // minimum trigger interval; entries() reads them by these positions 0 to 5.
    QTest::addColumn<QList<double>>("numbers");

    QTest::newRow("first") << 0 << "Canon S100 PowerShot" << "Canon" << "S100 PowerShot"
                           << QList<double>{7.6, 5.7, 4000, 3000, 5.2, 0};
    QTest::newRow("Sequioa interval") << 6 << "Parrot Sequioa Monochrome" << "Parrot" << "Sequioa Monochrome"
                                      << QList<double>{4.8, 3.6, 1280, 960, 4, 0.8};
    QTest::newRow("full frame") << 17 << "Sony a7R II Zeiss 21mm f/2.8" << "Sony" << "a7R II Zeiss 21mm f/2.8"
                                << QList<double>{35.814, 23.876, 7952, 5304, 21, 1};
    QTest::newRow("at sign in name") << 21 << "Sony DSC-QX30U @ 4.3mm f/3.5" << "Sony" << "DSC-QX30U @ 4.3mm f/3.5"
                                     << QList<double>{7.82, 5.865, 5184, 3888, 4.3, 2};
    QTest::newRow("thermal") << 31 << "Flir Duo R" << "Flir" << "Duo R" << QList<double>{160, 120, 1920, 1080, 1.9, 0};
    QTest::newRow("last") << 34 << "Workswell Wiris Security Visual Camera" << "Workswell" << "Wiris Security"
                          << QList<double>{4.826, 3.556, 1920, 1080, 4.3, 1.8};
}

void CameraMetaDataTest::entries()
{
    QFETCH(int, index);
    QFETCH(QString, canonicalName);
    QFETCH(QString, brand);
    QFETCH(QString, model);
    QFETCH(QList<double>, numbers);

    const CameraMetaData* camera = cameras(*_list).at(index);
    QCOMPARE(camera->canonicalName(), canonicalName);
    QCOMPARE(camera->brand(), brand);
    QCOMPARE(camera->model(), model);
    // QCOMPARE compares doubles with a relative tolerance, so 35.814 need not match to the last
    // bit, but an expected 0 is matched only by 0.
    QCOMPARE(camera->sensorWidth(), numbers[0]);
    QCOMPARE(camera->sensorHeight(), numbers[1]);
    QCOMPARE(camera->imageWidth(), numbers[2]);
    QCOMPARE(camera->imageHeight(), numbers[3]);
    QCOMPARE(camera->focalLength(), numbers[4]);
    QCOMPARE(camera->minTriggerInterval(), numbers[5]);
    // QML and the survey code read the entries through their properties.
    QCOMPARE(camera->property("canonicalName").toString(), canonicalName);
    QCOMPARE(camera->property("focalLength").toDouble(), numbers[4]);
}

void CameraMetaDataTest::orientationFlags()
{
    // Zero-based list positions; 17 is the Sony a7R II row of entries_data. The set is checked
    // both ways, so a camera outside it has to report false.
    const QSet<int> fixedOrientation{17, 18, 27, 28, 29, 30};
    const QList<const CameraMetaData*> list = cameras(*_list);
    for (int i = 0; i < list.count(); ++i) {
        QVERIFY2(list[i]->landscape(), qPrintable(list[i]->canonicalName()));
        QCOMPARE(list[i]->fixedOrientation(), fixedOrientation.contains(i));
    }
}

void CameraMetaDataTest::olderEntriesKeepTheirTranslatedName()
{
    const QSet<int> withoutTranslatedName{11, 12, 14, 19, 20, 23, 32, 33, 34};
    const QList<const CameraMetaData*> list = cameras(*_list);
    for (int i = 0; i < list.count(); ++i) {
        // Index 0 expects "Canon S100 PowerShot", while index 34 expects an empty name. A null and
        // an empty QString compare equal, so either passes for the second kind.
        const QString expected = withoutTranslatedName.contains(i) ? QString() : list[i]->canonicalName();
        QCOMPARE(list[i]->deprecatedTranslatedName(), expected);
    }
}

void CameraMetaDataTest::workswellEntriesShareTheirModel()
{
    const QList<const CameraMetaData*> list = cameras(*_list);
    // Both entries answer "Wiris Security", so brand and model together do not identify a camera;
    // the canonical name has to.
    QCOMPARE(list[33]->model(), list[34]->model());
    QVERIFY(list[33]->canonicalName() != list[34]->canonicalName());
    QSet<QString> canonicalNames;
    for (const CameraMetaData* camera : list) {
        canonicalNames.insert(camera->canonicalName());
    }
    QCOMPARE(canonicalNames.count(), list.count());
}

TAV_REGISTER_TEST(CameraMetaDataTest)

#include "CameraMetaDataTest.moc"
