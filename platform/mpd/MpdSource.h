// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The ravezavo developers

#pragma once

#include "platform/mpd/MpdClient.h"

#include "platform/player/PlayerPresenter.h"
#include "platform/player/PlayerRegistry.h"

#include <QObject>
#include <QPointer>
#include <QString>

#include <atomic>
#include <memory>
#include <optional>

namespace platform::mpd {

struct SourceOptions {
    ClientOptions client;
    // Where the server's music folder is on this machine: a song's address is then a file here, so that the
    // .lrc beside it is found. Absent: songs have no address on this machine.
    std::optional<QString> musicFolder;
};

// One MPD server as one player of the shared model: the client's newest snapshot is taken over on the GUI
// thread by a queued call (a newer one replaces one not yet taken, so nothing queues up), turned into the
// player's model (texts capped, the cover decoded), and the presenter told. The player is registered while
// the server is connected; its log lines are written from here. It can be controlled (play/pause, next,
// previous) and says which song comes next.
class MpdSource final : public QObject {
    Q_OBJECT
public:
    MpdSource(SourceOptions options, std::shared_ptr<player::PlayerRegistry> registry,
        QPointer<player::PlayerPresenter> presenter, QObject* parent = nullptr);
    ~MpdSource() override;

    const ServerAddress& server() const { return server_; }
    // What the server plays, as last taken over on this thread.
    const Snapshot& current() const { return current_; }
    std::shared_ptr<const player::PlayerModel> model() const { return model_; }
    void send(Client::Command command) { client_->send(command); }

signals:
    void changed();

private:
    void takeOver();
    void fillModel();

    SourceOptions options_;
    ServerAddress server_;
    std::shared_ptr<player::PlayerRegistry> registry_;
    QPointer<player::PlayerPresenter> presenter_;
    Snapshot current_;
    std::shared_ptr<player::PlayerModel> model_;
    bool registered_ = false;
    std::shared_ptr<const platform::Bytes> decodedFrom_; // the cover bytes model_->artwork was made of
    std::shared_ptr<std::atomic<bool>> queued_ = std::make_shared<std::atomic<bool>>(false);
    std::unique_ptr<Client> client_;
};

} // namespace platform::mpd
