/*
 * Lets a later start reach the running copy over a local socket in the lock folder, and reports a
 * lock folder that cannot be used. AskRunningCopyToComeForward connects, writes one line and
 * disconnects. Once Listen has succeeded, ComeForwardListener turns each accepted connection into
 * one comeForward signal. ReportLockUnusable writes the translated text to stderr and to an error
 * box, and returns the exit code.
 */
#include "ui/frame/single_instance.h"

#include <QCoreApplication>
#include <QLocalServer>
#include <QLocalSocket>
#include <cstdio>

#include "system/instance_lock.h"
#include "ui/widgets/notices.h"

namespace rx350::shell {

QString ComeForwardSocketPath() {
    return QString::fromStdString(platform::InstanceLock::Directory()) + "/Keldris.sock";
}

bool AskRunningCopyToComeForward(int timeoutMs) {
    QLocalSocket socket;
    socket.connectToServer(ComeForwardSocketPath());
    if (!socket.waitForConnected(timeoutMs)) return false;
    socket.write("forward\n");
    const bool sent = socket.waitForBytesWritten(timeoutMs);
    socket.disconnectFromServer();
    // The wait happens only when the disconnect did not finish at once, so the close completes
    // before the socket is destroyed at the end of the scope.
    if (socket.state() != QLocalSocket::UnconnectedState) socket.waitForDisconnected(timeoutMs);
    return sent;
}

ComeForwardListener::ComeForwardListener(QObject* parent)
    : QObject(parent), server_(new QLocalServer(this)) {
    server_->setSocketOptions(QLocalServer::UserAccessOption);
    connect(server_, &QLocalServer::newConnection, this, [this] {
        while (QLocalSocket* peer = server_->nextPendingConnection()) {
            // The request is the connection itself; what the peer writes is not looked at.
            connect(peer, &QLocalSocket::disconnected, peer, &QObject::deleteLater);
            peer->disconnectFromServer();
            emit comeForward();
        }
    });
}

bool ComeForwardListener::Listen() {
    const QString path = ComeForwardSocketPath();
    // removeServer deletes a socket file left on the path, which would otherwise make listen fail.
    QLocalServer::removeServer(path);
    return server_->listen(path);
}

QString LockUnusableText(const QString& detail) {
    return QCoreApplication::translate(
               "SingleInstance",
               "无法使用锁文件夹，程序不能确认是否已有一个副本在运行，因此不会启动。\n"
               "原因：%1\n请让该文件夹只属于当前用户（权限 0700），或删除它后重新启动。")
        .arg(detail);
}

int ReportLockUnusable(const QString& detail) {
    const QString text = LockUnusableText(detail);
    std::fprintf(stderr, "rx350: %s\n", text.toUtf8().constData());
    std::fflush(stderr);
    platform::Notices().Error(text);
    return kLockUnusableExitCode;
}

}  // namespace rx350::shell
