/*
 * Runs a real mpd for tests out of a temporary folder that holds its music, database, state and
 * logs. The constructor makes the music folder and picks the port, so both can be used before
 * start(). start() writes the configuration, launches mpd and returns once the port answers;
 * stop() ends the process but leaves the folder, from which a later start() carries on.
 */
#include "MpdServer.h"
#include "LocalPorts.h"

#include <QDir>
#include <QFile>

#include <cstdio>

namespace testsupport {

MpdServer::MpdServer(QString password)
    : password_(std::move(password))
{
    QDir(dir_.path()).mkpath(QStringLiteral("music"));
    port_ = freePort();
}

MpdServer::~MpdServer()
{
    stop();
}

bool MpdServer::start()
{
    if (running())
        return true;
    // Each arg() call fills the lowest place markers left: the three paths take %1 to %3, then the
    // port %4 and the state file %5, though %5 stands before %4 in the text.
    QString config = QStringLiteral("music_directory \"%1\"\n"
                                    "db_file \"%2\"\n"
                                    "log_file \"%3\"\n"
                                    "state_file \"%5\"\n"
                                    "bind_to_address \"127.0.0.1\"\n"
                                    "port \"%4\"\n"
                                    "auto_update \"no\"\n"
                                    "zeroconf_enabled \"no\"\n"
                                    "audio_output {\n type \"null\"\n name \"null\"\n mixer_type \"none\"\n}\n")
                         .arg(musicFolder(), path(QStringLiteral("database")), path(QStringLiteral("mpd.log")))
                         .arg(port_)
                         .arg(path(QStringLiteral("state")));
    // Clients that send the password get all four permissions; the empty default leaves others
    // with none.
    if (!password_.isEmpty())
        config += QStringLiteral("password \"%1@read,add,control,admin\"\ndefault_permissions \"\"\n").arg(password_);
    QFile file(path(QStringLiteral("mpd.conf")));
    if (!file.open(QIODevice::WriteOnly) || file.write(config.toUtf8()) < 0)
        return false;
    // Closed now so the text is flushed to disk before mpd reads it.
    file.close();
    process_ = std::make_unique<QProcess>();
    process_->setProcessChannelMode(QProcess::MergedChannels);
    process_->setStandardOutputFile(path(QStringLiteral("mpd.out")), QIODevice::Append);
    // Without --no-daemon mpd would detach, and the QProcess would no longer stand for the server.
    process_->start(QStringLiteral("mpd"), {QStringLiteral("--no-daemon"), path(QStringLiteral("mpd.conf"))});
    if (!process_->waitForStarted(10000)) {
        std::fprintf(stderr, "cannot start mpd: %s\n", qPrintable(process_->errorString()));
        return false;
    }
    if (!waitUntilServing(*process_, port_)) {
        // Both are printed because errors from before mpd opens its log file go to its output
        // instead.
        for (const char* name : {"mpd.out", "mpd.log"}) {
            QFile log(path(QString::fromLatin1(name)));
            log.open(QIODevice::ReadOnly);
            std::fprintf(stderr, "mpd did not come up on port %d (%s):\n%s\n", port_, name, log.readAll().constData());
        }
        return false;
    }
    return true;
}

void MpdServer::stop()
{
    endServer(process_);
}

bool MpdServer::running() const
{
    return process_ && process_->state() == QProcess::Running;
}

} // namespace testsupport
