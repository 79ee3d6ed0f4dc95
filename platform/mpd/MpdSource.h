#pragma once

#include "platform/mpd/MpdClient.h"

#include <QObject>

#include <atomic>
#include <memory>

namespace platform::mpd {

// The GUI thread's side of one MPD server: the client's newest snapshot, taken over by a queued call (a
// newer one replaces one not yet taken, so nothing queues up), and its log lines written from here.
class MpdSource final : public QObject {
    Q_OBJECT
public:
    explicit MpdSource(ClientOptions options, QObject* parent = nullptr);
    ~MpdSource() override;

    const ServerAddress& server() const { return server_; }
    // What the server plays, as last taken over on this thread.
    const Snapshot& current() const { return current_; }
    void send(Client::Command command) { client_->send(command); }

signals:
    void changed();

private:
    void takeOver();

    ServerAddress server_;
    Snapshot current_;
    std::shared_ptr<std::atomic<bool>> queued_ = std::make_shared<std::atomic<bool>>(false);
    std::unique_ptr<Client> client_;
};

} // namespace platform::mpd
