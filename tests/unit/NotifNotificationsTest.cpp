// The players' notifications: registration and removal, and the exact sequence of inputs that one
// notification drives, for every shape of user information a poster may send.
#include "platform/PlatformError.h"
#include "platform/PlayerNames.h"
#include "src/Notif.h"
#include "tests/fakes/FakeCompositionView.h"
#include "tests/fakes/FakePlatform.h"

#include <gtest/gtest.h>

#include <limits>
#include <tuple>

namespace {

using fakes::bytes;
using fakes::FakeTrack;
using fakes::kITunesIdentity;
using fakes::kSpotifyIdentity;
using platform::OpaqueValue;
using platform::UserInfo;
using platform::Value;

// These two constants serve both as the names the tests post under and as the names expected in
// the registration list, so a sender and the check against it cannot drift apart.
constexpr const char* kITunesName = platform::kOtherPlayerNotification;
constexpr const char* kSpotifyName = platform::kSpotifyNotification;

using fakes::expect::absent;
using fakes::expect::flag;
using fakes::expect::integer;
using fakes::expect::keyed;
using fakes::expect::text;

// The two players as a notification's sender sees them.
struct Player {
    // Also the expected value of lastNotifPlayer() and the suffix of the generated test names, so
    // it may hold only letters, digits and underscores.
    const char* name; // "iTunes" / "Spotify"
    const char* identity;
    const char* notificationName;
    // The two players send their length under different keys. The tables therefore keep the length
    // apart from the rest and put it under this key for the player being run.
    const char* lengthKey;
    // True when the handler itself writes the user information to the log. Expected artwork is
    // chosen by this flag too, so a further player that logs would need artworkOf() changed.
    bool logs;
    // Calling through this pointer skips the notification center, so an exception from the handler
    // reaches the test instead of being caught and logged at dispatch.
    void (Notif::*handler)(const platform::Notification&);
};

const Player iTunesPlayer {"iTunes", platform::kOtherPlayerIdentity, kITunesName, platform::userinfo::kTotalTime, true,
    &Notif::iTunesNotifications};
const Player spotifyPlayer {"Spotify", platform::kSpotifyIdentity, kSpotifyName, platform::userinfo::kDuration, false,
    &Notif::spotifyNotifications};

// GoogleTest finds this overload through argument-dependent lookup, so a failing parameter is
// shown by its name and not as a dump of the struct's bytes.
void PrintTo(const Player& player, std::ostream* out)
{
    *out << player.name;
}

// Gives each test a bridge that already has a view and is registered with the fake center. Both
// players have a current track and a position, set up so that a full run ends in a player-specific
// cover and position 37.
class NotifNotificationsFixture : public testing::Test {
protected:
    void SetUp() override
    {
        // The fakes must be in place before turnOnNotifications(), because the registration has to
        // land on the fake center for post() to reach the bridge.
        fake.install();
        notif->setQc(view);
        notif->turnOnNotifications();

        // iTunes hands over artwork as raw bytes, so the decoder has to be told which image these
        // bytes become. Spotify's track below answers with a finished image and needs no such
        // entry.
        fake.imageDecoder->decodes(bytes("itunes art"), "itunes cover");
        FakeTrack iTunesTrack;
        iTunesTrack.artworks = {bytes("itunes art")};
        iTunes().track = iTunesTrack;
        iTunes().integerPosition = 37;
        iTunes().realPosition = 99.0; // must not be read: the flag is false

        FakeTrack spotifyTrack;
        spotifyTrack.artworkAnswers = {fakes::makeImage("spotify cover")};
        spotify().track = spotifyTrack;
        // The expected position is 37, which shows that the fraction is cut off: rounding would
        // give 38. It also equals the iTunes value, so both players can share one expected
        // sequence.
        spotify().realPosition = 37.6;
        spotify().integerPosition = 99; // must not be read: Spotify's position is always real
    }

    fakes::FakePlayer& iTunes() { return fake.players->player(kITunesIdentity); }
    fakes::FakePlayer& spotify() { return fake.players->player(kSpotifyIdentity); }
    std::string artworkOf(const Player& player) const
    {
        // The texts are in the form describeInputs() gives an image, so they can stand in an
        // expected sequence as they are.
        return player.logs ? "image <itunes cover>" : "image <spotify cover>";
    }

    // Declared first and so destroyed last: the bridge and the view are released while the fake
    // platform still exists.
    fakes::FakePlatform fake;
    std::shared_ptr<fakes::FakeCompositionView> view = std::make_shared<fakes::FakeCompositionView>();
    std::shared_ptr<Notif> notif = std::make_shared<Notif>();
};

// --- one notification, end to end through the center ---

class NotifNotificationSequence : public NotifNotificationsFixture, public testing::WithParamInterface<Player> { };

// Runs the whole path from post() through the center to the view. Position appears twice: 0 goes
// out with the track's data, and the position read from the player follows only after the artwork.
TEST_P(NotifNotificationSequence, InputsInOrderThenArtworkAndPosition)
{
    const auto& player = GetParam();
    // The length is in milliseconds and reaches the view in whole seconds, 121000 becoming 121.
    // "Persistent ID" drives no input; it is here to show that the log entry carries keys the
    // handler does not otherwise use.
    const UserInfo info {{"Name", std::string("Song 2")}, {"Artist", std::string("Blur")},
        {"Album", std::string("Blur")}, {player.lengthKey, std::int64_t {121000}},
        {"Player State", std::string("Playing")}, {"Persistent ID", std::int64_t {-4237}}};

    fake.notificationCenter->post(player.notificationName, info);

    EXPECT_EQ(fakes::describeInputs(view->inputs),
        keyed({{"Song", text("Song 2")}, {"Artist", text("Blur")}, {"Album", text("Blur")}, {"Duration", integer(121)},
            {"State", flag(true)}, {"Position", integer(0)}, {"Artwork", artworkOf(player)},
            {"Position", integer(37)}}));
    EXPECT_EQ(notif->lastNotifPlayer(), player.name);
    if (player.logs) {
        // The size has to be asserted, not just expected, because the loop below indexes the first
        // line. The separate search for each part catches a describe() that drops a field, which
        // the comparison with describe() alone would not notice.
        ASSERT_EQ(fake.log->lines(), std::vector<std::string> {platform::describe(info)});
        for (const char* part : {"Name", "Song 2", "Artist", "Blur", "Total Time", "121000", "Player State", "Playing",
                 "Persistent ID", "-4237"})
            EXPECT_NE(fake.log->lines()[0].find(part), std::string::npos) << part;
    } else {
        EXPECT_TRUE(fake.log->lines().empty());
    }
}

INSTANTIATE_TEST_SUITE_P(Players, NotifNotificationSequence, testing::Values(iTunesPlayer, spotifyPlayer),
    [](const auto& row) { return std::string(row.param.name); });

// A log sink that notes how far the handler had got when the entry was written.
class ProgressLog final : public platform::LogSink {
public:
    ProgressLog(const fakes::FakeCompositionView& view, const fakes::FakePlayerScripting& players)
        : view_(view)
        , players_(players)
    {
    }
    void write(std::string_view) override
    {
        // Records two counts at the moment of writing: inputs set on the view so far and entries
        // in the players' proxy log so far. The pair {0, 0} means that neither the view nor a
        // player had been touched.
        progressAtWrite.emplace_back(view_.inputs.size(), players_.proxyLog.size());
    }
    std::vector<std::pair<std::size_t, std::size_t>> progressAtWrite;

private:
    // Held by reference, so the view and the players must outlive this sink. In the test below the
    // fixture owns both.
    const fakes::FakeCompositionView& view_;
    const fakes::FakePlayerScripting& players_;
};

TEST_F(NotifNotificationsFixture, TheITunesEntryIsLoggedBeforeAnythingElseHappens)
{
    // Only the log is exchanged. The other backends are taken over from the fixture's fake, so the
    // handler still meets the same players and view.
    auto backends = fake.backends();
    const auto log = std::make_shared<ProgressLog>(*view, *fake.players);
    backends.log = log;
    platform::installBackends(backends);

    notif->iTunesNotifications({kITunesName, UserInfo {{"Name", std::string("x")}}});
    // Comparing the whole vector also checks that exactly one entry was written.
    EXPECT_EQ(log->progressAtWrite, (std::vector<std::pair<std::size_t, std::size_t>> {{0, 0}}));
}

// --- the conversion table: both players, every shape of user information ---

struct ConversionCase {
    const char* name;
    std::optional<UserInfo> info; // absent: the notification carries no user information
    std::optional<Value> length; // put under the player's own length key
    // Expected values in their printed form, as text(), integer(), flag() or absent give them, so
    // that a wrong kind fails as well as a wrong value.
    std::string song, artist, album, duration, state;
};

void PrintTo(const ConversionCase& c, std::ostream* out)
{
    *out << c.name;
}

class NotifConversion : public NotifNotificationsFixture,
                        public testing::WithParamInterface<std::tuple<ConversionCase, Player>> { };

// Calls the handler directly with one row for one player. The number and order of inputs are the
// same for every row; only the first five values vary.
TEST_P(NotifConversion, InputsOfTheRightKinds)
{
    const auto& [c, player] = GetParam();
    auto info = c.info;
    // The parameter is const, so the length goes into a copy. A row that gives a length must also
    // give user information, since an empty optional is dereferenced here otherwise.
    if (c.length)
        (*info)[player.lengthKey] = *c.length;

    (notif.get()->*player.handler)({player.notificationName, info});

    EXPECT_EQ(fakes::describeInputs(view->inputs),
        keyed({{"Song", c.song}, {"Artist", c.artist}, {"Album", c.album}, {"Duration", c.duration}, {"State", c.state},
            {"Position", integer(0)}, {"Artwork", artworkOf(player)}, {"Position", integer(37)}}));
    if (player.logs)
        EXPECT_EQ(fake.log->lines(), std::vector<std::string> {info ? platform::describe(*info) : "(null)"});
    else
        EXPECT_TRUE(fake.log->lines().empty());
}

// The common starting point for the rows: a playing track with no length, because the length key
// depends on the player.
const UserInfo plain {{"Name", std::string("Song 2")}, {"Artist", std::string("Blur")}, {"Album", std::string("Blur")},
    {"Player State", std::string("Playing")}};

// Takes the information by value, so the shared starting point stays unchanged and calls can be
// nested. A key that is already there gets the new value; a new key is added.
UserInfo with(UserInfo info, const std::string& key, Value value)
{
    info[key] = std::move(value);
    return info;
}

// Differs from with(..., Value {}), which keeps the key but gives it no value. The tables test
// both forms of a missing entry.
UserInfo without(UserInfo info, const std::string& key)
{
    info.erase(key);
    return info;
}

// Fixes the length as a 64-bit integer value. Rows that test a length of another kind build the
// Value themselves.
Value ms(std::int64_t value)
{
    return Value {value};
}

// A little over a million characters (1 << 20 is 1048576), to show that nothing is shortened on
// the way. Objects in one source file are initialised from top to bottom, so this string and the
// plain information must stay above the table that copies them.
const std::string longTitle(1 << 20, 'x');
// With a stream title that has a value, even an empty one, Song takes the stream title and Album
// takes the name: "Now: Tender" and "Song 2" in the stream row. Lengths are cut toward zero after
// division by 1000, so 999 gives 0, -1999 gives -1 and 215999.9 gives 215. 1e300 is first held at
// the largest 64-bit integer and then divided. State is true only for the exact text "Playing", so
// case, a trailing blank or another kind of value makes it false.
const ConversionCase conversionCases[] = {
    {"plain", plain, ms(121000), text("Song 2"), text("Blur"), text("Blur"), integer(121), flag(true)},
    {"paused_still_sets_everything", with(plain, "Player State", std::string("Paused")), ms(121000), text("Song 2"),
        text("Blur"), text("Blur"), integer(121), flag(false)},
    {"stream", with(plain, "Stream Title", std::string("Now: Tender")), ms(0), text("Now: Tender"), text("Blur"),
        text("Song 2"), integer(0), flag(true)},
    {"empty_stream_title_is_a_stream", with(plain, "Stream Title", std::string()), ms(0), text(""), text("Blur"),
        text("Song 2"), integer(0), flag(true)},
    {"stream_title_of_another_kind", with(plain, "Stream Title", std::int64_t {5}), ms(0), text("5"), text("Blur"),
        text("Song 2"), integer(0), flag(true)},
    {"stream_title_key_without_a_value_is_no_stream", with(plain, "Stream Title", Value {}), ms(0), text("Song 2"),
        text("Blur"), text("Blur"), integer(0), flag(true)},
    {"no_artist_no_album_stay_absent", without(without(plain, "Artist"), "Album"), ms(1000), text("Song 2"), absent,
        absent, integer(1), flag(true)},
    {"empty_texts_stay_empty",
        with(with(with(plain, "Name", std::string()), "Artist", std::string()), "Album", std::string()), ms(1000),
        text(""), text(""), text(""), integer(1), flag(true)},
    {"length_999_ms", plain, ms(999), text("Song 2"), text("Blur"), text("Blur"), integer(0), flag(true)},
    {"length_1000_ms", plain, ms(1000), text("Song 2"), text("Blur"), text("Blur"), integer(1), flag(true)},
    {"no_length", plain, std::nullopt, text("Song 2"), text("Blur"), text("Blur"), integer(0), flag(true)},
    {"negative_length_truncates_toward_zero", plain, ms(-1999), text("Song 2"), text("Blur"), text("Blur"), integer(-1),
        flag(true)},
    {"real_length", plain, Value {215999.9}, text("Song 2"), text("Blur"), text("Blur"), integer(215), flag(true)},
    {"length_as_text", plain, Value {std::string("215000")}, text("Song 2"), text("Blur"), text("Blur"), integer(215),
        flag(true)},
    {"length_as_text_that_is_no_number", plain, Value {std::string("long")}, text("Song 2"), text("Blur"), text("Blur"),
        integer(0), flag(true)},
    {"enormous_length_saturates", plain, Value {1e300}, text("Song 2"), text("Blur"), text("Blur"),
        integer(std::numeric_limits<std::int64_t>::max() / 1000), flag(true)},
    {"playing_in_lower_case", with(plain, "Player State", std::string("playing")), ms(0), text("Song 2"), text("Blur"),
        text("Blur"), integer(0), flag(false)},
    {"playing_in_upper_case", with(plain, "Player State", std::string("PLAYING")), ms(0), text("Song 2"), text("Blur"),
        text("Blur"), integer(0), flag(false)},
    {"playing_with_a_trailing_blank", with(plain, "Player State", std::string("Playing ")), ms(0), text("Song 2"),
        text("Blur"), text("Blur"), integer(0), flag(false)},
    {"no_player_state", without(plain, "Player State"), ms(0), text("Song 2"), text("Blur"), text("Blur"), integer(0),
        flag(false)},
    {"player_state_as_a_number", with(plain, "Player State", std::int64_t {1}), ms(0), text("Song 2"), text("Blur"),
        text("Blur"), integer(0), flag(false)},
    {"name_as_an_integer", with(plain, "Name", std::int64_t {42}), ms(0), text("42"), text("Blur"), text("Blur"),
        integer(0), flag(true)},
    {"name_as_a_real", with(plain, "Name", 1.5), ms(0), text("1.5"), text("Blur"), text("Blur"), integer(0),
        flag(true)},
    {"name_as_a_flag", with(plain, "Name", true), ms(0), text("1"), text("Blur"), text("Blur"), integer(0), flag(true)},
    {"name_opaque", with(plain, "Name", OpaqueValue {"(\n    a,\n    b\n)"}), ms(0), text("(\n    a,\n    b\n)"),
        text("Blur"), text("Blur"), integer(0), flag(true)},
    {"artist_and_album_of_other_kinds", with(with(plain, "Artist", std::int64_t {7}), "Album", OpaqueValue {"<x>"}),
        ms(0), text("Song 2"), text("7"), text("<x>"), integer(0), flag(true)},
    {"very_long_values_pass_whole", with(with(plain, "Name", longTitle), "Stream Title", longTitle), ms(0),
        text(longTitle), text("Blur"), text(longTitle), integer(0), flag(true)},
};

// Each row runs once per player under a name such as plain_iTunes. Row names must therefore be
// unique and made of letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(UserInfo, NotifConversion,
    testing::Combine(testing::ValuesIn(conversionCases), testing::Values(iTunesPlayer, spotifyPlayer)),
    [](const auto& row) { return std::string(std::get<0>(row.param).name) + "_" + std::get<1>(row.param).name; });

// A notification without "Name" is one without a track (a stopped Audacious or Rhythmbox, mpv --idle): the
// printed form of nothing, "(null)", must never become a title. Every input becomes absent, so the
// composition shows its idle scene; the log line stays the whole user information.
struct NoTrackCase {
    const char* name;
    std::optional<UserInfo> info;
};

void PrintTo(const NoTrackCase& c, std::ostream* out)
{
    *out << c.name;
}

class NotifNoTrack : public NotifNotificationsFixture,
                     public testing::WithParamInterface<std::tuple<NoTrackCase, Player>> { };

// The run is one input shorter than for a track: a single absent Position and no second one after
// the artwork, because no position is read from the player.
TEST_P(NotifNoTrack, EveryInputBecomesAbsent)
{
    const auto& [c, player] = GetParam();
    (notif.get()->*player.handler)({player.notificationName, c.info});

    EXPECT_EQ(fakes::describeInputs(view->inputs),
        keyed({{"Song", absent}, {"Artist", absent}, {"Album", absent}, {"Duration", absent}, {"State", absent},
            {"Position", absent}, {"Artwork", absent}}));
    EXPECT_EQ(notif->lastNotifPlayer(), player.name) << "the poll still follows the player that spoke";
    if (player.logs)
        EXPECT_EQ(fake.log->lines(), std::vector<std::string> {c.info ? platform::describe(*c.info) : "(null)"});
    else
        EXPECT_TRUE(fake.log->lines().empty());
}

// A missing name outweighs everything else sent along, be it an artist, a length or a stream
// title. A name key without a value counts as missing too, whereas an empty string is a name, as
// the conversion row with empty texts shows.
const NoTrackCase noTrackCases[] = {
    {"stopped_with_nothing_loaded", UserInfo {{"Player State", std::string("Stopped")}}},
    {"no_name_but_artist_and_length", with(without(plain, "Name"), "Total Time", std::int64_t {1000})},
    {"stream_without_name", without(with(plain, "Stream Title", std::string("Now")), "Name")},
    {"name_key_without_a_value", with(plain, "Name", Value {})},
    {"no_user_information", std::nullopt},
    {"empty_user_information", UserInfo {}},
};

INSTANTIATE_TEST_SUITE_P(UserInfoByPlayer, NotifNoTrack,
    testing::Combine(testing::ValuesIn(noTrackCases), testing::Values(iTunesPlayer, spotifyPlayer)),
    [](const auto& row) { return std::string(std::get<0>(row.param).name) + "_" + std::get<1>(row.param).name; });

TEST_F(NotifNotificationsFixture, ANotificationWithoutNameAfterATrackIsNoTrackChange)
{
    notif->spotifyNotifications({kSpotifyName, plain});
    // Drops the inputs of the first notification, so the loop below looks only at those of the
    // second.
    view->inputs.clear();
    notif->spotifyNotifications({kSpotifyName, UserInfo {{"Player State", std::string("Stopped")}}});
    for (const auto& input : view->inputs)
        EXPECT_EQ(input.value, platform::InputValue {}) << input.key << " must be absent, not \"(null)\"";
    EXPECT_EQ(spotify().reads("realPlayerPosition"), 1) << "only the track's notification read the position";
}

// Each player gets the other's key. The 60000 must be ignored, giving 0 and not 60. The name is
// needed here, since without one Duration would be absent instead of 0.
TEST_F(NotifNotificationsFixture, EachPlayerReadsOnlyItsOwnLengthKey)
{
    notif->iTunesNotifications(
        {kITunesName, UserInfo {{"Name", std::string("x")}, {"Duration", std::int64_t {60000}}}});
    notif->spotifyNotifications(
        {kSpotifyName, UserInfo {{"Name", std::string("x")}, {"Total Time", std::int64_t {60000}}}});
    EXPECT_EQ(view->valuesFor("Duration"), (std::vector<platform::InputValue> {std::int64_t {0}, std::int64_t {0}}));
}

TEST_F(NotifNotificationsFixture, AnUnchangedNotificationIsHandledInFullAgain)
{
    const UserInfo info {{"Name", std::string("Song 2")}, {"Player State", std::string("Playing")}};
    notif->spotifyNotifications({kSpotifyName, info});
    notif->spotifyNotifications({kSpotifyName, info});
    // Two full runs of eight inputs each: the handler does not compare a notification with the one
    // before it.
    EXPECT_EQ(view->inputs.size(), 16u);
    // Two artwork reads for each notification, so four for the pair.
    EXPECT_EQ(spotify().reads("artwork"), 4) << "the artwork is fetched afresh each time";
    EXPECT_EQ(spotify().reads("realPlayerPosition"), 2);
}

// --- who owns the display ---

TEST_F(NotifNotificationsFixture, ThePlayerThatSpokeLastOwnsTheDisplayAndThePollWhateverItsState)
{
    notif->updateInitialStatus(); // nothing runs: only the poll is started
    fake.notificationCenter->post(
        kITunesName, UserInfo {{"Name", std::string("A")}, {"Player State", std::string("Playing")}});
    fake.notificationCenter->post(
        kSpotifyName, UserInfo {{"Name", std::string("B")}, {"Player State", std::string("Paused")}});
    EXPECT_EQ(notif->lastNotifPlayer(), "Spotify");
    // The paused Spotify replaces a playing iTunes, so the display follows the order of
    // notifications and not which player is playing.
    EXPECT_EQ(view->lastValueFor("State"), platform::InputValue {false});

    // Taken after both notifications, so any proxy made beyond this count comes from the poll.
    const int iTunesProxies = iTunes().proxiesMade;
    view->inputs.clear();
    // The poll runs once a second, so two seconds bring two position reads and two Position
    // inputs, with no other input set.
    fake.runLoop->advance(2.0);
    EXPECT_EQ(iTunes().proxiesMade, iTunesProxies) << "the poll must follow Spotify now";
    EXPECT_EQ(spotify().reads("realPlayerPosition"), 3); // one from the notification, two from the poll
    EXPECT_EQ(fakes::describeInputs(view->inputs), keyed({{"Position", integer(37)}, {"Position", integer(37)}}));

    fake.notificationCenter->post(
        kITunesName, UserInfo {{"Name", std::string("A")}, {"Player State", std::string("Stopped")}});
    EXPECT_EQ(notif->lastNotifPlayer(), "iTunes");
    view->inputs.clear();
    fake.runLoop->advance(1.0);
    EXPECT_EQ(fakes::describeInputs(view->inputs), keyed({{"Position", integer(37)}}));
    // One read from each of the two iTunes notifications and one from the single poll since the
    // second of them.
    EXPECT_EQ(iTunes().reads("integerPlayerPosition"), 3);
}

// --- failures inside a run ---

TEST_F(NotifNotificationsFixture, AFailureOfThePositionReadEndsTheRunAfterTheArtwork)
{
    // The position is read last, after seven of the eight inputs are set. A failure there leaves
    // those seven in place, and the player is already recorded as the last one that spoke.
    spotify().failures["realPlayerPosition"] = fakes::Failure::platformError;
    EXPECT_THROW(notif->spotifyNotifications({kSpotifyName, plain}), platform::PlatformError);
    EXPECT_EQ(view->inputs.size(), 7u);
    EXPECT_EQ(view->inputs.back().key, "Artwork");
    EXPECT_EQ(notif->lastNotifPlayer(), "Spotify");

    // Through the center the failure is logged at the dispatch boundary, and the next notification is
    // handled as usual.
    view->inputs.clear();
    fake.notificationCenter->post(kSpotifyName, plain);
    EXPECT_EQ(view->inputs.size(), 7u);
    // Spotify's handler writes no entry of its own, so this single line comes from the dispatch.
    // The direct call above threw to the test and logged nothing.
    ASSERT_EQ(fake.log->lines().size(), 1u);
    EXPECT_NE(fake.log->lines()[0].find(kSpotifyName), std::string::npos);
    spotify().failures.clear();
    fake.notificationCenter->post(kSpotifyName, plain);
    // The inputs were not cleared in between: seven from the failed run plus eight from the
    // complete one.
    EXPECT_EQ(view->inputs.size(), 15u);
}

TEST_F(NotifNotificationsFixture, AnArtworkFailureThatPassesOutEndsTheRunBeforeTheArtwork)
{
    // This kind of failure surfaces as std::logic_error, not as a PlatformError. It strikes while
    // the artwork is being fetched, so the last input set is the initial Position of 0 and neither
    // Artwork nor the real position follows.
    iTunes().failures["currentTrack"] = fakes::Failure::otherFailure;
    EXPECT_THROW(notif->iTunesNotifications({kITunesName, plain}), std::logic_error);
    EXPECT_EQ(view->inputs.size(), 6u);
    EXPECT_EQ(view->inputs.back().key, "Position");
}

TEST_F(NotifNotificationsFixture, AnAbsentArtworkReachesTheCompositionAsAnAbsentInputNotAnEmptyImage)
{
    // Both sources have to go, the bundled image and the player's own answers, so that no image is
    // left to set.
    fake.bundle->removeImage("icon_128x128.png");
    spotify().track->artworkAnswers.clear();
    notif->spotifyNotifications({kSpotifyName, plain});
    // Asserted because the next line indexes the first element.
    ASSERT_EQ(view->valuesFor("Artwork").size(), 1u);
    EXPECT_TRUE(std::holds_alternative<std::monostate>(view->valuesFor("Artwork")[0]));
}

TEST_F(NotifNotificationsFixture, ARefusedInputDoesNotStopTheOthers)
{
    view->refusedInputKeys = {"Song", "Artwork"};
    notif->iTunesNotifications({kITunesName, plain});
    // The fake view records refused inputs as well, so a complete run still counts eight,
    // including the refused Song and Artwork.
    EXPECT_EQ(view->inputs.size(), 8u);
}

// --- registration, removal, destruction ---

TEST_F(NotifNotificationsFixture, TurningOnObservesBothNamesOnTheDefaultCenter)
{
    EXPECT_EQ(notif->DNC(), fake.notificationCenter);
    // The comparison covers order and observer: the iTunes name is registered first, and both
    // registrations carry the bridge's own address.
    EXPECT_EQ(fake.notificationCenter->registrations,
        (std::vector<fakes::FakeNotificationCenter::Registration> {
            {notif.get(), kITunesName}, {notif.get(), kSpotifyName}}));
}

TEST_F(NotifNotificationsFixture, AfterTurningOffNoNotificationChangesAnyInput)
{
    notif->turnOffNotifications();
    // One removal by observer covers both registered names.
    EXPECT_EQ(fake.notificationCenter->removals, std::vector<const void*> {notif.get()});
    EXPECT_EQ(fake.userNotifications->removeAllCalls, 1);

    fake.notificationCenter->post(kITunesName, plain);
    fake.notificationCenter->post(kSpotifyName, plain);
    EXPECT_TRUE(view->inputs.empty());
    EXPECT_TRUE(fake.log->lines().empty());
}

TEST_F(NotifNotificationsFixture, OnceDestroyedNoNotificationChangesAnyInput)
{
    // Kept only to compare addresses after the bridge is gone; it must not be dereferenced.
    const void* const bridge = notif.get();
    notif.reset();
    // The destructor takes the bridge off the center itself, so an owner may drop it without
    // calling turnOffNotifications() first.
    EXPECT_EQ(fake.notificationCenter->removals, std::vector<const void*> {bridge});
    EXPECT_EQ(fake.userNotifications->removeAllCalls, 0) << "destruction leaves the user's notifications alone";

    fake.notificationCenter->post(kITunesName, plain);
    fake.notificationCenter->post(kSpotifyName, plain);
    EXPECT_TRUE(view->inputs.empty());
}

TEST_F(NotifNotificationsFixture, TheCenterDoesNotKeepTheBridgeAlive)
{
    // A weak pointer does not prolong the bridge's life. It expires only if the fixture held the
    // last owning reference, so a center that kept a shared pointer would fail this test.
    const std::weak_ptr<Notif> watch = notif;
    notif.reset();
    EXPECT_TRUE(watch.expired());
}

// Does without the fixture, whose SetUp() already registers the bridge. The inner block destroys
// the bridge before the checks, so they cover the destructor as well: neither it nor turning off
// asks the center for a removal, and the delivered notifications are cleared once, not twice.
TEST(NotifNotifications, TurningOffABridgeThatNeverObservedStillClearsDeliveredNotifications)
{
    fakes::FakePlatform fake;
    fake.install();
    {
        const auto notif = std::make_shared<Notif>();
        notif->turnOffNotifications();
        // DNC() stays null until the bridge has registered; the fixture's test above shows it
        // returning the center afterwards.
        EXPECT_EQ(notif->DNC(), nullptr);
    }
    EXPECT_TRUE(fake.notificationCenter->removals.empty());
    EXPECT_EQ(fake.userNotifications->removeAllCalls, 1);
}

// Leaves out setQc(). The notification goes through the center, where a failure would be caught
// and logged, so the empty log is what shows that none occurred, and lastNotifPlayer() shows that
// the handler did run.
TEST(NotifNotifications, ABridgeWithoutAViewHandlesANotificationWithoutSettingAnything)
{
    fakes::FakePlatform fake;
    fake.install();
    const auto notif = std::make_shared<Notif>();
    notif->turnOnNotifications();
    fake.notificationCenter->post(kSpotifyName, plain);
    EXPECT_EQ(notif->lastNotifPlayer(), "Spotify");
    EXPECT_TRUE(fake.log->lines().empty()) << "nothing may fail on the way";
}

} // namespace
