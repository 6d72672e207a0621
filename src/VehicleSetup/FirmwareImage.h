#pragma once

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QString>

class QFile;
class QJsonObject;

// A downloaded firmware file turned into what a bootloader programs: one raw
// binary file, or the address-tagged blocks of an Intel-hex file.
//
// Made on the GUI thread; once loaded it is only read, also from the
// flashing thread.
class FirmwareImage : public QObject
{
    Q_OBJECT

public:
    // Where the metadata a JSON image carries is kept for later sessions.
    struct MetaDataFiles {
        QString parameterFile;
        QString airframeFile;
    };

    // The board id an image for the older board of a shared family carries;
    // it also runs on the newer board, which reports its own id.
    static constexpr quint32 familyBoardId = 9;
    static constexpr quint32 familyNewerBoardId = 255;
    // What flash reads once erased.
    static constexpr quint8 erasedFlashByte = 0xFF;

    FirmwareImage(const MetaDataFiles& metaDataFiles, QObject* parent);

    // Reads the file chosen by its extension; false after a status message
    // that says why.
    bool load(const QString& imageFilename, quint32 boardId);

    bool isBinFormat() const { return _binFormat; }
    QString binFilePath() const { return _binFilePath; }
    quint32 imageSize() const { return _imageSize; }
    quint16 ihxBlockCount() const;
    bool ihxBlock(quint16 index, quint16& address, QByteArray& bytes) const;

signals:
    void statusMessage(const QString& message);
    void errorMessage(const QString& message);

private:
    struct IhxBlock {
        quint16 address = 0;
        QByteArray bytes;
    };
    enum class MetaDataKind { Parameter, Airframe };

    bool _binLoad(const QString& imageFilename);
    bool _ihxLoad(const QString& imageFilename);
    bool _ihxReadRecord(QFile& file, int lineNumber, bool& endOfFile);
    void _ihxAddData(bool joinsLastBlock, quint16 address, const QByteArray& data);
    bool _jsonImageLoad(const QString& imageFilename);
    bool _jsonBoardIdMatches(const QJsonObject& image);
    void _storeMetaData(const QJsonObject& image, const QByteArray& text, MetaDataKind kind);
    bool _writeImage(const QString& imageFilename, QByteArray image);
    bool _inflateJsonSection(const QJsonObject& image, const QByteArray& text, const QString& sizeKey,
                             const QString& bytesKey, QByteArray& inflated);

    const MetaDataFiles _metaDataFiles;
    bool _binFormat = false;
    quint32 _boardId = 0;
    QString _binFilePath;
    QList<IhxBlock> _ihxBlocks;
    quint32 _imageSize = 0;
};
