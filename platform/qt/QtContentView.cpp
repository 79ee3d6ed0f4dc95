/*
 * Presents a Quick window's content item as a platform view. Subviews are reparented under that
 * item, and the pins recorded for them are applied by one layout pass, run when constraints arrive
 * and again when the item's width or height changes. An event filter on the window tells the
 * owners of the tracking areas about pointer events without consuming them. A subview has to be
 * added before a constraint may name it.
 */
#include "platform/qt/QtContentView.h"

#include "platform/DispatchBoundary.h"
#include "platform/PlatformError.h"
#include "platform/qt/QuickItemHolder.h"

#include <QMouseEvent>
#include <QQuickItem>
#include <QQuickWindow>

#include <algorithm>

namespace platform::qt {

namespace {

// Each edge gets a bit of its own, so the pins of one view add up in a single unsigned: an edge
// whose enumerator is 2 gives 1u << 2, which is 4.
unsigned edgeBit(platform::LayoutEdge edge)
{
    return 1u << static_cast<unsigned>(edge);
}

bool pinned(unsigned edges, platform::LayoutEdge edge)
{
    return (edges & edgeBit(edge)) != 0;
}

} // namespace

QtContentView::QtContentView(QQuickWindow* window)
    : window_(window)
    , root_(window->contentItem())
{
    // Each side has its own signal, so a resize along both axes runs layout twice; it reads the
    // current size each time, and the last run settles the result.
    connect(root_, &QQuickItem::widthChanged, this, &QtContentView::layout);
    connect(root_, &QQuickItem::heightChanged, this, &QtContentView::layout);
    window->installEventFilter(this);
}

QtContentView::~QtContentView()
{
    // The subviews' items outlive this view only as long as their owners keep them: take them out of the
    // window so the window never draws an item that is gone.
    for (const auto& subview : subviews_)
        if (auto* holder = dynamic_cast<QuickItemHolder*>(subview.get()))
            if (auto* item = holder->quickItem(); item && root_ && item->parentItem() == root_)
                item->setParentItem(nullptr);
}

platform::Rect QtContentView::frame() const
{
    // root_ is a QPointer and turns null once the content item is destroyed; a default Rect is
    // returned from then on.
    if (!root_)
        return {};
    return {0, 0, root_->width(), root_->height()};
}

void QtContentView::addSubview(const std::shared_ptr<platform::View>& subview)
{
    // A null subview is refused here as well: dynamic_cast of a null pointer gives null, which
    // leaves item null and raises the same error before anything is changed.
    auto* holder = dynamic_cast<QuickItemHolder*>(subview.get());
    QQuickItem* item = holder ? holder->quickItem() : nullptr;
    if (!item)
        throw PlatformError("the content view holds only views drawn by a Qt Quick item");
    if (std::find(subviews_.begin(), subviews_.end(), subview) != subviews_.end())
        return;
    item->setParentItem(root_);
    subviews_.push_back(subview);
}

void QtContentView::addConstraints(const std::vector<platform::LayoutConstraint>& constraints)
{
    // The whole list is checked before the first pin is recorded, so a refused call leaves pinned_
    // as it was.
    for (const auto& constraint : constraints)
        if (std::find(subviews_.begin(), subviews_.end(), constraint.item) == subviews_.end())
            throw PlatformError("a layout constraint names a view that is not a subview of the content view");
    for (const auto& constraint : constraints) {
        auto entry
            = std::find_if(pinned_.begin(), pinned_.end(), [&](const Pinned& p) { return p.view == constraint.item; });
        // A view has one entry however many constraints name it; leading and trailing become two
        // bits of the same entry. The reference cast relies on addSubview having admitted only
        // QuickItemHolders.
        if (entry == pinned_.end())
            entry = pinned_.insert(
                pinned_.end(), {constraint.item, dynamic_cast<QuickItemHolder&>(*constraint.item).quickItem(), 0u});
        entry->edges |= edgeBit(constraint.edge);
    }
    layout();
}

void QtContentView::layout()
{
    if (!root_)
        return;
    const double width = root_->width();
    const double height = root_->height();
    for (const auto& [view, item, edges] : pinned_) {
        using platform::LayoutEdge;
        // The visual formats pin both edges of an axis at once; a lone edge never comes from them.
        if (pinned(edges, LayoutEdge::leading) && pinned(edges, LayoutEdge::trailing)) {
            // Item coordinates are relative to the parent, so 0 is the content item's left edge.
            // In a content item of 800 by 600, a view pinned on leading and trailing alone becomes
            // 800 wide and keeps its y and height.
            item->setX(0);
            item->setWidth(width);
        }
        if (pinned(edges, LayoutEdge::top) && pinned(edges, LayoutEdge::bottom)) {
            item->setY(0);
            item->setHeight(height);
        }
    }
}

void QtContentView::addTrackingArea(const std::shared_ptr<platform::TrackingArea>& area)
{
    // Null areas are dropped here because eventFilter dereferences every stored area unchecked.
    if (area)
        trackingAreas_.push_back(area);
}

bool QtContentView::areaContains(const platform::TrackingArea& area, double x, double y) const
{
    // An area in the visible rectangle follows the view through every resize; any other keeps its own.
    const platform::Rect rect = (area.options() & platform::kTrackingInVisibleRect) ? frame() : area.rect();
    // The right and bottom edges are outside: an area at x 10 with width 20 holds 10 but not 30,
    // so two areas that share an edge never both claim a point, and one without width or height
    // holds none.
    return x >= rect.x && y >= rect.y && x < rect.x + rect.width && y < rect.y + rect.height;
}

bool QtContentView::eventFilter(QObject* watched, QEvent* event)
{
    if (watched != window_ || trackingAreas_.empty())
        return QObject::eventFilter(watched, event);
    const auto type = event->type();
    if (type != QEvent::MouseMove && type != QEvent::Enter && type != QEvent::Leave)
        return QObject::eventFilter(watched, event);

    // Stays at 0, 0 for a leave event, which carries no position.
    QPointF position;
    // Checked casts: an event of these types sent by hand need not be of the class Qt itself delivers.
    if (const auto* move = dynamic_cast<QMouseEvent*>(event); move && type == QEvent::MouseMove)
        position = move->position();
    else if (const auto* enter = dynamic_cast<QEnterEvent*>(event); enter && type == QEvent::Enter)
        position = enter->position();
    const platform::MouseEvent mouse {position.x(), position.y()};
    const bool active = window_->isActive();

    // Copy: an owner may add areas while it is told.
    const auto areas = trackingAreas_;
    for (const auto& area : areas) {
        const unsigned options = area->options();
        if (!(options & platform::kTrackingActiveAlways) && !active)
            continue;
        const auto owner = area->owner();
        if (!owner)
            continue;
        // Only moves are tested against the area's rectangle. Enter and leave concern the window
        // as a whole, so they go to each area that asks for them, wherever it lies.
        if (type == QEvent::MouseMove && (options & platform::kTrackingMouseMoved)
            && areaContains(*area, mouse.x, mouse.y))
            platform::runAtDispatchBoundary("mouse moved", [&] { owner->mouseMoved(mouse); });
        else if (type == QEvent::Enter && (options & platform::kTrackingMouseEnteredAndExited))
            platform::runAtDispatchBoundary("mouse entered", [&] { owner->mouseEntered(mouse); });
        else if (type == QEvent::Leave && (options & platform::kTrackingMouseEnteredAndExited))
            platform::runAtDispatchBoundary("mouse exited", [&] { owner->mouseExited(mouse); });
    }
    // The base filter returns false, so the window still handles the event and its items get their
    // input.
    return QObject::eventFilter(watched, event);
}

} // namespace platform::qt
