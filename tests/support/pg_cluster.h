// A private PostgreSQL server for one test: Debian's initdb and pg_ctl in a temporary folder,
// listening on a Unix socket in that folder only (no TCP port). PostgreSQL refuses to run as
// root, so under root (CI) every server command runs as the unprivileged user nobody.
#pragma once

#include <grp.h>
#include <pwd.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QUrl>

namespace rx350::testing {

class PgCluster {
public:
    // `durable` off (tests): the server skips fsync, as nothing must survive a power cut.
    explicit PgCluster(bool durable = false) : durable_(durable) {}
    ~PgCluster() { Stop(); }
    PgCluster(const PgCluster&) = delete;
    PgCluster& operator=(const PgCluster&) = delete;

    // Creates the cluster with a superuser "rx350" (no password, socket only) and a user
    // "station" that must give the password "station-pw", then starts it.
    bool Start() {
        bin_ = FindBin();
        if (bin_.isEmpty())
            return Fail("no PostgreSQL server programs (apt-get install postgresql)");
        if (!dir_.isValid()) return Fail("no temporary folder");
        if (geteuid() == 0) {
            const passwd* nobody = getpwnam("nobody");
            const group* nogroup = getgrnam("nogroup");
            if (!nobody || !nogroup) return Fail("no user nobody to run the server as");
            if (chown(qPrintable(dir_.path()), nobody->pw_uid, nogroup->gr_gid) != 0)
                return Fail("cannot hand the folder to nobody");
        }
        if (!Run("initdb", {"-D", Data(), "-U", "rx350", "-A", "trust", "-E", "UTF8", "--locale=C",
                            "--no-sync"}))
            return false;
        QFile hba(Data() + "/pg_hba.conf");
        if (!hba.open(QIODevice::WriteOnly | QIODevice::Truncate)) return Fail("pg_hba.conf");
        hba.write("local all station scram-sha-256\nlocal all all trust\n");
        hba.close();
        if (!Resume()) return false;
        return Sql("CREATE ROLE station LOGIN PASSWORD 'station-pw'") &&
               Sql("CREATE DATABASE plant OWNER station");
    }

    // Starts a stopped cluster again.
    bool Resume() {
        return Run("pg_ctl",
                   {"-D", Data(), "-l", dir_.path() + "/server.log", "-w", "-t", "30", "-o",
                    "-k " + dir_.path() + " -c listen_addresses= -p 5432 -c fsync=off", "start"});
    }
    // Stops the server: "fast" ends its sessions cleanly, "immediate" is a crash.
    void Stop(const QString& mode = QStringLiteral("fast")) {
        if (!bin_.isEmpty() && QFile::exists(Data() + "/postmaster.pid"))
            Run("pg_ctl", {"-D", Data(), "-m", mode, "-w", "-t", "30", "stop"});
    }

    // The address of a database for `user`: a libpq URI naming the socket folder.
    QString Address(const QString& database = "plant", const QString& user = "rx350") const {
        return "postgresql:///" + database +
               "?host=" + QString::fromLatin1(QUrl::toPercentEncoding(dir_.path())) +
               "&port=5432&user=" + user;
    }
    QString Folder() const { return dir_.path(); }
    const QString& Error() const { return error_; }

    // Runs SQL as the superuser through psql.
    bool Sql(const QString& sql, const QString& database = "postgres") {
        QProcess psql;
        psql.start(PsqlPath(), {"-X", "-q", "-v", "ON_ERROR_STOP=1", "-h", dir_.path(), "-p",
                                "5432", "-U", "rx350", "-d", database, "-c", sql});
        if (!psql.waitForFinished(60000) || psql.exitCode() != 0)
            return Fail("psql: " + QString::fromLocal8Bit(psql.readAllStandardError()));
        return true;
    }
    // One value that a query returns, as text.
    QString Value(const QString& sql, const QString& database = "plant") {
        QProcess psql;
        psql.start(PsqlPath(), {"-X", "-q", "-A", "-t", "-h", dir_.path(), "-p", "5432", "-U",
                                "rx350", "-d", database, "-c", sql});
        psql.waitForFinished(60000);
        return QString::fromLocal8Bit(psql.readAllStandardOutput()).trimmed();
    }

private:
    static QString FindBin() {
        const QDir versions(QStringLiteral("/usr/lib/postgresql"));
        for (const QString& version :
             versions.entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name | QDir::Reversed))
            if (QFile::exists(versions.filePath(version + "/bin/initdb")))
                return versions.filePath(version + "/bin");
        return {};
    }
    QString PsqlPath() const {
        return QFile::exists(bin_ + "/psql") ? bin_ + "/psql" : QStringLiteral("psql");
    }
    QString Data() const { return dir_.path() + "/data"; }

    bool Run(const QString& program, QStringList arguments) {
        QProcess process;
        process.setProcessChannelMode(QProcess::MergedChannels);
        QString command = bin_ + "/" + program;
        if (geteuid() == 0) {
            arguments.prepend(command);
            arguments = QStringList{"--reuid=nobody", "--regid=nogroup", "--clear-groups", "--"} +
                        arguments;
            command = QStringLiteral("setpriv");
        }
        process.setWorkingDirectory(dir_.path());
        process.start(command, arguments);
        if (!process.waitForFinished(120000) || process.exitCode() != 0)
            return Fail(program + ": " + QString::fromLocal8Bit(process.readAll()));
        return true;
    }
    bool Fail(const QString& why) {
        error_ = why;
        return false;
    }

    bool durable_ = false;
    // Under root the folder must be one nobody can reach: always below /tmp then.
    QTemporaryDir dir_{geteuid() == 0 ? QStringLiteral("/tmp/rx350-pg-XXXXXX")
                                      : QDir::tempPath() + QStringLiteral("/rx350-pg-XXXXXX")};
    QString bin_;
    QString error_;
};

}  // namespace rx350::testing
