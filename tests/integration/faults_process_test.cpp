// The program as a process: killed with SIGKILL while it owns the instrument, the next copy owns
// it again (no stale lock); started beside an Options.ini that cannot be read or written, or that
// holds garbage, it comes up and takes the instrument all the same.
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>
#include <memory>

#include "support/sim_process.h"
#include "support/test_support.h"

using namespace rx350;
using testing::SimProcess;

namespace {

// The program's first identity read, one second after it owns the instrument, is the sign from
// outside that a copy got past its window and holds the instrument: an occupied copy or one
// that ended at start sends nothing.
constexpr char kIdentityAsked[] = "device info asked";
constexpr int kStartMs = 15000;

struct SimLog {
    SimProcess& sim;
    QByteArray text;
    int Count(const char* what) {
        text += sim.process().readAllStandardError();
        return static_cast<int>(text.count(what));
    }
};

std::unique_ptr<QProcess> StartProgram(const QString& path) {
    auto program = std::make_unique<QProcess>();
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("QT_QPA_PLATFORM", "offscreen");
    program->setProcessEnvironment(environment);
    program->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    program->start(path, {});
    return program;
}

void Kill(QProcess& program) {
    program.kill();
    program.waitForFinished(5000);
}

}  // namespace

class FaultsProcessTest : public QObject {
    Q_OBJECT
    std::unique_ptr<testing::TestEnvironment> env_;

private slots:
    void init() { env_ = std::make_unique<testing::TestEnvironment>(); }
    void cleanup() { env_.reset(); }

    void aKilledOwnerLeavesNoStaleLock() {
        SimProcess sim;
        QVERIFY(sim.Start());
        SimLog log{sim, {}};
        auto first = StartProgram(RX350_APP_PATH);
        QVERIFY(first->waitForStarted());
        QTRY_VERIFY_WITH_TIMEOUT(log.Count(kIdentityAsked) >= 1, kStartMs);

        Kill(*first);
        QCOMPARE(first->exitStatus(), QProcess::CrashExit);
        const int before = log.Count(kIdentityAsked);
        auto second = StartProgram(RX350_APP_PATH);
        QVERIFY(second->waitForStarted());
        QTRY_VERIFY_WITH_TIMEOUT(log.Count(kIdentityAsked) > before, kStartMs);
        QCOMPARE(second->state(), QProcess::Running);
        Kill(*second);
    }

    void badOptionsFilesDoNotStopTheProgram_data() {
        QTest::addColumn<QString>("kind");
        QTest::newRow("a folder in its place") << "folder";
        QTest::newRow("4 MB of random bytes") << "random";
        QTest::newRow("a number too large") << "large";
        QTest::newRow("no permissions") << "unreadable";
    }
    void badOptionsFilesDoNotStopTheProgram() {
        QFETCH(QString, kind);
        // A copy of the program (its payload table travels with it) beside its own Options.ini.
        QTemporaryDir dir;
        const QString program = dir.path() + "/rx350";
        QVERIFY(QFile::copy(RX350_APP_PATH, program));
        QVERIFY(
            QFile::setPermissions(program, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
        const QString options = dir.path() + "/Options.ini";
        if (kind == "folder") {
            QVERIFY(QDir(dir.path()).mkdir("Options.ini"));
        } else {
            QFile file(options);
            QVERIFY(file.open(QIODevice::WriteOnly));
            if (kind == "random") {
                QByteArray bytes(4 << 20, Qt::Uninitialized);
                QRandomGenerator generator(350);
                generator.fillRange(reinterpret_cast<quint32*>(bytes.data()), bytes.size() / 4);
                file.write(bytes);
            } else {
                file.write("[Options]\nSkinIndex=99999999999999999999999\n");
            }
            file.close();
            if (kind == "unreadable") QVERIFY(file.setPermissions(QFile::Permissions()));
        }

        SimProcess sim;
        QVERIFY(sim.Start());
        SimLog log{sim, {}};
        auto copy = StartProgram(program);
        QVERIFY(copy->waitForStarted());
        QTRY_VERIFY_WITH_TIMEOUT(log.Count(kIdentityAsked) >= 1, kStartMs);
        QCOMPARE(copy->state(), QProcess::Running);
        Kill(*copy);
        QFile::setPermissions(options, QFile::ReadOwner | QFile::WriteOwner);
    }
};

QTEST_MAIN(FaultsProcessTest)
#include "faults_process_test.moc"
