/*
 * Hands camera definition documents straight to the loader and compares what it built: setting
 * names, facts with their metadata, option rules and translated texts. Small helpers wrap XML
 * fragments into a full document, and LoadingCamera passes it on and opens the containers it fills
 * for reading. QTest runs init before each data row, so a row starts with a new camera and the
 * en_US locale. Timing, locale and logging rules are static state that outlives a camera, so they
 * are set before loading and put back at the end.
 */
#include "TavCameraControl.h"

#include "CameraTestSupport.h"
#include "Fact.h"
#include "FactMetaData.h"
#include "LogRecorder.h"
#include "TavCameraIO.h"
#include "TavCameraOptionExclusion.h"
#include "TavCameraOptionRange.h"
#include "TavTestApplication.h"

#include <QLoggingCategory>
#include <QSignalSpy>
#include <QTest>

#include <memory>

using namespace CameraTestSupport;

namespace {

constexpr int settingsCameraId = MAV_COMP_ID_CAMERA;

// A camera without a vehicle or a definition address: documents are handed
// to its loader directly, and what it built is read back.
class LoadingCamera : public TavCameraControl
{
public:
    LoadingCamera()
        : TavCameraControl(nullptr, nullptr, settingsCameraId)
    {
    }

    // Returns the loader's own verdict. It works on a copy, so whatever the loader does to its
    // bytes, the caller's document stays as it was.
    bool load(const QByteArray& document)
    {
        QByteArray bytes = document;
        return _loadCameraDefinitionFile(bytes);
    }

    QStringList settingNames() const { return _settingNames; }
    // A name without options gives an empty list and not an error, here and for the values below.
    QStringList fullOptionNames(const QString& name) const { return _fullOptionNames.value(name); }
    QVariantList fullOptionValues(const QString& name) const { return _fullOptionValues.value(name); }
    // This and ranges() return references into the camera, so neither the lists nor the pointers
    // in them may be used after init has replaced it.
    const QList<TavCameraOptionExclusion*>& exclusions() const { return _optionExclusions; }
    const QList<TavCameraOptionRange*>& ranges() const { return _parameterRanges; }
    QMap<QString, QStringList> updates() const { return _updatesByParameter; }
    QStringList parameterIO() const { return _parameterIO.keys(); }
    // Gives null for a name without metadata, and the tests use the result unchecked, so a setting
    // that was not built ends the run with a crash.
    FactMetaData* metaData(const QString& name) const { return _nameToFactMetaDataMap.value(name); }
};

// The smallest definition part the loader accepts: a version attribute, with model and vendor as
// direct children. The malformed rows take these away one at a time.
const QString header = QStringLiteral(
    "<definition version=\"4\"><model>Loader Cam</model><vendor>Lumo</vendor></definition>");

// The parameters text goes in as given, so a caller that wants a valid document must bring the
// parameters element itself; some rows leave it out on purpose. The bytes are UTF-8 to agree with
// the XML declaration, which the Chinese translation depends on.
QByteArray documentOf(const QString& parameters, const QString& definition = header,
                      const QString& localization = QString())
{
    return QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<mavlinkcamera>%1%2%3</mavlinkcamera>\n")
        .arg(definition, parameters, localization)
        .toUtf8();
}

QByteArray withParameters(const QString& parameters)
{
    return documentOf(QStringLiteral("<parameters>%1</parameters>").arg(parameters));
}

// A valid first setting, so that a failure later shows what stays built.
const QString settingA = QStringLiteral(
    "<parameter name=\"A\" type=\"uint8\"><description>A</description><options>"
    "<option name=\"On\" value=\"1\"><exclusions><exclude>B</exclude></exclusions></option>"
    "</options></parameter>");

// The default body is a lone description, the one child element that a parameter cannot do
// without.
QString parameter(const QString& attributes, const QString& body = QStringLiteral("<description>D</description>"))
{
    return QStringLiteral("<parameter %1>%2</parameter>").arg(attributes, body);
}

// Sets the timers for settings and parameters to never, so the loader tests run without that
// traffic.
TavCameraControl::Timing silentTiming()
{
    TavCameraControl::Timing timing = drivenTiming();
    timing.settingsWithParametersMs = never;
    timing.settingsWithParametersRepeatMs = never;
    return timing;
}

} // namespace

class TavCameraControlSettingsTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanupTestCase();
    void malformedDocumentsFailAndKeepWhatWasBuilt_data();
    void malformedDocumentsFailAndKeepWhatWasBuilt();
    void settingBecomesFactWithMetadata();
    void onlyZeroIsFalse_data();
    void onlyZeroIsFalse();
    void defaults_data();
    void defaults();
    void decimalPlacesGoThroughTheType_data();
    void decimalPlacesGoThroughTheType();
    void duplicateNameKeepsTheFirstFact();
    void customSettingHasNoControl();
    void rulesAreFoundAtAnyDepth();
    void rangeValuesConvertForTheRangedSetting();
    void localisationPicksItsEntry_data();
    void localisationPicksItsEntry();

private:
    // Replaced before each data row, so nothing built from one document is seen by the next.
    std::unique_ptr<LoadingCamera> _camera;
};

void TavCameraControlSettingsTest::initTestCase()
{
    // Set before init makes the first camera, so that no camera of this class is made with the
    // default timing.
    TavCameraControl::setTiming(silentTiming());
    // Some of the loader's messages are debug lines.
    QLoggingCategory::setFilterRules(QStringLiteral("CameraControlLog.debug=true"));
}

void TavCameraControlSettingsTest::init()
{
    // The localisation rows change this static value and leave it changed. Setting it again before
    // each row keeps the other tests from loading translated texts, whatever order they run in.
    TavCameraControl::setLocaleName(QStringLiteral("en_US"));
    _camera = std::make_unique<LoadingCamera>();
}

void TavCameraControlSettingsTest::cleanupTestCase()
{
    // The camera goes first, while the silent timing is still in force.
    _camera.reset();
    QLoggingCategory::setFilterRules(QString());
    TavCameraControl::setLocaleName(QString());
    TavCameraControl::setTiming(TavCameraControl::Timing());
}

// The last three columns tell how far the loader got before it failed. Names are collected for the
// whole document first, then settings are built one by one, and what exists at the failure is
// kept.
void TavCameraControlSettingsTest::malformedDocumentsFailAndKeepWhatWasBuilt_data()
{
    QTest::addColumn<QByteArray>("document");
    QTest::addColumn<QString>("message");
    QTest::addColumn<QStringList>("settingNames");
    QTest::addColumn<QStringList>("facts");
    QTest::addColumn<int>("exclusions");

    const QStringList none;
    const QStringList a{QStringLiteral("A")};
    const QStringList ab{QStringLiteral("A"), QStringLiteral("B")};
    const QString constants = QStringLiteral("Unable to load camera constants from camera definition");

    QTest::newRow("not well-formed") << QByteArray("<mavlinkcamera><definition version=\"1\">")
                                     << "Unable to parse camera definition file on line:" << none << none << 0;
    // The parameters are valid here, yet not even a name is collected, so the definition is
    // checked before them.
    QTest::newRow("no definition") << documentOf(QStringLiteral("<parameters>%1</parameters>").arg(settingA), "")
                                   << constants << none << none << 0;
    // The bare setting lacks its parameters element, which does not matter: loading stops at the
    // constants before it looks for one.
    QTest::newRow("definition without version")
        << documentOf(settingA, QStringLiteral("<definition><model>M</model><vendor>V</vendor></definition>"))
        << constants << none << none << 0;
    // The model exists but sits one level too deep. Only direct children of the definition count.
    QTest::newRow("model below a direct child")
        << documentOf(settingA,
                      QStringLiteral("<definition version=\"1\"><x><model>M</model></x><vendor>V</vendor></definition>"))
        << constants << none << none << 0;
    QTest::newRow("no vendor") << documentOf(settingA,
                                             QStringLiteral("<definition version=\"1\"><model>M</model></definition>"))
                               << constants << none << none << 0;
    // The setting stands directly under the root, so there is no parameters element at all. The
    // next row has the element but leaves it empty, which gives a different message.
    QTest::newRow("no parameters") << documentOf(settingA) << "No parameters to load from camera" << none << none << 0;
    QTest::newRow("parameters without a parameter")
        << withParameters(QString()) << "Unable to load camera parameters from camera definition" << none << none
        << 0;
    // The second parameter stops the collecting of names. A is already in the list, but building
    // has not begun, so it has neither a fact nor its exclusion.
    QTest::newRow("parameter without name")
        << withParameters(settingA + parameter(QStringLiteral("type=\"uint8\"")))
        << "Parameter entry missing parameter name" << a << none << 0;
    // Both names are collected, then A is built in full with its fact and one exclusion, and B
    // fails at its type.
    QTest::newRow("missing type") << withParameters(settingA + parameter(QStringLiteral("name=\"B\"")))
                                  << "Parameter B missing parameter type" << ab << a << 1;
    QTest::newRow("unknown type") << withParameters(settingA + parameter(QStringLiteral("name=\"B\" type=\"uint128\"")))
                                  << "Unknown type for parameter B" << ab << a << 1;
    QTest::newRow("missing description")
        << withParameters(settingA + parameter(QStringLiteral("name=\"B\" type=\"uint8\""), QString()))
        << "Parameter B missing parameter description" << ab << a << 1;
    QTest::newRow("description below a direct child")
        << withParameters(settingA + parameter(QStringLiteral("name=\"B\" type=\"uint8\""),
                                               QStringLiteral("<x><description>D</description></x>")))
        << "Parameter B missing parameter description" << ab << a << 1;
    // The malformed option is B's first, so the one exclusion counted is A's.
    QTest::newRow("option without name")
        << withParameters(settingA + parameter(QStringLiteral("name=\"B\" type=\"uint8\""),
                                               QStringLiteral("<description>D</description><options>"
                                                              "<option value=\"1\"/></options>")))
        << "Malformed option for parameter B" << ab << a << 1;
    QTest::newRow("option without value")
        << withParameters(settingA + parameter(QStringLiteral("name=\"B\" type=\"uint8\""),
                                               QStringLiteral("<description>D</description><options>"
                                                              "<option name=\"x\"/></options>")))
        << "Malformed value for parameter B" << ab << a << 1;
    // Gives B one option that excludes A and carries the range under test. With A's own exclusion
    // that makes two by the time the range fails.
    const auto ranged = [&](const QString& range) {
        return withParameters(settingA
                              + parameter(QStringLiteral("name=\"B\" type=\"uint8\""),
                                          QStringLiteral("<description>D</description><options>"
                                                         "<option name=\"x\" value=\"1\"><exclusions><exclude>A"
                                                         "</exclude></exclusions><parameterranges>%1"
                                                         "</parameterranges></option></options>")
                                              .arg(range)));
    };
    // The option's exclusion is registered before its ranges are read.
    QTest::newRow("parameterrange without parameter")
        << ranged(QStringLiteral("<parameterrange><roption name=\"n\" value=\"1\"/></parameterrange>"))
        << "Malformed option range for parameter B" << ab << a << 2;
    QTest::newRow("roption without name")
        << ranged(QStringLiteral("<parameterrange parameter=\"A\"><roption value=\"1\"/></parameterrange>"))
        << "Malformed roption for parameter B" << ab << a << 2;
    QTest::newRow("roption without value")
        << ranged(QStringLiteral("<parameterrange parameter=\"A\"><roption name=\"n\"/></parameterrange>"))
        << "Malformed rvalue for parameter B" << ab << a << 2;
}

void TavCameraControlSettingsTest::malformedDocumentsFailAndKeepWhatWasBuilt()
{
    QFETCH(QByteArray, document);
    QFETCH(QString, message);
    QFETCH(QStringList, settingNames);
    QFETCH(QStringList, facts);
    QFETCH(int, exclusions);

    // The spy is in place before the load, to show that a failed load announces no active settings
    // even when some were built.
    QSignalSpy activeSpy(_camera.get(), &TavCameraControl::activeSettingsChanged);
    const LogRecorder log;
    QVERIFY(!_camera->load(document));
    QVERIFY2(!log.linesWith(message).isEmpty(), qPrintable(message));
    QCOMPARE(_camera->settingNames(), settingNames);
    QCOMPARE(_camera->factNames(), facts);
    // Parameter IO objects exist for exactly the settings that have a fact, so the same list
    // serves for both checks.
    QCOMPARE(_camera->parameterIO(), facts);
    QCOMPARE(_camera->exclusions().size(), exclusions);
    QCOMPARE(_camera->activeSettings(), QStringList());
    QCOMPARE(activeSpy.count(), 0);
    QCOMPARE(_camera->factGroupNames(), QStringList());
    // Names alone, with no setting built, leave a camera without settings.
    QCOMPARE(_camera->isBasic(), facts.isEmpty());
}

// Loads one setting with every numeric attribute and one with options, and follows each attribute
// to its place in the fact or its metadata.
void TavCameraControlSettingsTest::settingBecomesFactWithMetadata()
{
    QSignalSpy activeSpy(_camera.get(), &TavCameraControl::activeSettingsChanged);
    QVERIFY(_camera->load(withParameters(
        parameter(QStringLiteral("name=\"CAM_EV\" type=\"float\" default=\"0.5\" min=\"-2\" max=\"2\" step=\"0.5\" "
                                 "unit=\"m\""),
                  QStringLiteral("<description>Exposure</description>"))
        + parameter(QStringLiteral("name=\"CAM_MODE\" type=\"uint32\" default=\"1\" readonly=\"1\""),
                    QStringLiteral("<description>Mode</description><options><option name=\"Photo\" value=\"0\"/>"
                                   "<option name=\"Video\" value=\"1\"/><option name=\"Odd\" value=\"x\"/></options>"
                                   "<updates><update>CAM_EV</update></updates>")))));
    QCOMPARE(_camera->version(), 4);
    QCOMPARE(_camera->modelName(), QStringLiteral("Loader Cam"));
    QCOMPARE(_camera->vendor(), QStringLiteral("Lumo"));
    QVERIFY(!_camera->isBasic());
    QCOMPARE(_camera->activeSettings(), (QStringList{QStringLiteral("CAM_EV"), QStringLiteral("CAM_MODE")}));
    // One signal for the whole load, not one for each setting.
    QCOMPARE(activeSpy.count(), 1);
    QCOMPARE(_camera->parameterIO(), (QStringList{QStringLiteral("CAM_EV"), QStringLiteral("CAM_MODE")}));

    // The prefixed and the plain name must lead to the same object, which the comparison of
    // pointers below checks.
    Fact* ev = _camera->getFact(QStringLiteral("camera.CAM_EV"));
    QVERIFY(ev);
    QCOMPARE(ev, _camera->getFact(QStringLiteral("CAM_EV")));
    QCOMPARE(ev->rawValue().toFloat(), 0.5f);
    const FactMetaData* evMeta = ev->metaData();
    // The file has a single description, which fills both the short and the long one.
    QCOMPARE(evMeta->shortDescription(), QStringLiteral("Exposure"));
    QCOMPARE(evMeta->longDescription(), QStringLiteral("Exposure"));
    QCOMPARE(evMeta->rawMin().toFloat(), -2.0f);
    QCOMPARE(evMeta->rawMax().toFloat(), 2.0f);
    QCOMPARE(evMeta->rawIncrement(), 0.5);
    QCOMPARE(evMeta->rawUnits(), QStringLiteral("m"));
    // The parameter has no control attribute, and leaving it out means that there is a control.
    QVERIFY(evMeta->hasControl());

    // An option value that does not convert is kept as 0.
    const FactMetaData* modeMeta = _camera->metaData(QStringLiteral("CAM_MODE"));
    QVERIFY(modeMeta->readOnly());
    QCOMPARE(modeMeta->enumStrings(), (QStringList{"Photo", "Video", "Odd"}));
    // Odd has the value x and becomes 0, the same as Photo. The option is not dropped, so names
    // and values still match index by index.
    QCOMPARE(modeMeta->enumValues(), (QVariantList{0u, 1u, 0u}));
    // No range has narrowed the options yet, so the full lists, from which a narrowed setting can
    // be restored, equal what the metadata shows.
    QCOMPARE(_camera->fullOptionNames(QStringLiteral("CAM_MODE")), modeMeta->enumStrings());
    QCOMPARE(_camera->fullOptionValues(QStringLiteral("CAM_MODE")), modeMeta->enumValues());
    QCOMPARE(_camera->updates().value(QStringLiteral("CAM_MODE")), QStringList{QStringLiteral("CAM_EV")});
    // Setting names are found exactly as written.
    QCOMPARE(_camera->mode(), _camera->getFact(QStringLiteral("CAM_MODE")));
}

// The flag attributes are compared with the text 0 and not read as booleans, so false, no and even
// an empty text switch them on.
void TavCameraControlSettingsTest::onlyZeroIsFalse_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("set");

    QTest::newRow("0") << "0" << false;
    QTest::newRow("1") << "1" << true;
    QTest::newRow("false") << "false" << true;
    QTest::newRow("no") << "no" << true;
    QTest::newRow("empty") << "" << true;
}

// Puts the same text into control, readonly and writeonly of three settings, so one row checks all
// three flags.
void TavCameraControlSettingsTest::onlyZeroIsFalse()
{
    QFETCH(QString, text);
    QFETCH(bool, set);

    QVERIFY(_camera->load(withParameters(
        parameter(QStringLiteral("name=\"C\" type=\"uint8\" control=\"%1\"").arg(text))
        + parameter(QStringLiteral("name=\"R\" type=\"uint8\" readonly=\"%1\"").arg(text))
        + parameter(QStringLiteral("name=\"W\" type=\"uint8\" writeonly=\"%1\"").arg(text)))));
    QCOMPARE(_camera->metaData(QStringLiteral("C"))->hasControl(), set);
    // With control="0" the setting still gets its metadata but is left out of the setting names.
    QCOMPARE(_camera->settingNames().contains(QStringLiteral("C")), set);
    QCOMPARE(_camera->metaData(QStringLiteral("R"))->readOnly(), set);
    QCOMPARE(_camera->metaData(QStringLiteral("W"))->writeOnly(), set);
    // A read-only setting keeps its control, as the two flags are independent.
    QCOMPARE(_camera->metaData(QStringLiteral("R"))->hasControl(), true);
}

// The value column is what the fact holds after loading. A refused default leaves 0 and marks the
// default as not available, but the load still succeeds.
void TavCameraControlSettingsTest::defaults_data()
{
    QTest::addColumn<QString>("attributes");
    QTest::addColumn<QVariant>("value");
    QTest::addColumn<bool>("available");
    QTest::addColumn<QString>("warning");

    QTest::newRow("lower-case type") << "type=\"uint8\" default=\"7\"" << QVariant(7u) << true << QString();
    // The default 5 lies below the file's minimum of 10 and is taken all the same: only the limits
    // of the type can refuse it.
    QTest::newRow("outside the file's min and max")
        << "type=\"int32\" min=\"10\" max=\"20\" default=\"5\"" << QVariant(5) << true << QString();
    // A uint8 ends at 255, so 300 is refused with a warning. It is neither clamped to 255 nor
    // wrapped to 44.
    QTest::newRow("outside the type's limits")
        << "type=\"uint8\" default=\"300\"" << QVariant(0) << false << "Invalid default value for";
    QTest::newRow("not a number on an integer setting")
        << "type=\"int16\" default=\"abc\"" << QVariant(0) << false << "Invalid default value for";
    // nan is a value that a double can hold, yet it is refused in the same way as text that is no
    // number.
    QTest::newRow("nan on a floating-point setting")
        << "type=\"double\" default=\"nan\"" << QVariant(0) << false << "Invalid default value for";
    QTest::newRow("text") << "type=\"String\" default=\"hello\"" << QVariant("hello") << true << QString();
    // A bad minimum costs only the minimum. The default 3 is still applied, and the same goes for
    // the maximum and the step in the next two rows.
    QTest::newRow("min that does not convert")
        << "type=\"uint8\" min=\"low\" default=\"3\"" << QVariant(3u) << true << "Invalid min value for";
    QTest::newRow("infinite max") << "type=\"float\" max=\"inf\" default=\"3\"" << QVariant(3.0f) << true
                                  << "Invalid max value for";
    QTest::newRow("step that does not convert")
        << "type=\"int8\" step=\"big\" default=\"1\"" << QVariant(1) << true << "Invalid step value for";
}

void TavCameraControlSettingsTest::defaults()
{
    QFETCH(QString, attributes);
    QFETCH(QVariant, value);
    QFETCH(bool, available);
    QFETCH(QString, warning);

    const LogRecorder log;
    QVERIFY(_camera->load(withParameters(parameter(QStringLiteral("name=\"S\" ") + attributes))));
    const Fact* fact = _camera->getFact(QStringLiteral("S"));
    QCOMPARE(fact->rawValue(), value);
    QCOMPARE(fact->metaData()->defaultValueAvailable(), available);
    // Rows without a warning skip this check; they do not assert that the log is empty.
    if (!warning.isEmpty()) {
        QVERIFY2(!log.linesWith(warning).isEmpty(), qPrintable(warning));
    }
}

// The attribute is first converted as a value of the setting's own type and then taken as a number
// of places, so one text can work on one type and fail on another. An expected -1 stands for a
// refused value.
void TavCameraControlSettingsTest::decimalPlacesGoThroughTheType_data()
{
    QTest::addColumn<QString>("type");
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("decimalPlaces");

    QTest::newRow("integer") << "int32" << "2" << 2;
    // 2.5 is no int32, so the conversion fails and no number of places is set; it is not rounded
    // to 2 or 3.
    QTest::newRow("fraction on an integer setting") << "int32" << "2.5" << -1;
    QTest::newRow("on a double setting") << "double" << "3" << 3;
    QTest::newRow("negative") << "int32" << "-1" << -1;
    // 4000000000 fits a uint32, whose maximum is 4294967295, so the conversion succeeds and the
    // value is refused only as a number of places.
    QTest::newRow("beyond any precision") << "uint32" << "4000000000" << -1;
    // Text converted to bool is true unless it is empty, 0 or false, so abc counts as true and
    // gives 1 place, and false gives 0.
    QTest::newRow("bool: any text") << "bool" << "abc" << 1;
    QTest::newRow("bool: false") << "bool" << "false" << 0;
}

void TavCameraControlSettingsTest::decimalPlacesGoThroughTheType()
{
    QFETCH(QString, type);
    QFETCH(QString, text);
    QFETCH(int, decimalPlaces);

    const LogRecorder log;
    QVERIFY(_camera->load(withParameters(
        parameter(QStringLiteral("name=\"S\" type=\"%1\" decimalPlaces=\"%2\"").arg(type, text)))));
    QCOMPARE(_camera->metaData(QStringLiteral("S"))->decimalPlaces(), decimalPlaces);
    // The warning must appear exactly when the places end up as -1, so a row fails on a missing
    // warning and on a needless one.
    QCOMPARE(log.linesWith(QStringLiteral("Invalid decimal places value for")).isEmpty(), decimalPlaces != -1);
}

// The second D is read to its end although its fact is thrown away. The fact and its metadata stay
// those of the first, while names, options and rules of both add up.
void TavCameraControlSettingsTest::duplicateNameKeepsTheFirstFact()
{
    const LogRecorder log;
    QVERIFY(_camera->load(withParameters(
        parameter(QStringLiteral("name=\"D\" type=\"uint8\" default=\"1\""),
                  QStringLiteral("<description>First</description><options><option name=\"one\" value=\"1\"/>"
                                 "</options>"))
        + parameter(QStringLiteral("name=\"D\" type=\"uint8\" default=\"2\""),
                    QStringLiteral("<description>Second</description><options><option name=\"two\" value=\"2\">"
                                   "<exclusions><exclude>X</exclude></exclusions></option></options>")))));
    QVERIFY(!log.linesWith(QStringLiteral("Duplicate fact name:")).isEmpty());
    const Fact* fact = _camera->getFact(QStringLiteral("D"));
    QCOMPARE(fact->rawValue(), QVariant(1u));
    QCOMPARE(fact->metaData()->shortDescription(), QStringLiteral("First"));
    QCOMPARE(fact->metaData()->enumStrings(), QStringList{QStringLiteral("one")});
    // The full option lists are kept by name, so the second parameter appends to the first one's,
    // although the metadata above still shows only one.
    QCOMPARE(_camera->fullOptionNames(QStringLiteral("D")), (QStringList{"one", "two"}));
    // The exclusion belongs to the second D, so its rules are registered even though its fact was
    // not kept.
    QCOMPARE(_camera->exclusions().size(), 1);
    QCOMPARE(_camera->settingNames(), (QStringList{"D", "D"}));
    QCOMPARE(_camera->activeSettings(), (QStringList{"D", "D"}));
    QCOMPARE(_camera->factNames(), QStringList{QStringLiteral("D")});
}

void TavCameraControlSettingsTest::customSettingHasNoControl()
{
    QVERIFY(_camera->load(withParameters(parameter(QStringLiteral("name=\"BLOB\" type=\"Custom\"")))));
    QVERIFY(!_camera->metaData(QStringLiteral("BLOB"))->hasControl());
    // A Custom setting loses its control through its type but remains in the list, unlike one with
    // control="0", which is left out.
    QCOMPARE(_camera->activeSettings(), QStringList{QStringLiteral("BLOB")});
}

// Wraps rule elements in extra group elements. Unlike model, vendor and description, which must be
// direct children, these are found however deep they lie. The empty update and exclude elements
// must leave no entry behind.
void TavCameraControlSettingsTest::rulesAreFoundAtAnyDepth()
{
    QVERIFY(_camera->load(withParameters(
        parameter(QStringLiteral("name=\"P\" type=\"uint8\""),
                  QStringLiteral("<description>P</description>"
                                 "<updates><group><update>Q</update><update></update></group></updates>"
                                 "<options><group><option name=\"on\" value=\"1\">"
                                 "<exclusions><g><exclude>Q</exclude><exclude/></g></exclusions>"
                                 "<parameterranges>"
                                 "<parameterrange parameter=\"Q\" condition=\"P=1 AND Q&gt;0\"><g><g>"
                                 "<roption name=\"low\" value=\"1\"/><roption name=\"high\" value=\"9\"/>"
                                 "</g></g></parameterrange>"
                                 "<parameterrange parameter=\"Q\"/>"
                                 "</parameterranges></option></group></options>"))
        + parameter(QStringLiteral("name=\"Q\" type=\"uint8\"")))));
    QCOMPARE(_camera->updates().value(QStringLiteral("P")), QStringList{QStringLiteral("Q")});
    QCOMPARE(_camera->exclusions().size(), 1);
    const TavCameraOptionExclusion* exclusion = _camera->exclusions().first();
    QCOMPARE(exclusion->parameterName, QStringLiteral("P"));
    // The option's value is kept as the text from the file, not converted to the type of P.
    QCOMPARE(exclusion->optionValue, QStringLiteral("1"));
    QCOMPARE(exclusion->excludedSettings, QStringList{QStringLiteral("Q")});
    // A range without roptions makes no rule.
    QCOMPARE(_camera->ranges().size(), 1);
    const TavCameraOptionRange* range = _camera->ranges().first();
    QCOMPARE(range->rangedParameter, QStringLiteral("Q"));
    // The condition is stored whole and with its escapes resolved, so &gt; in the file has become
    // a plain greater-than sign.
    QCOMPARE(range->condition, QStringLiteral("P=1 AND Q>0"));
    QCOMPARE(range->rangeOptionNames, (QStringList{"low", "high"}));
    // At this stage the range values are texts too; their converted forms are kept apart in
    // rangeOptionVariants.
    QCOMPARE(range->rangeOptionValues, (QStringList{"1", "9"}));
}

// P comes before Q in the document, so when its ranges are read the type of Q is not known yet.
// The values are converted after all settings have been built, and by the rules of Q, the ranged
// setting, not of P.
void TavCameraControlSettingsTest::rangeValuesConvertForTheRangedSetting()
{
    const LogRecorder log;
    QVERIFY(_camera->load(withParameters(
        parameter(QStringLiteral("name=\"P\" type=\"uint8\""),
                  QStringLiteral("<description>P</description><options><option name=\"on\" value=\"1\">"
                                 "<parameterranges>"
                                 "<parameterrange parameter=\"Q\"><roption name=\"a\" value=\"5\"/>"
                                 "<roption name=\"b\" value=\"300\"/><roption name=\"c\" value=\"x\"/>"
                                 "</parameterrange>"
                                 "<parameterrange parameter=\"Missing\"><roption name=\"a\" value=\"1\"/>"
                                 "</parameterrange>"
                                 "</parameterranges></option></options>"))
        + parameter(QStringLiteral("name=\"Q\" type=\"uint8\" max=\"200\"")))));
    // The range for Missing stays in the list although no setting has that name.
    QCOMPARE(_camera->ranges().size(), 2);
    // Checked against the file's own maximum once every setting exists.
    QCOMPARE(_camera->ranges().at(0)->rangeOptionVariants, QVariantList{5u});
    // The two warnings are for 300, which is too large, and for x, which is no number. The range
    // for Missing adds none, since without a setting there is nothing to convert for.
    QCOMPARE(log.linesWith(QStringLiteral("Invalid roption value, name:")).size(), 2);
    QCOMPARE(_camera->ranges().at(1)->rangeOptionVariants, QVariantList());
}

// The expected texts show which locale entry was used. Lookup goes by the exact name first, then
// by the language alone, and if neither finds an entry the texts stay as written.
void TavCameraControlSettingsTest::localisationPicksItsEntry_data()
{
    QTest::addColumn<QString>("locale");
    QTest::addColumn<QString>("entries");
    QTest::addColumn<QString>("description");
    QTest::addColumn<QStringList>("labels");

    const QString standard = QStringLiteral(
        "<locale name=\"en_US\"><strings original=\"White balance\" translated=\"WB\"/></locale>"
        "<locale name=\"de_DE\"><strings original=\"White balance\" translated=\"Weissabgleich\"/>"
        "<strings original=\"Auto\" translated=\"Automatisch\"/><strings original=\"Cloudy\" translated=\"Wolkig\"/>"
        "</locale>"
        "<locale name=\"zh-CN\"><strings original=\"White balance\" translated=\"白平衡\"/></locale>");
    const QString original = QStringLiteral("White balance");
    // The option labels as they stand in the document, expected wherever no entry translates them.
    const QStringList untouched{QStringLiteral("Auto"), QStringLiteral("Cloudy")};
    // The second option's label is written in single quotes: translated all the same.
    const QStringList german{QStringLiteral("Automatisch"), QStringLiteral("Wolkig")};
    // Each entry's translation holds its original twice: applied to its own
    // result, every entry would double the document.
    QString doubling;
    // Applied one after another to the growing text, twenty entries would turn one Auto into 2 to
    // the power of 20, or 1048576 copies. The row expects a single application, which leaves two.
    for (int entry = 0; entry < 20; ++entry) {
        doubling += QStringLiteral("<strings original=\"Auto\" translated=\"&quot;Auto&quot; &quot;Auto&quot;\"/>");
    }

    // The document offers WB for en_US, but the description stays White balance, so this locale
    // skips translation even when an entry exists.
    QTest::newRow("en_US untouched, even with its entry") << "en_US" << standard << original << untouched;
    QTest::newRow("exact entry") << "de_DE" << standard << "Weissabgleich" << german;
    // zh_CN finds the entry named zh-CN. That entry translates only the description, so the labels
    // stay as they are.
    QTest::newRow("exact entry written with a hyphen") << "zh_CN" << standard << "白平衡" << untouched;
    QTest::newRow("language pass: de_at takes de_DE") << "de_AT" << standard << "Weissabgleich" << german;
    // The hyphen is accepted for an exact match only. For de_AT the language pass looks for names
    // with an underscore, so de-DE is passed over.
    QTest::newRow("language pass does not take de-DE")
        << "de_AT"
        << "<locale name=\"de-DE\"><strings original=\"White balance\" translated=\"Weissabgleich\"/></locale>"
        << original << untouched;
    QTest::newRow("no entry for the locale") << "fr_FR" << standard << original << untouched;
    // The original is escaped in the entry and in the option, and both stand for the text Sun &
    // Cloud, so they must match.
    QTest::newRow("escaped original matches the text it stands for")
        << "de_DE"
        << "<locale name=\"de_DE\"><strings original=\"Sun &amp; Cloud\" translated=\"Sonne\"/></locale>"
        << original << QStringList{QStringLiteral("Auto"), QStringLiteral("Sonne")};
    // The translated text holds a less-than sign. Put into the document without escaping, it would
    // break the XML; here it has to arrive as part of the label.
    QTest::newRow("translation with markup characters stays text")
        << "de_DE" << "<locale name=\"de_DE\"><strings original=\"Auto\" translated=\"a &lt; b\"/></locale>"
        << original << QStringList{QStringLiteral("a < b"), QStringLiteral("Cloudy")};
    QTest::newRow("translation holding its original, twenty times")
        << "de_DE" << QStringLiteral("<locale name=\"de_DE\">%1</locale>").arg(doubling) << original
        << QStringList{QStringLiteral("\"Auto\" \"Auto\""), QStringLiteral("Cloudy")};
}

void TavCameraControlSettingsTest::localisationPicksItsEntry()
{
    QFETCH(QString, locale);
    QFETCH(QString, entries);
    QFETCH(QString, description);
    QFETCH(QStringList, labels);

    // The second option is written in single quotes, unless it holds the
    // escaped text, which needs double quotes to tell the escape apart.
    const bool escaped = entries.contains(QLatin1String("&amp;"));
    const QString secondOption = escaped ? QStringLiteral("<option name=\"Sun &amp; Cloud\" value=\"1\"/>")
                                         : QStringLiteral("<option name='Cloudy' value=\"1\"/>");
    const QString parameters = QStringLiteral(
        "<parameters><parameter name=\"CAM_WB\" type=\"uint8\"><description>White balance</description>"
        "<options><option name=\"Auto\" value=\"0\"/>%1</options></parameter></parameters>")
                                   .arg(secondOption);
    // The localization element comes after the parameters it translates, so the loader cannot
    // depend on meeting it first.
    const QByteArray document =
        documentOf(parameters, header, QStringLiteral("<localization>%1</localization>").arg(entries));

    // Replaces the en_US set by init, and has to come before the load, because the texts are
    // translated while the document is being loaded.
    TavCameraControl::setLocaleName(locale);
    QVERIFY(_camera->load(document));
    const FactMetaData* metaData = _camera->metaData(QStringLiteral("CAM_WB"));
    QCOMPARE(metaData->shortDescription(), description);
    QCOMPARE(metaData->enumStrings(), labels);
}

#include "TavCameraControlSettingsTest.moc"

TAV_REGISTER_APP_TEST(TavCameraControlSettingsTest)
