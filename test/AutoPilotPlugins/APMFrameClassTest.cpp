/*
 * Builds frame classes for copters and rovers and compares their pictures and offered types with
 * rows of expected values. The current type comes from a FRAME_TYPE fact that the tests create
 * themselves, so no vehicle is involved. A null fact stands for a vehicle without that parameter.
 * A second test lets two classes share one fact and checks that a change reaches both.
 */
#include "APMFrameClass.h"

#include "Fact.h"
#include "FactMetaData.h"
#include "TavTestApplication.h"

#include <QSignalSpy>
#include <QTest>

#include <memory>

namespace {

const QString pictureFolder = QStringLiteral("/qmlimages/Airframe/");

// A FRAME_TYPE whose enumeration lists only some of the types the picture
// table knows: V (2), V-Tail (4) and A-Tail (5) are missing.
std::unique_ptr<Fact> frameTypeFact(int value, QObject* owner)
{
    // The caller's unique_ptr and the parent both refer to the fact, so the fact has to be
    // destroyed before its owner; it then detaches itself. The metadata belongs to the owner
    // alone.
    auto fact = std::make_unique<Fact>(1, QStringLiteral("FRAME_TYPE"), FactMetaData::ValueType_t::Int8, owner);
    auto* metaData = new FactMetaData(FactMetaData::ValueType_t::Int8, owner);
    // Labels and values are paired by position: Y6B is 10 and Y6F is 11.
    metaData->setEnumInfo({QStringLiteral("Plus"), QStringLiteral("X"), QStringLiteral("H"), QStringLiteral("Y6B"),
                           QStringLiteral("Y6F")},
                          {0, 1, 3, 10, 11});
    fact->setMetaData(metaData);
    // The value need not be listed in the enumeration: the V-Tail row sets 4 and expects to read 4
    // back.
    fact->setRawValue(value);
    return fact;
}

} // namespace

// One frame class of the ArduPilot frame page: its default type and
// picture from the picture table, the types FRAME_TYPE offers, and the
// picture of the current type.
class APMFrameClassTest : public QObject
{
    Q_OBJECT

private slots:
    void classFollowsThePictureTable_data();
    void classFollowsThePictureTable();
    void changedFrameTypeIsAnnounced();
};

void APMFrameClassTest::classFollowsThePictureTable_data()
{
    QTest::addColumn<bool>("copter");
    QTest::addColumn<int>("frameClass");
    QTest::addColumn<int>("frameType"); // -1: the vehicle has no FRAME_TYPE
    // Here -1 means that the class has no frame types at all, and frameTypeSupported must then be
    // false.
    QTest::addColumn<int>("defaultFrameType");
    QTest::addColumn<QString>("defaultPicture");
    QTest::addColumn<QString>("picture");
    QTest::addColumn<QVariantList>("offeredTypes");
    QTest::addColumn<QStringList>("offeredLabels");

    const QVariantList none;
    const QStringList noLabels;
    // Candidates in table order, kept only where FRAME_TYPE lists them.
    QTest::newRow("quad: first row is the default, H shown")
        << true << 1 << 3 << 1 << "QuadRotorX" << "QuadRotorH" << QVariantList{1, 0, 3}
        << QStringList{"X", "Plus", "H"};
    // Picture and offer are independent: type 4 keeps its V-Tail picture although the enumeration
    // leaves it out of the offered types.
    QTest::newRow("quad V-Tail not listed by FRAME_TYPE")
        << true << 1 << 4 << 1 << "QuadRotorX" << "QuadRotorVTail" << QVariantList{1, 0, 3}
        << QStringList{"X", "Plus", "H"};
    QTest::newRow("hexa plus") << true << 2 << 0 << 1 << "HexaRotorX" << "HexaRotorPlus" << QVariantList{1, 0}
                               << QStringList{"X", "Plus"};
    // For a quad, type 2 is a V frame, but class 3 has no row for it. The picture becomes the
    // unknown one and does not fall back to the default OctoRotorX.
    QTest::newRow("octa type 2 has no picture of its own")
        << true << 3 << 2 << 1 << "OctoRotorX" << "AirframeUnknown" << QVariantList{1, 0, 3}
        << QStringList{"X", "Plus", "H"};
    QTest::newRow("Y6 B") << true << 5 << 10 << 10 << "Y6B" << "Y6B" << QVariantList{10, 11}
                          << QStringList{"Y6B", "Y6F"};
    QTest::newRow("Y6 F") << true << 5 << 11 << 10 << "Y6B" << "AirframeUnknown" << QVariantList{10, 11}
                          << QStringList{"Y6B", "Y6F"};
    QTest::newRow("Y6 with a type no row of its class has")
        << true << 5 << 0 << 10 << "Y6B" << "AirframeUnknown" << QVariantList{10, 11} << QStringList{"Y6B", "Y6F"};
    // Without the parameter there is no type to look up, so the current picture is the default
    // one. Nothing is offered, although the class still has its default type 10.
    QTest::newRow("Y6 without FRAME_TYPE") << true << 5 << -1 << 10 << "Y6B" << "Y6B" << none << noLabels;
    // With a FRAME_TYPE present its value is looked up even for a class without types, so type 1
    // gives the unknown picture. The next row drops the parameter and gets YPlus.
    QTest::newRow("Tri has no frame types") << true << 7 << 1 << -1 << "YPlus" << "AirframeUnknown" << none
                                            << noLabels;
    QTest::newRow("Tri without FRAME_TYPE") << true << 7 << -1 << -1 << "YPlus" << "YPlus" << none << noLabels;
    QTest::newRow("class 13 is not in the table")
        << true << 13 << 1 << -1 << "AirframeUnknown" << "AirframeUnknown" << none << noLabels;
    // The class number is read differently without the copter flag: class 1 is a quad above and a
    // rover here. FRAME_TYPE is present with 0 but does not affect the picture.
    QTest::newRow("rover") << false << 1 << 0 << -1 << "Rover" << "Rover" << none << noLabels;
    QTest::newRow("boat") << false << 2 << 0 << -1 << "Boat" << "Boat" << none << noLabels;
    QTest::newRow("rover class 3") << false << 3 << 0 << -1 << "AirframeUnknown" << "AirframeUnknown" << none
                                   << noLabels;
}

void APMFrameClassTest::classFollowsThePictureTable()
{
    QFETCH(bool, copter);
    QFETCH(int, frameClass);
    QFETCH(int, frameType);
    QFETCH(int, defaultFrameType);
    QFETCH(QString, defaultPicture);
    QFETCH(QString, picture);
    QFETCH(QVariantList, offeredTypes);
    QFETCH(QStringList, offeredLabels);

    // Declared first so that it is destroyed last. The fact and the frame are its children but are
    // not its to delete, so both must be gone before it.
    QObject owner;
    const std::unique_ptr<Fact> fact = frameType == -1 ? nullptr : frameTypeFact(frameType, &owner);
    const APMFrameClass frame(QStringLiteral("Frame"), copter, frameClass, fact.get(), &owner);

    QCOMPARE(frame.property("defaultFrameType").toInt(), defaultFrameType);
    QCOMPARE(frame.frameTypeSupported(), defaultFrameType != -1);
    QCOMPARE(frame.property("imageResourceDefault").toString(), pictureFolder + defaultPicture);
    QCOMPARE(frame.imageResource(), pictureFolder + picture);
    // The frame reports the raw parameter value, even one its class does not know, and -1 when
    // there is no parameter.
    QCOMPARE(frame.frameType(), frameType);
    QCOMPARE(frame.property("frameTypeEnumValues").toList(), offeredTypes);
    QCOMPARE(frame.property("frameTypeEnumStrings").toStringList(), offeredLabels);
}

void APMFrameClassTest::changedFrameTypeIsAnnounced()
{
    QObject owner;
    const std::unique_ptr<Fact> fact = frameTypeFact(1, &owner);
    const APMFrameClass quad(QStringLiteral("Quad"), true, 1, fact.get(), &owner);
    const APMFrameClass hexa(QStringLiteral("Hexa"), true, 2, fact.get(), &owner);
    // The spies are attached after construction, so they count only what the change of the fact
    // causes.
    QSignalSpy quadPicture(&quad, &APMFrameClass::imageResourceChanged);
    QSignalSpy quadType(&quad, &APMFrameClass::frameTypeChanged);
    QSignalSpy hexaPicture(&hexa, &APMFrameClass::imageResourceChanged);
    QSignalSpy hexaType(&hexa, &APMFrameClass::frameTypeChanged);

    // From X (1) to Plus (0), a type that both classes have a picture for. The signals arrive
    // during this call, so the counts are compared without waiting.
    fact->setRawValue(0);

    // Exactly one signal each: a class must neither miss the change of the shared fact nor
    // announce it twice.
    for (const QSignalSpy* spy : {&quadPicture, &quadType, &hexaPicture, &hexaType}) {
        QCOMPARE(spy->count(), 1);
    }
    QCOMPARE(quad.imageResource(), pictureFolder + QStringLiteral("QuadRotorPlus"));
    QCOMPARE(hexa.imageResource(), pictureFolder + QStringLiteral("HexaRotorPlus"));
    QCOMPARE(quad.frameType(), 0);
}

TAV_REGISTER_APP_TEST(APMFrameClassTest)
#include "APMFrameClassTest.moc"
