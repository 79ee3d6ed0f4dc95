#include "platform/mpris/MprisBackend.h"

namespace platform::mpris {

namespace {

class NoPlayers final : public platform::PlayerScripting, public platform::Workspace {
public:
    std::shared_ptr<const platform::PlayerSource> playerWithBundleIdentifier(std::string_view) override
    {
        return nullptr;
    }
    std::vector<platform::RunningApplication> runningApplications() const override { return {}; }
};

} // namespace

PlayerBackends startPlayerBackends(std::shared_ptr<platform::NotificationCenter>)
{
    auto none = std::make_shared<NoPlayers>();
    return {none, none};
}

} // namespace platform::mpris
