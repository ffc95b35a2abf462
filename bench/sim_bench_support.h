// What the benchmarks that run against rx350-sim share: a private bus and lock folder, the
// simulator attached to it, and this process's CPU time.
#pragma once

#include <sys/stat.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QStringList>
#include <QTemporaryDir>
#include <cstdlib>
#include <ctime>
#include <string>

namespace rx350::bench {

// A private bus and lock folder for one measurement.
struct PrivateBus {
    QTemporaryDir dir;
    PrivateBus() {
        chmod(qPrintable(dir.path()), 0700);
        mkdir(qPrintable(dir.path() + "/locks"), 0700);
        setenv("RX350_HID_DIR", qPrintable(dir.path()), 1);
        setenv("RX350_LOCK_DIR", qPrintable(dir.path() + "/locks"), 1);
    }
    std::string DevicePath() const { return (dir.path() + "/rx350.hid").toStdString(); }
};

// rx350-sim on the current bus, stopped when it goes out of scope.
struct Sim {
    QProcess process;
    bool Start(const QStringList& arguments) {
        process.start(QStringLiteral(RX350_SIM_PATH), arguments);
        QByteArray out;
        QElapsedTimer clock;
        clock.start();
        while (clock.elapsed() < 5000 && process.state() != QProcess::NotRunning) {
            process.waitForReadyRead(50);
            out += process.readAllStandardOutput();
            if (out.contains("attached")) return true;
        }
        return false;
    }
    ~Sim() {
        process.terminate();
        process.waitForFinished(5000);
    }
};

inline double CpuSeconds() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

}  // namespace rx350::bench
