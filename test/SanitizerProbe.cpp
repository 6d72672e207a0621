#include <QCoreApplication>
#include <QThread>

#include <atomic>
#include <cstdio>
#include <memory>

// A second process for the sanitizer settings tests: it does one thing that
// the leak check at its exit must judge.
//   SanitizerProbe receiver-race   receivers destroyed while another thread queues calls to them
//   SanitizerProbe leak            an object never freed

namespace {

// Enough rounds that a receiver goes in the middle of a queued call many
// times over, on one core as on many.
constexpr int raceRounds = 20000;

class Ticker : public QObject
{
    Q_OBJECT

signals:
    void tick(double value);
};

class Listener : public QObject
{
    Q_OBJECT

public slots:
    void hear(double /*value*/) {}
};

void raceReceivers()
{
    Ticker ticker;
    std::atomic<bool> stop{false};
    const std::unique_ptr<QThread> emitter(QThread::create([&ticker, &stop] {
        while (!stop) {
            emit ticker.tick(1.0);
        }
    }));
    emitter->start();
    for (int round = 0; round < raceRounds; ++round) {
        const auto listener = std::make_unique<Listener>();
        QObject::connect(&ticker, &Ticker::tick, listener.get(), &Listener::hear);
        QCoreApplication::processEvents();
    }
    stop = true;
    emitter->wait();
}

} // namespace

int main(int argc, char* argv[])
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s receiver-race|leak\n", argv[0]);
        return 2;
    }
    QCoreApplication app(argc, argv);
    const QByteArray mode(argv[1]);
    if (mode == "receiver-race") {
        raceReceivers();
        return 0;
    }
    if (mode == "leak") {
        // Held by nothing once this statement ends.
        (new Listener)->setObjectName(QStringLiteral("lost"));
        return 0;
    }
    std::fprintf(stderr, "unknown mode %s\n", argv[1]);
    return 2;
}

#include "SanitizerProbe.moc"
