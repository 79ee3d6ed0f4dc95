/*
 * Parses a visual format by fixed positions, an axis letter, a colon and a bracketed name between
 * bars, and returns two constraints that pin the named view to both edges of that axis.
 */
#include "platform/LayoutConstraint.h"
#include "platform/PlatformError.h"
#include "platform/View.h"

#include <string>

namespace platform {

std::vector<LayoutConstraint> LayoutConstraint::constraintsWithVisualFormat(std::string_view format,
    unsigned /*options*/, const std::map<std::string, double>* /*metrics*/,
    const std::map<std::string, std::shared_ptr<View>>& views)
{
    const auto refuse = [&]() -> std::vector<LayoutConstraint> {
        throw PlatformError("unsupported visual format: " + std::string(format));
    };
    // The length is checked first, so that reading the first two characters stays in range.
    if (format.size() < 2 || format[1] != ':')
        return refuse();
    const char axis = format[0];
    if (axis != 'H' && axis != 'V')
        return refuse();
    std::string_view body = format.substr(2);
    // Five is the two-character opening and closing plus a name of at least one character, so
    // "|[]|" is refused.
    if (body.size() < 5 || body.substr(0, 2) != "|[" || body.substr(body.size() - 2) != "]|")
        return refuse();
    // For "H:|[box]|" the body has 7 characters, and the 3 from index 2 give "box".
    const std::string name(body.substr(2, body.size() - 4));
    const auto view = views.find(name);
    // A key that maps to a null view is refused like a missing one, so each returned constraint
    // has an item.
    if (view == views.end() || !view->second)
        throw PlatformError("visual format names an unknown view: " + name);
    if (axis == 'H')
        return {{view->second, LayoutEdge::leading}, {view->second, LayoutEdge::trailing}};
    return {{view->second, LayoutEdge::top}, {view->second, LayoutEdge::bottom}};
}

} // namespace platform
