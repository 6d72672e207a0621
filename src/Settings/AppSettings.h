#pragma once

#include <QObject>
#include <QString>

// The application's own settings, stored at the root of the settings file.
class AppSettings : public QObject
{
    Q_OBJECT

public:
    explicit AppSettings(QObject* parent = nullptr);

    // The language code to apply, 0 to follow the system; read straight from
    // the settings file because the application asks before any group exists.
    static int savedLanguage();

    QString crashSavePath() const;

private:
    QString _savePath() const;
};
