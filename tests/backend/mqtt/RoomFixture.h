#pragma once

#include "FakeMprisPlayer.h"
#include "MosquittoBroker.h"

#include "RecordingLog.h"
#include "platform/Backends.h"
#include "platform/InProcessNotificationCenter.h"
#include "platform/mpris/MprisBackend.h"
#include "platform/mqtt/MqttFollower.h"
#include "platform/mqtt/MqttLeader.h"

#include <gtest/gtest.h>

#include <QObject>

#include <memory>
#include <vector>

namespace mqtt_test {

// One display that sees a fake player and follows it on a real mosquitto, as a user's screens would.
struct Follower {
    std::shared_ptr<platform::InProcessNotificationCenter> center
        = std::make_shared<platform::InProcessNotificationCenter>();
    std::vector<platform::Notification> posts;
    std::unique_ptr<platform::mqtt::MqttFollower> follower;
    std::shared_ptr<platform::PlayerScripting> scripting;
    std::shared_ptr<platform::Workspace> workspace;

    // The Name of the last notification posted; "(none)" before any.
    std::string lastName() const;
    const platform::UserInfo* lastUserInfo() const;
    platform::PlayerProxy proxy(const char* identity) const;
};

// A room: a broker, a leader fed by a fake MPRIS2 player on the private bus, and followers.
class Room : public ::testing::Test {
public:
    explicit Room(testsupport::MosquittoBroker::Kind kind = testsupport::MosquittoBroker::Kind::plain);
    ~Room() override;
    void SetUp() override { ASSERT_TRUE(broker.start()); }

    // How both kinds of display reach the broker in these tests: quick retries, so reconnects are quick too.
    platform::mqtt::ConnectionOptions connection() const;

    testsupport::FakeMprisPlayer& addPlayer(const QVariantMap& properties);
    void startLeader(platform::mqtt::ConnectionOptions options, bool homeAssistant = false);
    void startLeader() { startLeader(connection()); }
    Follower& addFollower(platform::mqtt::ConnectionOptions options);
    Follower& addFollower() { return addFollower(connection()); }

    // Waits (bounded) until every follower's last notification names `title` and its proxy says so too.
    bool followersShow(const std::string& title);
    int logLinesWith(const std::string& fragment) const;

    testsupport::MosquittoBroker broker;
    platform::mqtt::Topics topics {"ravezavo/test-room"};
    std::shared_ptr<testsupport::RecordingLog> log = std::make_shared<testsupport::RecordingLog>();
    std::unique_ptr<testsupport::FakeMprisPlayer> player;
    std::unique_ptr<QObject> playersOwner;
    std::shared_ptr<platform::InProcessNotificationCenter> leaderCenter
        = std::make_shared<platform::InProcessNotificationCenter>();
    platform::mpris::PlayerBackends players;
    std::unique_ptr<platform::mqtt::MqttLeader> leader;
    std::vector<std::unique_ptr<Follower>> followers;

private:
    platform::Backends saved_;
};

// A track of the fake player, with a cover of this colour in a temporary file.
QVariantMap trackWithCover(const QString& id, const QString& title, unsigned colour);

} // namespace mqtt_test
