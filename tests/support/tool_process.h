// Runs rx350-tool beside a test, on the bus and locks of the current TestEnvironment.
#pragma once

#include <QByteArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QStringList>

namespace rx350::testing {

struct ToolRun {
    int exitCode = -1;
    QString out, err;
    // Standard output as the one JSON document of --json (empty when it is none).
    QJsonObject Json() const { return QJsonDocument::fromJson(out.toUtf8()).object(); }
};

// Runs `rx350-tool ARGS` to its end (the environment, with its bus and lock folders, is inherited).
inline ToolRun RunTool(const QStringList& arguments, int timeoutMs = 60000) {
    ToolRun run;
#ifdef RX350_TOOL_PATH
    QProcess process;
    process.start(QStringLiteral(RX350_TOOL_PATH), arguments);
    if (!process.waitForFinished(timeoutMs)) {
        process.kill();
        process.waitForFinished(2000);
        run.err = QStringLiteral("rx350-tool did not end");
        return run;
    }
    run.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    run.out = QString::fromUtf8(process.readAllStandardOutput());
    run.err = QString::fromUtf8(process.readAllStandardError());
#else
    (void)arguments;
    (void)timeoutMs;
#endif
    return run;
}

}  // namespace rx350::testing
