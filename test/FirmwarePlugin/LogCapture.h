#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <QtGlobal>

// Records every log line while it lives, with its level and category, so a
// test can prove which messages a load produced.
class LogCapture
{
public:
    LogCapture();
    ~LogCapture();

    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    // The lines of that level containing the text; an empty category
    // matches every category.
    QStringList lines(QtMsgType type, const QString& text, const QString& category = QString()) const;
    QStringList warnings() const;

private:
    struct Line {
        QtMsgType type;
        QString category;
        QString message;
    };

    static void _record(QtMsgType type, const QMessageLogContext& context, const QString& message);

    static QList<Line> _lines;
    QtMessageHandler _previous = nullptr;
};
