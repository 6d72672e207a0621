#pragma once

#include "TavSerialPortInfo.h"

#include <QCoreApplication>
#include <QList>
#include <QString>

class QJsonArray;
class QJsonObject;

// The boards a serial port can be recognised as, read from a "USBBoardInfo"
// JSON file: known USB vendor and product ids first, then regular
// expressions over the texts a port reports when its ids are unknown.
class USBBoardCatalog
{
    Q_DECLARE_TR_FUNCTIONS(USBBoardCatalog)

public:
    using BoardType_t = TavSerialPortInfo::BoardType_t;

    // Appends the entries of the file. The first bad entry stops loading and
    // the entries before it stay usable.
    bool load(const QString& fileName, QString& errorString);

    // True with class and name for the first entry that matches the port;
    // otherwise false with class and name untouched.
    bool recognise(const TavSerialPortInfo& port, BoardType_t& boardType, QString& name) const;

private:
    struct BoardEntry {
        int vendorId;
        int productId;   // 0 stands for every product of the vendor
        BoardType_t boardType;
        QString name;
    };

    struct FallbackEntry {
        QString regExp;
        BoardType_t boardType;
        bool androidOnly;
    };

    bool _loadBoards(const QJsonArray& entries, QString& errorString);
    static bool _loadFallbacks(const QJsonArray& entries, QList<FallbackEntry>& fallbacks, QString& errorString);
    static bool _readBoardClass(const QJsonObject& entry, BoardType_t& boardType, QString& errorString);
    static bool _matchFallback(const QList<FallbackEntry>& fallbacks, const QString& text, BoardType_t& boardType,
                               QString& name);
    static BoardType_t _boardClassStringToType(const QString& boardClass);
    static QString _boardClassName(BoardType_t boardType);

    QList<BoardEntry> _boards;
    QList<FallbackEntry> _descriptionFallbacks;
    QList<FallbackEntry> _manufacturerFallbacks;
};
