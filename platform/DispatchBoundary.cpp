/*
 * Turns an exception that escapes a callback into a log line, so the caller never sees it.
 */
#include "platform/DispatchBoundary.h"
#include "platform/Log.h"

#include <exception>
#include <string>

namespace platform {

void runAtDispatchBoundary(std::string_view what, const std::function<void()>& callback) noexcept
{
    try {
        callback();
    } catch (const std::exception& error) {
        // Building or writing the line may throw too, and an exception leaving a noexcept function
        // calls std::terminate, so that second failure is dropped.
        try {
            log(std::string(what) + ": uncaught failure: " + error.what());
        } catch (...) {
        }
    } catch (...) {
        try {
            log(std::string(what) + ": uncaught failure of an unknown kind");
        } catch (...) {
        }
    }
}

} // namespace platform
