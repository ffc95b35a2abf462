// Runs rx350-sim beside a test, on the bus of the current TestEnvironment.
#pragma once

#include <QElapsedTimer>
#include <QProcess>
#include <QStringList>
#include <QTest>

namespace rx350::testing {

class SimProcess {
public:
    SimProcess() = default;
    ~SimProcess() { Stop(); }
    SimProcess(const SimProcess&) = delete;
    SimProcess& operator=(const SimProcess&) = delete;

    // Starts the sim with `arguments` (plus --stdin) and waits until it is attached.
    bool Start(const QStringList& arguments = {}, int timeoutMs = 5000) {
#ifdef RX350_SIM_PATH
        process_.setProcessChannelMode(QProcess::SeparateChannels);
        process_.start(QStringLiteral(RX350_SIM_PATH), QStringList(arguments)
                                                           << QStringLiteral("--stdin"));
        if (!process_.waitForStarted(timeoutMs)) return false;
        QElapsedTimer clock;
        clock.start();
        while (clock.elapsed() < timeoutMs) {
            if (process_.state() != QProcess::Running) return false;
            output_ += process_.readAllStandardOutput();
            if (output_.contains("attached")) return true;
            process_.waitForReadyRead(50);
        }
#else
        (void)arguments;
        (void)timeoutMs;
#endif
        return false;
    }

    // Types one action line (see rx350-sim --list).
    void Send(const QString& line) {
        process_.write((line + QLatin1Char('\n')).toUtf8());
        process_.waitForBytesWritten(1000);
    }

    // Unplugs the instrument: SIGTERM, then waits for the end.
    void Stop() {
        if (process_.state() == QProcess::NotRunning) return;
        process_.terminate();
        if (!process_.waitForFinished(5000)) {
            process_.kill();
            process_.waitForFinished(2000);
        }
    }

    QProcess& process() {
        return process_;
    }

private:
    QProcess process_;
    QByteArray output_;
};

}  // namespace rx350::testing
