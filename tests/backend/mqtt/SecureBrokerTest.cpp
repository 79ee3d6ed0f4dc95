// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The ravezavo developers

// Brokers that want to know who connects: a password file, and TLS with a certificate made for the test.
#include "RoomFixture.h"

#include <QDateTime>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <cstdlib>
#include <string>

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
    // The line says which check failed, not only that TLS did.
    EXPECT_EQ(logLinesWith(
                  "TLS: the broker's certificate is not from a trusted certificate authority: self-signed certificate"),
        1)
        << log->text();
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

// Certificates of the test's own making, with the openssl command in a folder of their own: an authority, and
// broker certificates signed by it.
class TestAuthority {
public:
    bool make()
    {
        return openssl({QStringLiteral("req"), QStringLiteral("-x509"), QStringLiteral("-newkey"), QStringLiteral("ec"),
            QStringLiteral("-pkeyopt"), QStringLiteral("ec_paramgen_curve:prime256v1"), QStringLiteral("-nodes"),
            QStringLiteral("-keyout"), key(kSelf), QStringLiteral("-out"), certificate(kSelf), QStringLiteral("-days"),
            QStringLiteral("2"), QStringLiteral("-subj"), QStringLiteral("/CN=Test authority")});
    }
    // A certificate named `name` for `altNames` (subjectAltName), valid from `fromDays` to `untilDays` from now.
    bool sign(const QString& name, const QString& altNames, int fromDays, int untilDays)
    {
        // openssl ca, as x509 -req sets no start date: its configuration, its empty database and its serial.
        const QString configuration = QStringLiteral(
            "[ca]\ndefault_ca = test\n[test]\ndatabase = %1\nnew_certs_dir = %2\nserial = %3\ndefault_md = sha256\n"
            "policy = anything\nunique_subject = no\n[anything]\ncommonName = supplied\n")
                                          .arg(dir_.filePath(QStringLiteral("index.txt")), dir_.path(),
                                              dir_.filePath(QStringLiteral("serial")));
        const QString request = dir_.filePath(name + QStringLiteral(".csr"));
        const QString extensions = dir_.filePath(name + QStringLiteral(".ext"));
        const auto date = [](int days) {
            return QDateTime::currentDateTimeUtc().addDays(days).toString(QStringLiteral("yyyyMMddHHmmss'Z'"));
        };
        return write(QStringLiteral("ca.cnf"), configuration.toUtf8()) && write(QStringLiteral("index.txt"), {})
            && (QFile::exists(dir_.filePath(QStringLiteral("serial"))) || write(QStringLiteral("serial"), "01\n"))
            && write(name + QStringLiteral(".ext"), QStringLiteral("subjectAltName=%1\n").arg(altNames).toUtf8())
            && openssl(
                {QStringLiteral("req"), QStringLiteral("-newkey"), QStringLiteral("ec"), QStringLiteral("-pkeyopt"),
                    QStringLiteral("ec_paramgen_curve:prime256v1"), QStringLiteral("-nodes"), QStringLiteral("-keyout"),
                    key(name), QStringLiteral("-out"), request, QStringLiteral("-subj"), QStringLiteral("/CN=") + name})
            && openssl({QStringLiteral("ca"), QStringLiteral("-batch"), QStringLiteral("-notext"),
                QStringLiteral("-config"), dir_.filePath(QStringLiteral("ca.cnf")), QStringLiteral("-cert"),
                certificate(kSelf), QStringLiteral("-keyfile"), key(kSelf), QStringLiteral("-in"), request,
                QStringLiteral("-startdate"), date(fromDays), QStringLiteral("-enddate"), date(untilDays),
                QStringLiteral("-extfile"), extensions, QStringLiteral("-out"), certificate(name)});
    }
    QString file() const { return certificate(kSelf); }
    QString certificate(const QString& name) const { return dir_.filePath(name + QStringLiteral(".pem")); }
    QString key(const QString& name) const { return dir_.filePath(name + QStringLiteral(".key")); }

private:
    static inline const QString kSelf = QStringLiteral("authority");
    static bool openssl(const QStringList& arguments)
    {
        QProcess process;
        process.start(QStringLiteral("openssl"), arguments);
        const bool done
            = process.waitForFinished(30000) && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
        if (!done)
            ADD_FAILURE() << "openssl " << arguments.join(' ').toStdString() << ": "
                          << process.readAllStandardError().toStdString();
        return done;
    }
    bool write(const QString& name, const QByteArray& content) const
    {
        QFile file(dir_.filePath(name));
        return file.open(QIODevice::WriteOnly) && file.write(content) == content.size();
    }
    QTemporaryDir dir_;
};

// A broker's certificate with one thing wrong, and what the log line then says.
struct TlsCheck {
    const char* name;
    const char* altNames; // whom the broker's certificate is made for
    int fromDays; // when it is valid, in days from now
    int untilDays;
    bool trusted; // the display names the authority that signed it (otherwise one of its own)
    const char* host; // what the display connects to
    const char* said; // in the line that says the broker cannot be reached; null: the display connects
};

class TlsChecks : public TlsRoom, public ::testing::WithParamInterface<TlsCheck> {
public:
    void SetUp() override
    {
        const TlsCheck& check = GetParam();
        ASSERT_TRUE(authority.make() && otherAuthority.make());
        ASSERT_TRUE(authority.sign(
            QStringLiteral("broker"), QString::fromLatin1(check.altNames), check.fromDays, check.untilDays));
        broker.useCertificate(authority.certificate(QStringLiteral("broker")), authority.key(QStringLiteral("broker")));
        TlsRoom::SetUp();
    }
    TestAuthority authority;
    TestAuthority otherAuthority;
};

TEST_P(TlsChecks, TheLineSaysWhichCheckFailed)
{
    const TlsCheck& check = GetParam();
    platform::mqtt::ConnectionOptions options = connection();
    options.host = check.host;
    options.tls = true;
    options.caFile = (check.trusted ? authority.file() : otherAuthority.file()).toStdString();
    Follower& follower = addFollower(options);
    if (!check.said) {
        // The certificates themselves are sound: each row below fails by its one fault.
        EXPECT_TRUE(QTest::qWaitFor([&] { return follower.follower->connection().isConnected(); }, 20000))
            << log->text();
        return;
    }
    ASSERT_TRUE(QTest::qWaitFor([&] { return logLinesWith("cannot reach the broker") >= 1; }, 20000)) << log->text();
    EXPECT_EQ(logLinesWith(std::string("(TLS: ") + check.said), 1) << log->text();
    EXPECT_FALSE(follower.follower->connection().isConnected());
    // A date is the broker's certificate's, not its authority's (valid from now to the day after tomorrow).
    const auto dated = QRegularExpression(QStringLiteral("valid (until|from) (\\w+ +\\d+ [\\d:]+ \\d+) GMT"))
                           .match(QString::fromStdString(log->text()));
    EXPECT_EQ(dated.hasMatch(), check.fromDays > 0 || check.untilDays < 0) << log->text();
    if (dated.hasMatch()) {
        QDateTime said = QDateTime::fromString(dated.captured(2).simplified(), QStringLiteral("MMM d HH:mm:ss yyyy"));
        said.setTimeSpec(Qt::UTC);
        const int days = dated.captured(1) == QLatin1String("until") ? check.untilDays : check.fromDays;
        EXPECT_LT(std::abs(said.secsTo(QDateTime::currentDateTimeUtc().addDays(days))), 3600)
            << dated.captured(2).toStdString();
    }
}

constexpr const char* kBothNames = "DNS:localhost,IP:127.0.0.1";

INSTANTIATE_TEST_SUITE_P(Table, TlsChecks,
    ::testing::Values(TlsCheck {"trusted_by_address", kBothNames, -1, 2, true, "127.0.0.1", nullptr},
        TlsCheck {"trusted_by_name", kBothNames, -1, 2, true, "localhost", nullptr},
        TlsCheck {"unknown_authority", kBothNames, -1, 2, false, "127.0.0.1",
            "the broker's certificate is not from a trusted certificate authority: unable to get local issuer "
            "certificate"},
        TlsCheck {
            "expired", kBothNames, -3, -1, true, "127.0.0.1", "the broker's certificate has expired: valid until "},
        TlsCheck {"not_yet_valid", kBothNames, 1, 3, true, "127.0.0.1",
            "the broker's certificate is not valid yet: valid from "},
        TlsCheck {"other_name_by_name", "DNS:elsewhere.example", -1, 2, true, "localhost",
            "the broker's certificate is made for another name than localhost: hostname mismatch"},
        TlsCheck {"other_name_by_address", "DNS:elsewhere.example,IP:127.0.0.2", -1, 2, true, "127.0.0.1",
            "the broker's certificate is made for another name than 127.0.0.1: IP address mismatch"}),
    [](const ::testing::TestParamInfo<TlsCheck>& row) { return std::string(row.param.name); });

} // namespace
} // namespace mqtt_test
