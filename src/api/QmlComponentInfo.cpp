/*
 * Copies title, document address and icon into members that stay constant.
 */
#include "QmlComponentInfo.h"

QmlComponentInfo::QmlComponentInfo(const QString& title, const QUrl& url, const QUrl& icon)
    : _title(title)
    , _url(url)
    , _icon(icon)
{
}
