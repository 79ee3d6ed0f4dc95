// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The ravezavo developers

#pragma once

#include "platform/View.h"

#include <QObject>
#include <QPointer>

#include <memory>
#include <vector>

class QQuickItem;
class QQuickWindow;

namespace platform::qt {

// A window's content view: the window's root Qt Quick item. It holds Qt Quick subviews, keeps pinned edges on
// its own edges at every size, and reports the pointer to its tracking areas.
class QtContentView final : public QObject, public platform::View {
    Q_OBJECT
public:
    explicit QtContentView(QQuickWindow* window);
    ~QtContentView() override;

    platform::Rect frame() const override;
    // Takes only views drawn by a Qt Quick item (QuickItemHolder); anything else raises a PlatformError.
    void addSubview(const std::shared_ptr<platform::View>& subview) override;
    // Edge pins of this view's own subviews; a constraint on any other view raises a PlatformError.
    void addConstraints(const std::vector<platform::LayoutConstraint>& constraints) override;
    void addTrackingArea(const std::shared_ptr<platform::TrackingArea>& area) override;
    // Subviews are placed by their pins alone, so there is no autoresizing for the flag to turn off.
    void setTranslatesAutoresizingMaskIntoConstraints(bool /*translates*/) override { }

    const std::vector<std::shared_ptr<platform::View>>& subviews() const noexcept { return subviews_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    struct Pinned {
        std::shared_ptr<platform::View> view;
        QQuickItem* item;
        unsigned edges; // bit per LayoutEdge
    };

    void layout();
    bool areaContains(const platform::TrackingArea& area, double x, double y) const;

    QPointer<QQuickWindow> window_;
    QPointer<QQuickItem> root_;
    std::vector<std::shared_ptr<platform::View>> subviews_;
    std::vector<Pinned> pinned_;
    std::vector<std::shared_ptr<platform::TrackingArea>> trackingAreas_;
};

} // namespace platform::qt
