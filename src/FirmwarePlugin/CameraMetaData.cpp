/*
 * Keeps a compiled-in table of cameras and turns it into CameraMetaData objects when the list is
 * first asked for. knownCameraList walks the table in order, translates brand and model through
 * Qt, leaves the canonical name as it is and collects the object pointers in one static list that
 * later calls hand out again. Translation happens during that first call, so translators have to
 * be installed before it; one installed later leaves the list in the old language. Qt wants a
 * child created in its parent's thread, so the first call belongs on the owner's thread.
 */
#include "CameraMetaData.h"

#include <QCoreApplication>

namespace {

// Brands, models and the names older plans stored are translated in the
// context of the firmware plugins, which hand the list out.
constexpr const char* translationContext = "FirmwarePlugin";

// A row of plain literals, so the table itself needs no QString or QObject. Rows are filled by
// position: the five doubles in the middle share a type, and swapping two of them compiles without
// complaint but changes the camera's geometry.
struct KnownCamera {
    // Identifies the camera and is the same in every language. Rows that keep a translated name
    // wrap this text in QT_TRANSLATE_NOOP, which marks it for the translators; the others leave it
    // bare. The macro and the flag at the end of the row have to change together.
    const char* canonicalName;
    // Brand and model are for display and need not be unique: both Workswell rows read "Workswell"
    // and "Wiris Security". Only the canonical name tells such entries apart.
    const char* brand;
    const char* model;
    // Together with focal length and image size this gives the ground coverage. For "Sony a6000
    // 16mm" looking straight down from 100 m, 100 * 23.5 / 16 is about 147 m across, and over 6000
    // pixels about 2.4 cm for each pixel.
    double sensorWidth;
    double sensorHeight;
    double imageWidth;
    double imageHeight;
    // The real focal length, which the name need not show: "Sony RX100 II 28mm" stores 10.4,
    // because 28 is its 35 mm equivalent (10.4 * 36 / 13.2 is about 28.4). An equivalent value
    // entered here would not fit the real sensor width beside it.
    double focalLength;
    // True in each row, and each row gives the longer side of both sensor and image as the width.
    // A new row has to give both pairs the same way round, or sensor and pixels no longer match
    // per axis.
    bool landscape;
    bool fixedOrientation;
    // Fractions count: 0.8 allows at most 1.25 pictures a second, 0.2 allows five.
    double minTriggerInterval;
    // Older entries were saved in plans under their translated name too.
    bool keepsTranslatedName;
};

// clang-format off
const KnownCamera knownCameras[] = {
    {QT_TRANSLATE_NOOP("FirmwarePlugin", "Canon S100 PowerShot"), QT_TRANSLATE_NOOP("FirmwarePlugin", "Canon"), QT_TRANSLATE_NOOP("FirmwarePlugin", "S100 PowerShot"), 7.6, 5.7, 4000, 3000, 5.2, true, false, 0, true},
    {QT_TRANSLATE_NOOP("FirmwarePlugin", "Canon EOS-M 22mm"), QT_TRANSLATE_NOOP("FirmwarePlugin", "Canon"), QT_TRANSLATE_NOOP("FirmwarePlugin", "EOS-M 22mm"), 22.3, 14.9, 5184, 3456, 22, true, false, 0, true},
    {QT_TRANSLATE_NOOP("FirmwarePlugin", "Canon G9 X PowerShot"), QT_TRANSLATE_NOOP("FirmwarePlugin", "Canon"), QT_TRANSLATE_NOOP("FirmwarePlugin", "G9 X PowerShot"), 13.2, 8.8, 5488, 3680, 10.2, true, false, 0, true},
    {QT_TRANSLATE_NOOP("FirmwarePlugin", "Canon SX260 HS PowerShot"), QT_TRANSLATE_NOOP("FirmwarePlugin", "Canon"), QT_TRANSLATE_NOOP("FirmwarePlugin", "SX260 HS PowerShot"), 6.17, 4.55, 4000, 3000, 4.5, true, false, 0, true},
    {QT_TRANSLATE_NOOP("FirmwarePlugin", "GoPro Hero 4"), QT_TRANSLATE_NOOP("FirmwarePlugin", "GoPro"), QT_TRANSLATE_NOOP("FirmwarePlugin", "Hero 4"), 6.17, 4.55, 4000, 3000, 2.98, true, false, 0, true},
    {QT_TRANSLATE_NOOP("FirmwarePlugin", "Parrot Sequioa RGB"), QT_TRANSLATE_NOOP("FirmwarePlugin", "Parrot"), QT_TRANSLATE_NOOP("FirmwarePlugin", "Sequioa RGB"), 6.17, 4.63, 4608, 3456, 4.9, true, false, 1, true},
    {QT_TRANSLATE_NOOP("FirmwarePlugin", "Parrot Sequioa Monochrome"), QT_TRANSLATE_NOOP("FirmwarePlugin", "Parrot"), QT_TRANSLATE_NOOP("FirmwarePlugin", "Sequioa Monochrome"), 4.8, 3.6, 1280, 960, 4, true, false, 0.8, true},
    {QT_TRANSLATE_NOOP("FirmwarePlugin", "RedEdge"), QT_TRANSLATE_NOOP("FirmwarePlugin", "RedEdge"), QT_TRANSLATE_NOOP("FirmwarePlugin", "RedEdge"), 4.8, 3.6, 1280, 960, 5.5, true, false, 0, true},
    {QT_TRANSLATE_NOOP("FirmwarePlugin", "Ricoh GR II"), QT_TRANSLATE_NOOP("FirmwarePlugin", "Ricoh"), QT_TRANSLATE_NOOP("FirmwarePlugin", "GR II"), 23.7, 15.7, 4928, 3264, 18.3, true, false, 0, true},
    {QT_TRANSLATE_NOOP("FirmwarePlugin", "Sentera Double 4K Sensor"), QT_TRANSLATE_NOOP("FirmwarePlugin", "Sentera"), QT_TRANSLATE_NOOP("FirmwarePlugin", "Double 4K Sensor"), 6.2, 4.65, 4000, 3000, 5.4, true, false, 0.8, true},
    {QT_TRANSLATE_NOOP("FirmwarePlugin", "Sentera NDVI Single Sensor"), QT_TRANSLATE_NOOP("FirmwarePlugin", "Sentera"), QT_TRANSLATE_NOOP("FirmwarePlugin", "NDVI Single Sensor"), 4.68, 3.56, 1248, 952, 4.14, true, false, 0.5, true},
    {"Sentera 6X Sensor", QT_TRANSLATE_NOOP("FirmwarePlugin", "Sentera"), QT_TRANSLATE_NOOP("FirmwarePlugin", "6X Sensor"), 6.57, 4.93, 1904, 1428, 8, true, false, 0.2, false},
    {"Sentera 65R Sensor", QT_TRANSLATE_NOOP("FirmwarePlugin", "Sentera"), QT_TRANSLATE_NOOP("FirmwarePlugin", "65R Sensor"), 29.9, 22.4, 9344, 7000, 27.4, true, false, 0.3, false},
    {QT_TRANSLATE_NOOP("FirmwarePlugin", "Sony a6000 16mm"), QT_TRANSLATE_NOOP("FirmwarePlugin", "Sony"), QT_TRANSLATE_NOOP("FirmwarePlugin", "a6000 16mm"), 23.5, 15.6, 6000, 4000, 16, true, false, 1, true},
    {"Sony a6000 35mm", QT_TRANSLATE_NOOP("FirmwarePlugin", "Sony"), QT_TRANSLATE_NOOP("FirmwarePlugin", "a6000 35mm"), 23.5, 15.6, 6000, 4000, 35, true, false, 1, false},
    {QT_TRANSLATE_NOOP("FirmwarePlugin", "Sony a6300 Zeiss 21mm f/2.8"), QT_TRANSLATE_NOOP("FirmwarePlugin", "Sony"), QT_TRANSLATE_NOOP("FirmwarePlugin", "a6300 Zeiss 21mm f/2.8"), 23.5, 15.6, 6000, 4000, 21, true, false, 1, true},
    {QT_TRANSLATE_NOOP("FirmwarePlugin", "Sony a6300 Sony 28mm f/2.0"), QT_TRANSLATE_NOOP("FirmwarePlugin", "Sony"), QT_TRANSLATE_NOOP("FirmwarePlugin", "a6300 Sony 28mm f/2.0"), 23.5, 15.6, 6000, 4000, 28, true, false, 1, true},
    {QT_TRANSLATE_NOOP("FirmwarePlugin", "Sony a7R II Zeiss 21mm f/2.8"), QT_TRANSLATE_NOOP("FirmwarePlugin", "Sony"), QT_TRANSLATE_NOOP("FirmwarePlugin", "a7R II Zeiss 21mm f/2.8"), 35.814, 23.876, 7952, 5304, 21, true, true, 1, true},
    {QT_TRANSLATE_NOOP("FirmwarePlugin", "Sony a7R II Sony 28mm f/2.0"), QT_TRANSLATE_NOOP("FirmwarePlugin", "Sony"), QT_TRANSLATE_NOOP("FirmwarePlugin", "a7R II Sony 28mm f/2.0"), 35.814, 23.876, 7952, 5304, 28, true, true, 1, true},
    {"Sony a7r III 35mm", QT_TRANSLATE_NOOP("FirmwarePlugin", "Sony"), QT_TRANSLATE_NOOP("FirmwarePlugin", "a7r III 35mm"), 35.9, 24, 7952, 5304, 35, true, false, 1, false},
    {"Sony a7r IV 35mm", QT_TRANSLATE_NOOP("FirmwarePlugin", "Sony"), QT_TRANSLATE_NOOP("FirmwarePlugin", "a7r IV 35mm"), 35.7, 23.8, 9504, 6336, 35, true, false, 1, false},
    {QT_TRANSLATE_NOOP("FirmwarePlugin", "Sony DSC-QX30U @ 4.3mm f/3.5"), QT_TRANSLATE_NOOP("FirmwarePlugin", "Sony"), QT_TRANSLATE_NOOP("FirmwarePlugin", "DSC-QX30U @ 4.3mm f/3.5"), 7.82, 5.865, 5184, 3888, 4.3, true, false, 2, true},
    {QT_TRANSLATE_NOOP("FirmwarePlugin", "Sony DSC-RX0"), QT_TRANSLATE_NOOP("FirmwarePlugin", "Sony"), QT_TRANSLATE_NOOP("FirmwarePlugin", "DSC-RX0"), 13.2, 8.8, 4800, 3200, 7.7, true, false, 0, true},
    {"Sony DSC-RX1R II 35mm", QT_TRANSLATE_NOOP("FirmwarePlugin", "Sony"), QT_TRANSLATE_NOOP("FirmwarePlugin", "DSC-RX1R II 35mm"), 35.9, 24, 7952, 5304, 35, true, false, 1, false},
    {QT_TRANSLATE_NOOP("FirmwarePlugin", "Sony ILCE-QX1"), QT_TRANSLATE_NOOP("FirmwarePlugin", "Sony"), QT_TRANSLATE_NOOP("FirmwarePlugin", "ILCE-QX1"), 23.2, 15.4, 5456, 3632, 16, true, false, 0, true},
    {QT_TRANSLATE_NOOP("FirmwarePlugin", "Sony NEX-5R 20mm"), QT_TRANSLATE_NOOP("FirmwarePlugin", "Sony"), QT_TRANSLATE_NOOP("FirmwarePlugin", "NEX-5R 20mm"), 23.2, 15.4, 4912, 3264, 20, true, false, 1, true},
    {QT_TRANSLATE_NOOP("FirmwarePlugin", "Sony RX100 II 28mm"), QT_TRANSLATE_NOOP("FirmwarePlugin", "Sony"), QT_TRANSLATE_NOOP("FirmwarePlugin", "RX100 II 28mm"), 13.2, 8.8, 5472, 3648, 10.4, true, false, 0, true},
    {QT_TRANSLATE_NOOP("FirmwarePlugin", "Yuneec CGOET"), QT_TRANSLATE_NOOP("FirmwarePlugin", "Yuneec"), QT_TRANSLATE_NOOP("FirmwarePlugin", "CGOET"), 5.6405, 3.1813, 1920, 1080, 3.5, true, true, 1.3, true},
    {QT_TRANSLATE_NOOP("FirmwarePlugin", "Yuneec E10T"), QT_TRANSLATE_NOOP("FirmwarePlugin", "Yuneec"), QT_TRANSLATE_NOOP("FirmwarePlugin", "E10T"), 5.6405, 3.1813, 1920, 1080, 23, true, true, 1.3, true},
    {QT_TRANSLATE_NOOP("FirmwarePlugin", "Yuneec E50"), QT_TRANSLATE_NOOP("FirmwarePlugin", "Yuneec"), QT_TRANSLATE_NOOP("FirmwarePlugin", "E50"), 6.2372, 4.7058, 4000, 3000, 7.2, true, true, 1.3, true},
    {QT_TRANSLATE_NOOP("FirmwarePlugin", "Yuneec E90"), QT_TRANSLATE_NOOP("FirmwarePlugin", "Yuneec"), QT_TRANSLATE_NOOP("FirmwarePlugin", "E90"), 13.3056, 8.656, 5472, 3648, 8.29, true, true, 1.3, true},
    {QT_TRANSLATE_NOOP("FirmwarePlugin", "Flir Duo R"), QT_TRANSLATE_NOOP("FirmwarePlugin", "Flir"), QT_TRANSLATE_NOOP("FirmwarePlugin", "Duo R"), 160, 120, 1920, 1080, 1.9, true, false, 0, true},
    {"Flir Duo Pro R", QT_TRANSLATE_NOOP("FirmwarePlugin", "Flir"), QT_TRANSLATE_NOOP("FirmwarePlugin", "Duo Pro R"), 10.88, 8.704, 640, 512, 19, true, false, 1, false},
    {"Workswell Wiris Security Thermal Camera", QT_TRANSLATE_NOOP("FirmwarePlugin", "Workswell"), QT_TRANSLATE_NOOP("FirmwarePlugin", "Wiris Security"), 13.6, 10.2, 800, 600, 35, true, false, 1.8, false},
    {"Workswell Wiris Security Visual Camera", QT_TRANSLATE_NOOP("FirmwarePlugin", "Workswell"), QT_TRANSLATE_NOOP("FirmwarePlugin", "Wiris Security"), 4.826, 3.556, 1920, 1080, 4.3, true, false, 1.8, false},
};
// clang-format on

QString translated(const char* text)
{
    // Qt looks a text up by context and source text together, so the context here has to equal the
    // one written in the table's QT_TRANSLATE_NOOP marks. When no translation is found, the source
    // text comes back unchanged.
    return QCoreApplication::translate(translationContext, text);
}

} // namespace

// Stores the values as given, without checking ranges. The members are const, so this is the only
// place that sets them. The old translated name comes near the end of the parameters but second
// among the members, whose declaration order decides the initialisation.
CameraMetaData::CameraMetaData(const QString& canonicalName, const QString& brand, const QString& model,
                               double sensorWidth, double sensorHeight, double imageWidth, double imageHeight,
                               double focalLength, bool landscape, bool fixedOrientation, double minTriggerInterval,
                               const QString& deprecatedTranslatedName, QObject* parent)
    : QObject(parent)
    , _canonicalName(canonicalName)
    , _deprecatedTranslatedName(deprecatedTranslatedName)
    , _brand(brand)
    , _model(model)
    , _sensorWidth(sensorWidth)
    , _sensorHeight(sensorHeight)
    , _imageWidth(imageWidth)
    , _imageHeight(imageHeight)
    , _focalLength(focalLength)
    , _landscape(landscape)
    , _fixedOrientation(fixedOrientation)
    , _minTriggerInterval(minTriggerInterval)
{
}

// The variants hold bare pointers and own nothing; the parent alone deletes the entries. If the
// owner died early, the list would still be non-empty, so it would not be rebuilt and would keep
// pointing at deleted objects.
const QVariantList& CameraMetaData::knownCameraList(QObject* owner)
{
    static QVariantList cameraList;
    // Being empty is the mark for "not built yet". That works because the table has rows, so a
    // built list is never empty. Without this return each call would append the whole set again.
    if (!cameraList.isEmpty()) {
        return cameraList;
    }
    for (const KnownCamera& camera : knownCameras) {
        // "Canon S100 PowerShot" gets its name in the current language here, so that a plan saved
        // under it can still be matched; "Sentera 6X Sensor" has the flag off and gets a null
        // string.
        const QString deprecatedTranslatedName = camera.keepsTranslatedName ? translated(camera.canonicalName)
                                                                             : QString();
        // The canonical name bypasses translation on purpose: a name that changed with the
        // language could not identify the camera in a stored plan.
        auto* metaData = new CameraMetaData(QString::fromUtf8(camera.canonicalName), translated(camera.brand),
                                           translated(camera.model), camera.sensorWidth, camera.sensorHeight,
                                           camera.imageWidth, camera.imageHeight, camera.focalLength,
                                           camera.landscape, camera.fixedOrientation, camera.minTriggerInterval,
                                           deprecatedTranslatedName, owner);
        cameraList.append(QVariant::fromValue(metaData));
    }
    return cameraList;
}
