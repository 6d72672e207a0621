#pragma once

#include "TavTool.h"

#include <QImage>
#include <QQuickImageProvider>

// Answers QML image requests under "image://TavImages/...". Every request
// gets the same placeholder picture. The QML engine may ask from its
// image-loading thread: the placeholder is drawn once in setToolbox, before
// the provider is added to the engine, only read afterwards, and each answer
// is a copy.
class TavImageProvider : public TavTool, public QQuickImageProvider
{
    Q_OBJECT

public:
    TavImageProvider(TavApplication* app, TavToolbox* toolbox);

    static constexpr int placeholderWidth = 320;
    static constexpr int placeholderHeight = 240;
    static constexpr int placeholderTextPixelSize = 20;

    void setToolbox(TavToolbox* toolbox) override;

    QImage requestImage(const QString& id, QSize* size, const QSize& requestedSize) override;

    // The last image a vehicle sent. Kept on the GUI thread only: QML is
    // still answered with the placeholder.
    void setImage(const QImage& image) { _image = image; }
    QImage image() const { return _image; }

private:
    QImage _placeholder;
    QImage _image;
};
