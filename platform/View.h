#pragma once

#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

struct Rect {
    double x = 0;
    double y = 0;
    double width = 0;
    double height = 0;
    bool operator==(const Rect&) const = default;
};

class View;

// One edge of a view pinned to the same edge of its container, with no gap.
enum class LayoutEdge { leading, trailing, top, bottom };

struct LayoutConstraint {
    std::shared_ptr<View> item;
    LayoutEdge edge;

    // Constraints from a visual format. Only the edge-pinning formats "H:|[name]|" and "V:|[name]|" are
    // understood, with `name` a key of `views`; anything else raises a PlatformError. Options and metrics
    // are accepted for the caller's sake and have no effect.
    static std::vector<LayoutConstraint> constraintsWithVisualFormat(std::string_view format, unsigned options,
        const std::map<std::string, double>* metrics, const std::map<std::string, std::shared_ptr<View>>& views);
};

struct MouseEvent {
    double x = 0;
    double y = 0;
};

// Who a tracking area reports the pointer to.
class TrackingOwner {
public:
    virtual ~TrackingOwner() = default;
    virtual void mouseMoved(const MouseEvent& event) = 0;
    virtual void mouseEntered(const MouseEvent&) { }
    virtual void mouseExited(const MouseEvent&) { }
};

enum TrackingAreaOptions : unsigned {
    kTrackingMouseEnteredAndExited = 0x001,
    kTrackingMouseMoved = 0x002,
    kTrackingActiveAlways = 0x080,
    kTrackingInVisibleRect = 0x200,
};

// A region of a view whose pointer events reach an owner. The area does not keep its owner alive.
class TrackingArea {
public:
    TrackingArea(Rect rect, unsigned options, std::weak_ptr<TrackingOwner> owner)
        : rect_(rect)
        , options_(options)
        , owner_(std::move(owner))
    {
    }

    Rect rect() const noexcept { return rect_; }
    unsigned options() const noexcept { return options_; }
    std::shared_ptr<TrackingOwner> owner() const { return owner_.lock(); }

private:
    Rect rect_;
    unsigned options_;
    std::weak_ptr<TrackingOwner> owner_;
};

// A rectangle on screen that holds subviews.
class View {
public:
    virtual ~View() = default;
    virtual Rect frame() const = 0;
    virtual void addSubview(const std::shared_ptr<View>& subview) = 0;
    virtual void addConstraints(const std::vector<LayoutConstraint>& constraints) = 0;
    virtual void addTrackingArea(const std::shared_ptr<TrackingArea>& area) = 0;
    virtual void setTranslatesAutoresizingMaskIntoConstraints(bool translates) = 0;
};

} // namespace platform
