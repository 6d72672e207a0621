#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QMap>
#include <QPair>
#include <QSslCertificate>
#include <QSslKey>
#include <QString>
#include <QTcpServer>

class QTcpSocket;

// A small HTTP/1.1 server on 127.0.0.1 for tests: it answers each path with
// the response a test configured (404 for any other path), closes the
// connection after every answer, logs every request with its headers and
// body (of the length the request announces), and
// can speak TLS with a bundled test-only certificate.
class TestHttpServer : public QTcpServer
{
    Q_OBJECT

public:
    using Headers = QList<QPair<QByteArray, QByteArray>>;

    struct Response {
        int status = 200;
        QByteArray body;
        Headers headers;
        // False: read the request and never answer, so the client waits.
        bool answer = true;
        // Zero or more: send only this much of the body and then nothing
        // more, keeping the connection open, as a stalled server does.
        int stallAfter = -1;
        // False: no Content-Length; the body runs until the connection ends.
        bool declareLength = true;
    };

    struct Request {
        QByteArray method;
        QByteArray target; // path and query, as sent
        QByteArray path;   // target without the query
        QMap<QByteArray, QByteArray> headers; // names in lower case
        QByteArray body; // as much as Content-Length announced
    };

    explicit TestHttpServer(QObject* parent = nullptr);

    // Listens on 127.0.0.1 on a free port.
    bool start();

    // Serves https from now on, with the test certificate below.
    bool enableTls();

    // The self-signed certificate (for 127.0.0.1 and localhost) that
    // enableTls presents; a client trusts it by adding it as a CA.
    static QSslCertificate testCertificate();
    // Makes every TLS client of the process trust testCertificate, with
    // peer verification left on.
    static void trustTestCertificate();

    // "http://127.0.0.1:<port>" (or https) followed by the path.
    QString url(const QString& path) const;

    // A path with a query answers only requests for exactly that target,
    // before any response set for the bare path.
    void setResponse(const QByteArray& path, const Response& response);
    void setBody(const QByteArray& path, const QByteArray& body, const Headers& headers = {});
    void setRedirect(const QByteArray& path, const QByteArray& location, int status = 302);

    QList<Request> requests() const { return _requests; }
    int requestCount(const QByteArray& path) const;

signals:
    void requestReceived(const QByteArray& path);

protected:
    void incomingConnection(qintptr socketDescriptor) override;

private:
    void _readRequest(QTcpSocket* socket);
    void _answer(QTcpSocket* socket, const Request& request);

    static bool _parseRequest(const QByteArray& head, Request& request);

    bool _tls = false;
    QSslKey _tlsKey;
    QHash<QByteArray, Response> _responses;
    QHash<QTcpSocket*, QByteArray> _pendingInput;
    QList<Request> _requests;
};
