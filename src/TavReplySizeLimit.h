#pragma once

#include <QObject>
#include <QString>

class QNetworkReply;

// The ceiling on the body of one network reply. The body is checked on the
// way in, so that an endless or oversized answer never piles up in memory:
// once more bytes have arrived than the ceiling allows, or the declared
// length passes it, the reply is aborted. Lives on the reply's thread as its
// child and goes with it.
class TavReplySizeLimit : public QObject
{
    Q_OBJECT

public:
    // The ceiling of the map replies: far above any real map or elevation
    // tile (tens of kilobytes) or provider page.
    static constexpr qint64 defaultMaxBytes = 4 * 1024 * 1024;

    TavReplySizeLimit(QNetworkReply* reply, qint64 maxBytes = defaultMaxBytes);

    qint64 maxBytes() const { return _maxBytes; }
    // Whether this limit ended the reply; its error then says why.
    bool exceeded() const { return _exceeded; }
    QString errorString() const;

signals:
    // Just before the reply is aborted, so that the error the abort reports
    // can be told apart from a cancellation.
    void limitExceeded();

private:
    void _check(QNetworkReply* reply);

    const qint64 _maxBytes;
    bool _exceeded = false;
};
