// A fake player changes track; the bridge, fed by the real backend, sets the composition's inputs.
#include "PlayersFixture.h"

#include "platform/mpris/MprisBackend.h"
#include "platform/qt/QtImageDecoder.h"
#include "src/Notif.h"
#include "tests/fakes/FakeCompositionView.h"

#include <QCoreApplication>
#include <QTest>

namespace players_test {
namespace {

using EndToEnd = BridgeFixture;

// Follows one track change all the way from a fake player's D-Bus signal to the inputs set on a
// fake composition view. A first track is shown and its inputs thrown away, so that the recorded
// list holds only what the change caused. Order, number and values of the inputs are all checked.
TEST_F(EndToEnd, TrackChangeSetsTheFullInputSequence)
{
    FakeMprisPlayer& spotify = addPlayer(QStringLiteral("org.mpris.MediaPlayer2.spotify"),
        playingTrack(QStringLiteral("/t/1"), QStringLiteral("Before")));
    QObject owner;
    install(platform::mpris::startPlayerBackends(QDBusConnection::sessionBus(), center, options, &owner));
    auto view = std::make_shared<fakes::FakeCompositionView>();
    auto notif = std::make_shared<Notif>();
    notif->setQc(view);
    notif->turnOnNotifications();
    // The first track must have been posted before the inputs are cleared, or its late arrivals
    // would be counted with those of the change.
    ASSERT_TRUE(QTest::qWaitFor([&] { return postsNamed("com.spotify.client.PlaybackStateChanged").size() == 1; }));
    view->inputs.clear();

    QVariantMap next = playingTrack(
        QStringLiteral("/t/2"), QStringLiteral("Song"), fileUrlWith(pngBytes(32, 32), QStringLiteral("e2e.png")));
    // toMap() returns a copy, so the edited metadata has to be put back into the properties below.
    QVariantMap metadata = next.value(QStringLiteral("Metadata")).toMap();
    metadata[QStringLiteral("xesam:artist")] = QStringList {QStringLiteral("Artist")};
    metadata[QStringLiteral("xesam:album")] = QStringLiteral("Album");
    // The length is in microseconds: 187'654'321 becomes 187 whole seconds. Rounding would give
    // 188, so this also pins down that the fraction is cut off.
    metadata[QStringLiteral("mpris:length")] = QVariant::fromValue(qulonglong(187'654'321));
    next[QStringLiteral("Metadata")] = metadata;
    next[QStringLiteral("Position")] = QVariant::fromValue(qlonglong(3'000'000));
    spotify.change(next);
    // The wait accepts eight or more inputs and the later assertion exactly eight, so a surplus
    // input fails the test instead of passing unseen.
    ASSERT_TRUE(QTest::qWaitFor([&] { return view->inputs.size() >= 8; }));
    notif->turnOffNotifications();

    const auto& inputs = view->inputs;
    ASSERT_EQ(inputs.size(), 8u);
    // "Position" comes twice: first 0 with the new track, then, after the artwork, the 3 s that
    // the player reported as 3'000'000 microseconds.
    const std::vector<std::string> keys {
        "Song", "Artist", "Album", "Duration", "State", "Position", "Artwork", "Position"};
    for (size_t i = 0; i < keys.size(); ++i)
        EXPECT_EQ(inputs[i].key, keys[i]) << "input " << i;
    EXPECT_EQ(inputs[0].value, platform::InputValue(std::string("Song")));
    EXPECT_EQ(inputs[1].value, platform::InputValue(std::string("Artist")));
    EXPECT_EQ(inputs[2].value, platform::InputValue(std::string("Album")));
    EXPECT_EQ(inputs[3].value, platform::InputValue(std::int64_t {187}));
    EXPECT_EQ(inputs[4].value, platform::InputValue(true));
    EXPECT_EQ(inputs[5].value, platform::InputValue(std::int64_t {0}));
    // Fatal, because std::get on the next line would throw if the input held no image.
    ASSERT_TRUE(std::holds_alternative<platform::Image>(inputs[6].value));
    EXPECT_EQ(std::get<platform::Image>(inputs[6].value).pixelsWide(), 32) << "the track's artwork, not the icon";
    EXPECT_EQ(inputs[7].value, platform::InputValue(std::int64_t {3})) << "the position the player reported";
}

TEST_F(EndToEnd, EntryPointWatchesTheSessionBus)
{
    addPlayer(
        QStringLiteral("org.mpris.MediaPlayer2.vlc"), playingTrack(QStringLiteral("/t/1"), QStringLiteral("One")));
    // This overload is given only the notification center and has to find the bus by itself. VLC
    // is then read under the iTunes identifier, the one used here for a player other than Spotify.
    const auto real = platform::mpris::startPlayerBackends(center);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !posts.empty(); }));
    ASSERT_EQ(real.workspace->runningApplications().size(), 1u);
    EXPECT_EQ(platform::PlayerProxy(real.playerScripting->playerWithBundleIdentifier("com.apple.iTunes"))
                  .currentTrack()
                  .name(),
        std::optional<std::string>("One"));
}

} // namespace
} // namespace players_test
