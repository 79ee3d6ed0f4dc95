#pragma once

#include "platform/CompositionView.h"
#include "platform/qt/QuickItemHolder.h"

#include <QImage>
#include <QPointer>
#include <QQuickItem>
#include <QVariant>
#include <QVariantMap>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class QQmlEngine;

namespace platform::qt {

namespace detail {
class CompositionNetworkAccess;
class QuickCompositionImageProvider;
struct QuickCompositionDocument;
} // namespace detail

// The composition view on Qt Quick. A composition is a QML document; the view gives it two objects:
//
//   inputs   Song, Artist, Album (string, or undefined while absent), Duration and Position (whole
//            numbers), State (boolean), Artwork (a URL an Image shows, new at every set, "" while absent).
//            Lyric, NextLyric, Lyrics (string, or undefined while absent) and LyricsSynced (boolean), set
//            by the lyrics feeder; LyricSung, the sung part of Lyric. QrCode and QrLabel, pinned from the
//            settings. Every key exists, undefined, before the first set, so bindings follow it
//            from the start.
//   outputs  Count, a whole number the document sets; each change reaches the observers of
//            "patch.Count.value".
//
// The document may fetch only files in its own folder and the program's images (image://ravezavo/): any
// other URL, the network above all, is refused with a log line.
//
// The document's root item is parented into the view's item and fills it. Nothing is drawn until
// startRendering. QML warnings go to the log (console.log goes through Qt's message handler, see
// routeQtMessagesToLog).
class QuickCompositionView final : public platform::CompositionView, public QuickItemHolder {
    struct Token { };

public:
    static std::shared_ptr<QuickCompositionView> create(platform::Rect frame);
    QuickCompositionView(Token, platform::Rect frame);
    ~QuickCompositionView() override;
    QuickCompositionView(const QuickCompositionView&) = delete;
    QuickCompositionView& operator=(const QuickCompositionView&) = delete;

    // Inputs that hold for the whole run (QrCode and QrLabel, from the settings): set on the document shown
    // now and on every one loaded later, reloads included; the system's own sets do not reach them. A
    // pinned picture stays with the image provider for good, under a URL of its own, and is scaled by whole
    // pixels without smoothing (its pixels are a QR code's modules).
    void pinText(const std::string& key, const std::string& text);
    void pinImage(const std::string& key, QImage image);

    // CompositionView
    bool loadCompositionFromFile(const std::optional<std::string>& path) override;
    bool isRendering() const override { return rendering_; }
    bool startRendering() override;
    bool setValueForInputKey(const platform::InputValue& value, const std::string& key) override;
    platform::Value valueForOutputKey(const std::string& key) const override;
    void addObserverForKeyPath(std::weak_ptr<platform::KeyValueObserver> observer, std::string keyPath,
        unsigned options, void* context) override;

    // View. The system puts this view into the content view and nothing into it: subviews and constraints
    // are ignored.
    platform::Rect frame() const override;
    void addSubview(const std::shared_ptr<platform::View>& /*subview*/) override { }
    void addConstraints(const std::vector<platform::LayoutConstraint>& /*constraints*/) override { }
    void addTrackingArea(const std::shared_ptr<platform::TrackingArea>& area) override;
    void setTranslatesAutoresizingMaskIntoConstraints(bool translates) override { translates_ = translates; }
    bool translatesAutoresizingMaskIntoConstraints() const noexcept { return translates_; }

    // QuickItemHolder
    QQuickItem* quickItem() const override { return container_.data(); }

    // The document's root item, or null while no composition is loaded.
    QQuickItem* compositionItem() const;

    // Reload the composition whenever its file or a file of its folder is saved (watch-composition).
    void setReloadOnChange(bool reload) { reloadOnChange_ = reload; }
    // Loads the composition's file again, with the inputs as they are now. When the new document fails, its
    // errors are logged and the scene shown so far stays. False when it failed or nothing was loaded.
    bool reloadComposition();
    // Shows the composition at `path` instead, with the inputs as they are now (a scene chosen from Home
    // Assistant); when it fails, its errors are logged and the scene shown so far stays. Watched like the
    // first one when reloading on change.
    bool showComposition(const std::string& path);

private:
    struct Observer {
        std::weak_ptr<platform::KeyValueObserver> observer;
        std::string keyPath;
        unsigned options;
        void* context;
    };

    void unload();
    void dropDocument();
    std::unique_ptr<QQmlEngine> makeEngine(detail::QuickCompositionImageProvider*& images);
    std::unique_ptr<detail::QuickCompositionDocument> buildDocument(
        QQmlEngine& engine, const std::string& path, const QVariantMap& inputs);
    void outputChanged(const std::string& key, const platform::Value& value);
    bool replaceComposition(const std::string& path);

    QPointer<QQuickItem> container_;
    std::unique_ptr<detail::CompositionNetworkAccess> networkAccess_; // outlives the engine that uses it
    std::unique_ptr<QQmlEngine> engine_;
    detail::QuickCompositionImageProvider* images_ = nullptr; // owned by the engine
    std::unique_ptr<detail::QuickCompositionDocument> document_;
    std::vector<Observer> observers_;
    QVariantMap pinned_;
    std::uint64_t artworkCounter_ = 0;
    bool rendering_ = false;
    bool reloadOnChange_ = false;
    std::string loadedPath_;
    std::unique_ptr<QObject> fileWatcher_;
    bool translates_ = true;
};

} // namespace platform::qt
