// Runs rx350-sim beside a test, on the bus of the current TestEnvironment; on the hidraw
// backend on the test bed's ports, where it is plugged in as a hidraw node.
#pragma once

#include <QElapsedTimer>
#include <QProcess>
#include <QStringList>
#include <QTest>

#include "support/test_support.h"

#ifdef RX350_HIDRAW_BED
#include "hidraw/hidraw_bed.h"
#endif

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
        const int nameAt = static_cast<int>(arguments.indexOf(QStringLiteral("--name")));
        port_ = nameAt >= 0 && nameAt + 1 < arguments.size() ? arguments[nameAt + 1]
                                                             : QStringLiteral("rx350.hid");
#ifdef RX350_HIDRAW_BED
        HidrawBed* bed = TestBackend() == Backend::Hidraw ? HidrawBed::Get() : nullptr;
        if (bed) {
            QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
            environment.insert(QStringLiteral("RX350_HID_DIR"),
                               QString::fromStdString(bed->Ports()));
            process_.setProcessEnvironment(environment);
        }
#endif
        process_.start(QStringLiteral(RX350_SIM_PATH), QStringList(arguments)
                                                           << QStringLiteral("--stdin"));
        if (!process_.waitForStarted(timeoutMs)) return false;
        QElapsedTimer clock;
        clock.start();
        while (clock.elapsed() < timeoutMs) {
            if (process_.state() != QProcess::Running) return false;
            output_ += process_.readAllStandardOutput();
            if (output_.contains("attached")) {
#ifdef RX350_HIDRAW_BED
                if (bed) return !bed->WaitForNode(port_.toStdString(), timeoutMs).empty();
#endif
                return true;
            }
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
        if (process_.state() != QProcess::NotRunning) {
            process_.terminate();
            if (!process_.waitForFinished(5000)) {
                process_.kill();
                process_.waitForFinished(2000);
            }
        }
#ifdef RX350_HIDRAW_BED
        // The next test must not meet the node of this one.
        if (TestBackend() == Backend::Hidraw)
            if (HidrawBed* bed = HidrawBed::Get(); bed && !port_.isEmpty())
                bed->WaitUntilUnplugged(port_.toStdString());
#endif
    }

    QProcess& process() {
        return process_;
    }

private:
    QProcess process_;
    QByteArray output_;
    QString port_;
};

}  // namespace rx350::testing
