/*
 * Turns a frame class number, and for copters the current frame type, into a picture path and a
 * list of types to offer. The constructor does the one-off work: it follows the type parameter,
 * then fixes the default type, the default picture and the labelled type lists from
 * copterPictures. Afterwards imageResource looks the picture up afresh on each call, so a changed
 * parameter value needs nothing but the two change signals. Rovers take a shorter path, since
 * their picture depends on the class alone.
 */
#include "APMFrameClass.h"

#include "Fact.h"

namespace {

struct FramePicture {
    int frameClass;
    // -1 marks a class without frame types.
    int frameType;
    const char* picture;
};

// Lookups take the first match, so the order matters.
constexpr FramePicture copterPictures[] = {
    {1, 1, "QuadRotorX"},
    {1, 0, "QuadRotorPlus"},
    {1, 2, "QuadRotorWide"},
    {1, 3, "QuadRotorH"},
    {1, 4, "QuadRotorVTail"},
    {1, 5, "QuadRotorATail"},
    {2, 1, "HexaRotorX"},
    {2, 0, "HexaRotorPlus"},
    {3, 1, "OctoRotorX"},
    {3, 0, "OctoRotorPlus"},
    {3, 2, "AirframeUnknown"},
    {3, 3, "AirframeUnknown"},
    {4, 1, "OctoRotorXCoaxial"},
    {4, 0, "OctoRotorPlusCoaxial"},
    {4, 2, "AirframeUnknown"},
    {4, 3, "AirframeUnknown"},
    {5, 10, "Y6B"},
    {5, 11, "AirframeUnknown"},
    {5, -1, "Y6A"},
    {12, 1, "AirframeUnknown"},
    {12, 0, "AirframeUnknown"},
    {6, -1, "Helicopter"},
    {7, -1, "YPlus"},
};

struct RoverPicture {
    int frameClass;
    const char* picture;
};
constexpr RoverPicture roverPictures[] = {{1, "Rover"}, {2, "Boat"}};

const char* const unknownPicture = "AirframeUnknown";

QString picturePath(const char* picture)
{
    return QStringLiteral("/qmlimages/Airframe/%1").arg(QLatin1String(picture));
}

} // namespace

APMFrameClass::APMFrameClass(const QString& name, bool copter, int frameClass, Fact* frameTypeFact, QObject* parent)
    : QObject(parent)
    , _name(name)
    , _copter(copter)
    , _frameClass(frameClass)
    , _frameTypeFact(frameTypeFact)
{
    if (_frameTypeFact) {
        // Both properties are derived from this one value, so a change of it announces both.
        connect(_frameTypeFact, &Fact::rawValueChanged, this, &APMFrameClass::imageResourceChanged);
        connect(_frameTypeFact, &Fact::rawValueChanged, this, &APMFrameClass::frameTypeChanged);
    }
    if (_copter) {
        _fillCopterFrameTypes();
    } else {
        // roverPictures holds no frame types, so this result stays right for the object's life and
        // _defaultFrameType stays at _noFrameType.
        _imageResourceDefault = imageResource();
    }
}

void APMFrameClass::_fillCopterFrameTypes()
{
    QList<int> candidateTypes;
    for (const FramePicture& row : copterPictures) {
        if (row.frameClass != _frameClass) {
            continue;
        }
        // The first row of the class sets both defaults: class 1 gets type 1 and QuadRotorX, class
        // 5 gets type 10 and Y6B. A class whose single row has no type keeps -1 and still gets its
        // picture.
        if (_defaultFrameType == _noFrameType) {
            _defaultFrameType = row.frameType;
            _imageResourceDefault = picturePath(row.picture);
        }
        if (row.frameType != _noFrameType) {
            candidateTypes.append(row.frameType);
        }
    }
    if (_imageResourceDefault.isEmpty()) {
        _imageResourceDefault = picturePath(unknownPicture);
    }
    if (!_frameTypeFact) {
        return;
    }
    // Only the types this vehicle's FRAME_TYPE lists are offered.
    const QVariantList values = _frameTypeFact->enumValues();
    const QStringList labels = _frameTypeFact->enumStrings();
    for (int frameType : candidateTypes) {
        // The two lists are paired by index, so a value without a label is left out. The offered
        // types keep the table's order, not the parameter's.
        const int index = values.indexOf(QVariant(frameType));
        if (index >= 0 && index < labels.size()) {
            _frameTypeEnumValues.append(frameType);
            _frameTypeEnumStrings.append(labels.at(index));
        }
    }
}

int APMFrameClass::frameType() const
{
    return _frameTypeFact ? _frameTypeFact->rawValue().toInt() : _noFrameType;
}

// A class 1 copter of type 3 gives /qmlimages/Airframe/QuadRotorH; type 9, which has no row there,
// gives the unknown picture.
QString APMFrameClass::imageResource() const
{
    const int currentType = frameType();
    if (_copter) {
        for (const FramePicture& row : copterPictures) {
            // Without a current type the class's first row stands for it.
            if (row.frameClass == _frameClass && (currentType == _noFrameType || row.frameType == currentType)) {
                return picturePath(row.picture);
            }
        }
        return picturePath(unknownPicture);
    }
    for (const RoverPicture& row : roverPictures) {
        if (row.frameClass == _frameClass) {
            return picturePath(row.picture);
        }
    }
    return picturePath(unknownPicture);
}
