#include "platform/mpd/MpdSource.h"

#include "platform/Log.h"

#include <QMetaObject>
#include <QPointer>

namespace platform::mpd {

MpdSource::MpdSource(ClientOptions options, QObject* parent)
    : QObject(parent)
    , server_(options.server)
{
    client_ = std::make_unique<Client>(std::move(options), [this, queued = queued_] {
        // Runs on the client's thread; at most one hand-over waits in the GUI thread's queue at a time.
        if (queued->exchange(true))
            return;
        QMetaObject::invokeMethod(
            this, [this] { takeOver(); }, Qt::QueuedConnection);
    });
}

// The client's thread is joined before the object goes, so no hand-over can arrive for a deleted object;
// one already queued is dropped with the object by Qt.
MpdSource::~MpdSource()
{
    client_.reset();
}

void MpdSource::takeOver()
{
    queued_->store(false);
    for (const std::string& line : client_->takeLines())
        platform::log(line);
    current_ = client_->snapshot();
    emit changed();
}

} // namespace platform::mpd
