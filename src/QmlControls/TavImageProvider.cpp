#include "TavImageProvider.h"

#include <QFont>
#include <QPainter>

TavImageProvider::TavImageProvider(TavApplication* app, TavToolbox* toolbox)
    : TavTool(app, toolbox)
    , QQuickImageProvider(QQmlImageProviderBase::Image)
{
}

void TavImageProvider::setToolbox(TavToolbox* toolbox)
{
    TavTool::setToolbox(toolbox);

    _placeholder = QImage(placeholderWidth, placeholderHeight, QImage::Format_RGBA8888);
    _placeholder.fill(Qt::black);
    QPainter painter(&_placeholder);
    QFont font = painter.font();
    font.setPixelSize(placeholderTextPixelSize);
    painter.setFont(font);
    painter.setPen(Qt::white);
    painter.drawText(QRectF(0, 0, placeholderWidth, placeholderHeight), Qt::AlignCenter,
                     QStringLiteral("Waiting..."));
}

QImage TavImageProvider::requestImage(const QString& /*id*/, QSize* /*size*/, const QSize& /*requestedSize*/)
{
    // A deep copy: the caller may be the engine's image thread, and the
    // copy shares no data with the placeholder.
    return _placeholder.copy();
}
