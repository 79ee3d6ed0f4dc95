// Brokers that want to know who connects: a password file, and TLS with a certificate made for the test.
#include "RoomFixture.h"

#include <QTest>

namespace mqtt_test {
namespace {

using Kind = testsupport::MosquittoBroker::Kind;

class PasswordRoom : public Room {
public:
    PasswordRoom()
        : Room(Kind::password)
    {
    }
};

class TlsRoom : public Room {
public:
    TlsRoom()
        : Room(Kind::tls)
    {
    }
};

TEST_F(PasswordRoom, RightCredentialsConnectWrongOnesAreRefusedAndNeverLogged)
{
    platform::mqtt::ConnectionOptions right = connection();
    right.username = testsupport::MosquittoBroker::kUser;
    right.password = testsupport::MosquittoBroker::kPassword;
    platform::mqtt::ConnectionOptions wrong = right;
    wrong.password = "wrong-password-also-secret";
    platform::mqtt::ConnectionOptions none = connection();

    addPlayer(testsupport::playingTrack(QStringLiteral("/t/1"), QStringLiteral("Members only")));
    startLeader(right);
    Follower& member = addFollower(right);
    ASSERT_TRUE(QTest::qWaitFor([&] { return member.lastName() == "Members only"; }, 20000)) << log->text();

    Follower& stranger = addFollower(wrong);
    Follower& anonymous = addFollower(none);
    ASSERT_TRUE(QTest::qWaitFor([&] { return logLinesWith("refused the connection") == 2; }, 20000)) << log->text();
    QTest::qWait(800); // several refused attempts: still one line each
    EXPECT_EQ(logLinesWith("refused the connection"), 2) << log->text();
    EXPECT_TRUE(stranger.posts.empty());
    EXPECT_TRUE(anonymous.posts.empty());
    EXPECT_FALSE(stranger.follower->connection().isConnected());
    for (const char* secret :
        {testsupport::MosquittoBroker::kPassword, "wrong-password-also-secret", testsupport::MosquittoBroker::kUser})
        EXPECT_EQ(log->text().find(secret), std::string::npos) << secret << " reached the log";
}

TEST_F(TlsRoom, TheNamedAuthorityIsTrustedTheSystemsAloneIsNot)
{
    platform::mqtt::ConnectionOptions trusted = connection();
    trusted.tls = true;
    trusted.caFile = broker.caFile().toStdString();
    platform::mqtt::ConnectionOptions systemOnly = connection();
    systemOnly.tls = true;
    platform::mqtt::ConnectionOptions plain = connection();

    addPlayer(testsupport::playingTrack(QStringLiteral("/t/1"), QStringLiteral("Encrypted")));
    startLeader(trusted);
    Follower& follower = addFollower(trusted);
    ASSERT_TRUE(QTest::qWaitFor([&] { return follower.lastName() == "Encrypted"; }, 20000)) << log->text();

    // The test's own certificate is in no system store, and a plain client does not speak TLS.
    Follower& doubting = addFollower(systemOnly);
    Follower& unencrypted = addFollower(plain);
    ASSERT_TRUE(QTest::qWaitFor([&] { return logLinesWith("cannot reach the broker") >= 2; }, 20000)) << log->text();
    EXPECT_TRUE(doubting.posts.empty());
    EXPECT_TRUE(unencrypted.posts.empty());
    EXPECT_FALSE(doubting.follower->connection().isConnected());
}

// Without mqtt-ca-file the system's store is asked; OpenSSL's store is where SSL_CERT_FILE says, so pointing it
// at the test's authority stands for a venue whose authority was added to the system.
TEST_F(TlsRoom, TheSystemsAuthoritiesAreAskedWithoutACaFile)
{
    const QByteArray saved = qgetenv("SSL_CERT_FILE");
    qputenv("SSL_CERT_FILE", broker.caFile().toUtf8());
    platform::mqtt::ConnectionOptions systemOnly = connection();
    systemOnly.tls = true;
    addPlayer(testsupport::playingTrack(QStringLiteral("/t/1"), QStringLiteral("Trusted by the system")));
    startLeader(systemOnly);
    Follower& follower = addFollower(systemOnly);
    EXPECT_TRUE(QTest::qWaitFor([&] { return follower.lastName() == "Trusted by the system"; }, 20000)) << log->text();
    if (saved.isNull())
        qunsetenv("SSL_CERT_FILE");
    else
        qputenv("SSL_CERT_FILE", saved);
}

} // namespace
} // namespace mqtt_test
