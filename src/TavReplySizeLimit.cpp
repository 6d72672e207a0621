/*
 * Checks a reply each time data arrives and ends it at most once.
 */
#include "TavReplySizeLimit.h"

#include <QNetworkReply>
#include <QVariant>

TavReplySizeLimit::TavReplySizeLimit(QNetworkReply* reply, qint64 maxBytes)
    : QObject(reply)
    , _maxBytes(maxBytes)
{
    // Not the progress signal: Qt holds that back for a while.
    connect(reply, &QNetworkReply::readyRead, this, [this, reply] { _check(reply); });
}

QString TavReplySizeLimit::errorString() const
{
    return tr("Download too large: more than %1 bytes").arg(_maxBytes);
}

void TavReplySizeLimit::_check(QNetworkReply* reply)
{
    if (_exceeded) {
        return;
    }
    // A missing length header reads as 0, so then the waiting bytes alone decide.
    const qint64 declared = reply->header(QNetworkRequest::ContentLengthHeader).toLongLong();
    if (reply->bytesAvailable() <= _maxBytes && declared <= _maxBytes) {
        return;
    }
    // Set before the signal and the abort, because abort emits signals of its own and their
    // handlers may ask exceeded().
    _exceeded = true;
    emit limitExceeded();
    reply->abort();
}
