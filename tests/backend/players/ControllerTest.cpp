// Keys and the room's commands, acting on the shown player through its control hook: which command does what,
// Play and Pause that leave a player already so alone, a player without control said once, and the room's
// command payloads read strictly.
#include "platform/player/Controller.h"

#include "RecordingLog.h"

#include "platform/Backends.h"
#include "platform/player/PlayerModel.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace players_test {
namespace {

using platform::player::Action;
using platform::player::Command;
using platform::player::PlayerModel;
using platform::player::PlayState;

// Drives a Controller through a fake shown player and compares what reaches that player's control,
// the scene-switch callback and the log. The control notes each call by name, in order; the model
// is a plain object whose state a test sets before it calls act() or handle(). The fixture ties
// these together and swaps in a recording log for the length of a test. Payload parsing needs none
// of this and is tested without the fixture.
class RecordingControl final : public platform::player::PlayerControl {
public:
    void playPause() override { calls.push_back("playPause"); }
    void next() override { calls.push_back("next"); }
    void previous() override { calls.push_back("previous"); }
    std::vector<std::string> calls;
};

// Only playing() and shownModel() depend on the model; the other answers are fixed. Once a test
// resets the model, playing() is false and shownModel() returns null, which is how "nothing shown"
// is set up.
class ShownModel final : public platform::NowPlaying {
public:
    std::optional<platform::track::NowPlayingTrack> track() const override { return std::nullopt; }
    std::int64_t positionMicroseconds() const override { return 0; }
    bool playing() const override { return model && model->state == PlayState::playing; }
    double rate() const override { return 1; }
    // The pointer is borrowed from the shared_ptr, so it is valid only until the model is reset or
    // replaced.
    const PlayerModel* shownModel() const override { return model.get(); }
    void setChangeListener(std::function<void()>) override { }
    std::shared_ptr<PlayerModel> model;
};

class Controlling : public ::testing::Test {
protected:
    Controlling()
    {
        // The installed backends are shared by the whole process. The copy lets the destructor put
        // them back, so that the recording log does not stay in place for later tests; the
        // backends other than the log are passed on unchanged.
        saved_ = platform::installedBackends();
        platform::Backends backends = saved_;
        backends.log = log;
        platform::installBackends(backends);
        shown->model = std::make_shared<PlayerModel>();
        shown->model->id = "org.mpris.MediaPlayer2.vlc";
        shown->model->displayName = "VLC media player";
        shown->model->control = control;
        controller.setShown(shown);
    }
    ~Controlling() override { platform::installBackends(saved_); }

    std::shared_ptr<testsupport::RecordingLog> log = std::make_shared<testsupport::RecordingLog>();
    std::shared_ptr<RecordingControl> control = std::make_shared<RecordingControl>();
    std::shared_ptr<ShownModel> shown = std::make_shared<ShownModel>();
    std::vector<std::string> switched;
    // Every name asked for is recorded before the answer is given, so a refused scene shows up in
    // the list too. Only "nosuch" is refused.
    platform::player::Controller controller {[this](const std::string& name) {
        switched.push_back(name);
        return name != "nosuch";
    }};

private:
    platform::Backends saved_;
};

TEST_F(Controlling, EachActionReachesTheShownPlayersControlPlayAndPauseOnlyWhenThatChangesSomething)
{
    // The control offers a toggle but no separate play or pause, so Play sent to a playing player
    // would pause it. Rows with an empty list are those cases: the action already holds and no
    // call may go out.
    const struct {
        Action action;
        PlayState state;
        std::vector<std::string> calls;
    } rows[] = {
        {Action::playPause, PlayState::playing, {"playPause"}},
        {Action::playPause, PlayState::paused, {"playPause"}},
        {Action::play, PlayState::paused, {"playPause"}},
        {Action::play, PlayState::stopped, {"playPause"}},
        {Action::play, PlayState::playing, {}},
        {Action::pause, PlayState::playing, {"playPause"}},
        {Action::pause, PlayState::paused, {}},
        {Action::next, PlayState::paused, {"next"}},
        {Action::previous, PlayState::playing, {"previous"}},
    };
    for (const auto& row : rows) {
        // All rows share one control, so calls left over from the row before would spoil the
        // comparison.
        control->calls.clear();
        shown->model->state = row.state;
        controller.act(row.action);
        EXPECT_EQ(control->calls, row.calls) << int(row.action) << " while " << int(row.state);
    }
    // A Play or Pause that has nothing to do is no error, so none of the nine rows may leave a log
    // line.
    EXPECT_TRUE(log->lines().empty()) << log->text();
}

TEST_F(Controlling, APlayerWithoutControlIsOneLineTheFirstTimeAndNothingShownIsNothingToDo)
{
    shown->model->control.reset();
    // Three attempts against a count of exactly one show that the message is not repeated for each
    // key press.
    for (int i = 0; i < 3; ++i)
        controller.act(Action::next);
    EXPECT_EQ(log->count("control: VLC media player cannot be controlled"), 1) << log->text();
    shown->model.reset();
    controller.act(Action::playPause);
    // The total is still the one line from before: with no model at all the action is dropped
    // without a message.
    EXPECT_EQ(log->lines().size(), 1U) << log->text();
}

TEST_F(Controlling, CommandsOfTheRoomActAndChooseScenes)
{
    controller.handle(*platform::player::parseCommand("next"));
    controller.handle(*platform::player::parseCommand("composition minimal"));
    // An unknown scene still gets as far as the callback, which is why "nosuch" appears among the
    // switched names; the callback's false answer is what leads to the log line.
    controller.handle(*platform::player::parseCommand("composition nosuch"));
    EXPECT_EQ(control->calls, (std::vector<std::string> {"next"}));
    EXPECT_EQ(switched, (std::vector<std::string> {"minimal", "nosuch"}));
    EXPECT_EQ(log->count("no composition is called nosuch"), 1) << log->text();
}

TEST(Commands, AreTheFourPayloadsAndNothingElse)
{
    // An empty composition means a valid command that names no scene, while null means that the
    // payload must not parse. One line ending, "\n" or "\r\n", is accepted after a command; a
    // leading space, another case or a further word is not.
    const struct {
        const char* payload;
        std::optional<Action> action;
        const char* composition; // null: no command at all
    } rows[] = {
        {"play_pause", Action::playPause, ""},
        {"next\n", Action::next, ""},
        {"previous\r\n", Action::previous, ""},
        {"composition cover", std::nullopt, "cover"},
        {"composition ", std::nullopt, nullptr},
        {"composition", std::nullopt, nullptr},
        {"Next", std::nullopt, nullptr},
        {" next", std::nullopt, nullptr},
        {"next please", std::nullopt, nullptr},
        {"", std::nullopt, nullptr},
    };
    for (const auto& row : rows) {
        const auto command = platform::player::parseCommand(row.payload);
        if (!row.composition) {
            EXPECT_FALSE(command) << "\"" << row.payload << "\"";
            continue;
        }
        // This has to be fatal, because the next checks dereference the command.
        ASSERT_TRUE(command) << "\"" << row.payload << "\"";
        EXPECT_EQ(command->action, row.action) << row.payload;
        EXPECT_EQ(command->composition, row.composition) << row.payload;
    }
    // Pause has no payload of its own. It goes out as "play_pause", which parses back as
    // Action::playPause, so the round trip does not keep the difference.
    EXPECT_EQ(platform::player::commandPayload(Action::pause), "play_pause");
}

} // namespace
} // namespace players_test
