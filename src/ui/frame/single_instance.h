// The one running copy of the program: what a later start does when the lock "Keldris" is held
// (ask the running copy to come forward, then end quietly) or cannot be used at all (say so and
// end with an error).
#pragma once

#include <QObject>
#include <QString>

class QLocalServer;

namespace rx350::shell {

// Exit code of a start that could not check for a running copy.
constexpr int kLockUnusableExitCode = 2;

// The socket beside the lock files on which the running copy listens.
QString ComeForwardSocketPath();

// Asks the running copy to bring its window forward. False when it could not be reached (it is
// still starting, or it is gone); the caller ends quietly all the same.
bool AskRunningCopyToComeForward(int timeoutMs = 1000);

// The running copy's side: every connection on ComeForwardSocketPath() is one request. The
// folder of the socket is the private lock folder, so only this user's programs can connect.
class ComeForwardListener : public QObject {
    Q_OBJECT
public:
    explicit ComeForwardListener(QObject* parent = nullptr);
    // Listens; a socket file left by a killed copy is replaced (the caller holds the lock, so
    // no living copy owns it). False when the socket cannot be set up.
    bool Listen();

signals:
    void comeForward();

private:
    QLocalServer* server_;
};

// The operator's text for a lock folder that cannot be used, in the current language, with the
// reason in `detail`.
QString LockUnusableText(const QString& detail);

// Tells of an unusable lock folder on stderr and in an error box; returns the exit code.
int ReportLockUnusable(const QString& detail);

}  // namespace rx350::shell
