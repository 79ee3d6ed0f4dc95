/*
 * Forwards the platform's class-level entry points to one process-wide set of backends. An install
 * replaces the whole set, and each entry point looks its service up again on every call, so it
 * follows the latest install. A service that was left null raises std::logic_error at the first
 * call that needs it, not at install time. Delegate factories live in a separate table by name,
 * which installs leave alone.
 */
#include "platform/Backends.h"

#include <map>
#include <mutex>
#include <stdexcept>
#include <string>

namespace platform {

namespace {

std::mutex backendsMutex;
Backends& backendsStorage()
{
    static Backends backends;
    return backends;
}

// A missing backend is a broken assumption of our own set-up, never a platform failure: it must not be
// mistaken for one and swallowed by a guard that catches PlatformError.
template <typename T> T& require(const std::shared_ptr<T>& backend, const char* what)
{
    if (!backend)
        throw std::logic_error(std::string("no ") + what + " backend installed");
    return *backend;
}

// Built on first use, so a registration that runs during static initialisation finds the map ready
// whatever the order of the source files.
std::map<std::string, Application::DelegateFactory>& delegateClasses()
{
    static std::map<std::string, Application::DelegateFactory> classes;
    return classes;
}

} // namespace

void installBackends(Backends backends)
{
    // Must come before the move below, which leaves backends.log null.
    setLogSink(backends.log);
    std::lock_guard lock(backendsMutex);
    backendsStorage() = std::move(backends);
}

const Backends& installedBackends()
{
    return backendsStorage();
}

Image Image::initWithData(const std::optional<Bytes>& data)
{
    // Absent data gives an empty image without needing a decoder; present data of zero length
    // still goes to the decoder.
    if (!data)
        return {};
    return require(installedBackends().imageDecoder, "image").imageWithData(*data);
}

std::shared_ptr<Bundle> Bundle::mainBundle()
{
    const auto& bundle = installedBackends().mainBundle;
    // Called only for its check: the reference is dropped and the shared pointer itself is
    // returned, so the caller shares ownership.
    require(bundle, "bundle");
    return bundle;
}

std::shared_ptr<NotificationCenter> NotificationCenter::defaultCenter()
{
    const auto& center = installedBackends().notificationCenter;
    require(center, "notification center");
    return center;
}

std::shared_ptr<UserNotificationCenter> UserNotificationCenter::defaultUserNotificationCenter()
{
    const auto& center = installedBackends().userNotificationCenter;
    require(center, "user notification center");
    return center;
}

std::shared_ptr<Workspace> Workspace::sharedWorkspace()
{
    const auto& workspace = installedBackends().workspace;
    require(workspace, "workspace");
    return workspace;
}

PlayerProxy PlayerProxy::applicationWithBundleIdentifier(std::string_view bundleIdentifier)
{
    return PlayerProxy(
        require(installedBackends().playerScripting, "player scripting").playerWithBundleIdentifier(bundleIdentifier));
}

std::shared_ptr<Timer> Timer::scheduledTimerWithTimeInterval(
    double seconds, std::shared_ptr<void> target, Action action, bool repeats)
{
    return require(installedBackends().runLoop, "run loop")
        .scheduleTimer(seconds, std::move(target), std::move(action), repeats);
}

void dispatchAfter(std::int64_t nanoseconds, std::function<void()> task)
{
    require(installedBackends().runLoop, "run loop").dispatchAfter(nanoseconds, std::move(task));
}

void Cursor::setHiddenUntilMouseMoves(bool hidden)
{
    require(installedBackends().cursor, "cursor").setHiddenUntilMouseMoves(hidden);
}

std::shared_ptr<CompositionView> CompositionView::initWithFrame(Rect frame)
{
    const auto& make = installedBackends().makeCompositionView;
    // A std::function does not fit require, so the same check is made here; calling an empty one
    // would throw std::bad_function_call instead.
    if (!make)
        throw std::logic_error("no composition view backend installed");
    return make(frame);
}

void Application::registerDelegateClass(const std::string& name, DelegateFactory factory)
{
    // Registering a name again replaces its earlier factory.
    delegateClasses()[name] = std::move(factory);
}

std::shared_ptr<ApplicationDelegate> Application::makeDelegate(const std::string& name)
{
    // Uses find because operator[] would add an empty factory for an unknown name; such a name
    // gives null.
    const auto found = delegateClasses().find(name);
    if (found == delegateClasses().end())
        return nullptr;
    return found->second();
}

void Application::terminate()
{
    require(installedBackends().application, "application").terminate();
}

} // namespace platform
