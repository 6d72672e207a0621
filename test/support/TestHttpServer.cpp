/*
 * Answers HTTP requests from a table of responses keyed by path or full target. Each accepted
 * connection becomes a plain or TLS socket, whose bytes gather in _pendingInput until a whole
 * request is there. The request is then logged, announced by requestReceived and answered.
 * Everything runs from socket signals, so the server's thread needs a running event loop.
 */
#include "TestHttpServer.h"

#include <QFile>
#include <QHostAddress>
#include <QSslConfiguration>
#include <QSslSocket>
#include <QTcpSocket>

namespace {

const QByteArray headEnd = "\r\n\r\n";

// A request head larger than this is a broken client, not a test.
constexpr int maxHeadBytes = 64 * 1024;
// Enough for the uploads the tests make; a larger announced body is refused.
constexpr qint64 maxBodyBytes = 64 * 1024 * 1024;

QByteArray reasonPhrase(int status)
{
    switch (status) {
    case 200:
        return "OK";
    case 301:
        return "Moved Permanently";
    case 302:
        return "Found";
    case 303:
        return "See Other";
    case 307:
        return "Temporary Redirect";
    case 308:
        return "Permanent Redirect";
    case 404:
        return "Not Found";
    case 500:
        return "Internal Server Error";
    default:
        return "Status";
    }
}

QByteArray readTestTlsFile(const char* name)
{
    QFile file(QStringLiteral(TAV_TEST_TLS_DIR "/%1").arg(QLatin1String(name)));
    // A file that cannot be opened gives empty bytes and so a null key or certificate, which
    // enableTls() reports as false.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

TestHttpServer::TestHttpServer(QObject* parent)
    : QTcpServer(parent)
{
}

bool TestHttpServer::start()
{
    // Port 0 lets the system pick a free port, so servers running side by side do not collide;
    // url() reads the number back.
    return listen(QHostAddress::LocalHost, 0);
}

bool TestHttpServer::enableTls()
{
    _tlsKey = QSslKey(readTestTlsFile("test-server.key"), QSsl::Rsa);
    _tls = QSslSocket::supportsSsl() && !_tlsKey.isNull() && !testCertificate().isNull();
    return _tls;
}

QSslCertificate TestHttpServer::testCertificate()
{
    return QSslCertificate(readTestTlsFile("test-server.crt"));
}

void TestHttpServer::trustTestCertificate()
{
    // The default configuration is a copy, so it has to be set again after the change. Connections
    // that already exist keep their old one.
    QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
    configuration.addCaCertificate(testCertificate());
    QSslConfiguration::setDefaultConfiguration(configuration);
}

QString TestHttpServer::url(const QString& path) const
{
    const QString scheme = QLatin1String(_tls ? "https" : "http");
    return QStringLiteral("%1://127.0.0.1:%2%3").arg(scheme, QString::number(serverPort()), path);
}

void TestHttpServer::setResponse(const QByteArray& path, const Response& response)
{
    _responses.insert(path, response);
}

void TestHttpServer::setBody(const QByteArray& path, const QByteArray& body, const Headers& headers)
{
    Response response;
    response.body = body;
    response.headers = headers;
    setResponse(path, response);
}

void TestHttpServer::setRedirect(const QByteArray& path, const QByteArray& location, int status)
{
    Response response;
    response.status = status;
    response.headers = {{"Location", location}};
    setResponse(path, response);
}

int TestHttpServer::requestCount(const QByteArray& path) const
{
    int count = 0;
    for (const Request& request : _requests) {
        // Queries are ignored: "/a?x=1" and "/a?x=2" both count for "/a", while asking for
        // "/a?x=1" counts nothing.
        count += request.path == path ? 1 : 0;
    }
    return count;
}

void TestHttpServer::incomingConnection(qintptr socketDescriptor)
{
    QTcpSocket* socket = nullptr;
    if (_tls) {
        auto* sslSocket = new QSslSocket(this);
        sslSocket->setSocketDescriptor(socketDescriptor);
        // The certificate and key must be in place before startServerEncryption() begins the
        // handshake.
        sslSocket->setLocalCertificate(testCertificate());
        sslSocket->setPrivateKey(_tlsKey);
        sslSocket->startServerEncryption();
        socket = sslSocket;
    } else {
        socket = new QTcpSocket(this);
        socket->setSocketDescriptor(socketDescriptor);
    }

    connect(socket, &QTcpSocket::readyRead, this, [this, socket] { _readRequest(socket); });
    connect(socket, &QTcpSocket::disconnected, this, [this, socket] {
        // The key is a bare pointer: an entry left behind could pass old bytes to a later socket
        // at the same address.
        _pendingInput.remove(socket);
        socket->deleteLater();
    });
}

void TestHttpServer::_readRequest(QTcpSocket* socket)
{
    QByteArray& input = _pendingInput[socket];
    input += socket->readAll();
    const int headLength = input.indexOf(headEnd);
    if (headLength < 0) {
        if (input.size() > maxHeadBytes) {
            socket->abort();
        }
        return;
    }

    Request request;
    bool lengthOk = false;
    // A request without Content-Length has an empty body. A head that does not parse leaves
    // lengthOk false, as does a length that is no number.
    const qint64 bodyLength = _parseRequest(input.left(headLength), request)
                                  ? request.headers.value("content-length", "0").toLongLong(&lengthOk)
                                  : -1;
    if (!lengthOk || bodyLength < 0 || bodyLength > maxBodyBytes) {
        // abort() can emit disconnected at once, which removes the entry input refers to, so input
        // is cleared first and not touched afterwards.
        input.clear();
        socket->abort();
        return;
    }
    const int bodyStart = headLength + headEnd.size();
    // With a head of 100 bytes and a length of 50, the body starts at 104 and the request is
    // complete at 154 bytes. Until then the input is kept and the head parsed again on the next
    // arrival.
    if (input.size() - bodyStart < bodyLength) {
        return;
    }
    request.body = input.mid(bodyStart, int(bodyLength));
    input.clear();
    // Logged before the signal, so a slot already finds the request in requests().
    _requests.append(request);
    emit requestReceived(request.path);
    _answer(socket, request);
}

bool TestHttpServer::_parseRequest(const QByteArray& head, Request& request)
{
    // Splitting at the line feed leaves a carriage return on each line, which trimmed() takes off.
    const QList<QByteArray> lines = head.split('\n');
    const QList<QByteArray> requestLine = lines.first().trimmed().split(' ');
    if (requestLine.size() != 3) {
        return false;
    }
    request.method = requestLine[0];
    request.target = requestLine[1];
    const int query = request.target.indexOf('?');
    request.path = query < 0 ? request.target : request.target.left(query);
    for (int i = 1; i < lines.size(); ++i) {
        const int colon = lines[i].indexOf(':');
        if (colon > 0) {
            // A header sent twice keeps its last value.
            request.headers.insert(lines[i].left(colon).trimmed().toLower(), lines[i].mid(colon + 1).trimmed());
        }
    }
    return true;
}

void TestHttpServer::_answer(QTcpSocket* socket, const Request& request)
{
    Response notFound;
    notFound.status = 404;
    notFound.body = "not found";
    const Response response = _responses.value(request.target, _responses.value(request.path, notFound));
    if (!response.answer) {
        return;
    }

    QByteArray answer = "HTTP/1.1 " + QByteArray::number(response.status) + ' ' + reasonPhrase(response.status) + "\r\n";
    if (response.declareLength) {
        // The full size is declared even when less is sent: with a body of 1000 bytes and
        // stallAfter 10, the client keeps waiting for 990 more. HEAD also gets the size without
        // the body.
        answer += "Content-Length: " + QByteArray::number(response.body.size()) + "\r\n";
    }
    answer += "Connection: close\r\n";
    for (const auto& header : response.headers) {
        answer += header.first + ": " + header.second + "\r\n";
    }
    answer += "\r\n";
    if (request.method != "HEAD") {
        answer += response.stallAfter < 0 ? response.body : response.body.left(response.stallAfter);
    }
    socket->write(answer);
    if (response.stallAfter < 0) {
        // disconnectFromHost() sends what is still buffered before closing, where abort() would
        // drop it.
        socket->disconnectFromHost();
    }
}
