#pragma once

#include <QFile>
#include <QString>

// A file that takes a fresh, free name in the system's temporary folder each
// time it is opened. Closing or destroying it leaves the file in place: its
// owner decides what becomes of it.
class TavTemporaryFile : public QFile
{
    Q_OBJECT

public:
    // Every "XXXXXX" in the template becomes six random digits; a template
    // without it gets the digits appended.
    explicit TavTemporaryFile(const QString& fileTemplate, QObject* parent = nullptr);

    bool open(OpenMode mode) override;

protected:
    // Source of the name's digits; the process-wide random generator.
    virtual quint32 _randomValue();

private:
    QString _uniqueTempFilePath(const QString& fileTemplate);

    // Others may create entries in the shared temporary folder between our
    // look-up and our creation; each such race costs one more attempt.
    static constexpr int _maxCreateAttempts = 100;
    static constexpr int _digitCount = 6;

    QString _template;
};
