#pragma once

#include <QObject>
#include <QString>
#include <QUrl>

// One page offered to QML: its title, the document that shows it and its
// icon.
class QmlComponentInfo : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QString title READ title CONSTANT)
    Q_PROPERTY(QUrl url READ url CONSTANT)
    Q_PROPERTY(QUrl icon READ icon CONSTANT)

public:
    QmlComponentInfo(const QString& title, const QUrl& url, const QUrl& icon = QUrl());

    virtual QString title() const { return _title; }
    virtual QUrl url() const { return _url; }
    virtual QUrl icon() const { return _icon; }

private:
    const QString _title;
    const QUrl _url;
    const QUrl _icon;
};
