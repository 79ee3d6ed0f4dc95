// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The ravezavo developers

#pragma once

#include "platform/snapcast/SnapcastClient.h"

#include "platform/player/PlayerPresenter.h"
#include "platform/player/PlayerRegistry.h"

#include <QObject>
#include <QPointer>

#include <functional>
#include <memory>

namespace platform::snapcast {

// What fetches a cover for an address (the stream's artUrl) within the shared artwork limits; the result
// comes back later through the callback, null when there is none. Empty: covers are not fetched.
using ArtworkFetch = std::function<void(
    const QString& url, QObject* context, std::function<void(std::shared_ptr<const player::Artwork>)> done)>;

// One Snapcast server as one player of the shared model: the followed group's stream, registered while the
// server is connected and has a group to follow. Texts are capped, the clock anchored when the server's
// position arrived; it can be controlled when the stream's player can.
class SnapcastSource final : public QObject {
    Q_OBJECT
public:
    SnapcastSource(ClientOptions options, std::shared_ptr<player::PlayerRegistry> registry,
        QPointer<player::PlayerPresenter> presenter, ArtworkFetch fetchArtwork = {}, QObject* parent = nullptr);
    ~SnapcastSource() override;

    SnapcastClient& client() { return client_; }
    std::shared_ptr<const player::PlayerModel> model() const { return model_; }

private:
    void fillModel();

    SnapcastClient client_;
    std::shared_ptr<player::PlayerRegistry> registry_;
    QPointer<player::PlayerPresenter> presenter_;
    ArtworkFetch fetchArtwork_;
    std::shared_ptr<player::PlayerModel> model_;
    bool registered_ = false;
    QString artUrl_; // the address model_->artwork is (being) fetched from
};

} // namespace platform::snapcast
