#include "platform/qt/QuickCompositionView.h"

#include "platform/Log.h"
#include "platform/PlatformError.h"
#include "platform/qt/QtImageDecoder.h"

#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QMutex>
#include <QMutexLocker>
#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQmlError>
#include <QQmlPropertyMap>
#include <QQuickImageProvider>
#include <QQuickWindow>

#include <algorithm>
#include <deque>
#include <limits>
#include <type_traits>

namespace platform::qt {

namespace detail {

// The image URLs of the Artwork input: image://ravezavo/<number>, a new number for every image set, so
// that an Image showing the input always reloads. Qt may ask from its image loader thread.
class QuickCompositionImageProvider final : public QQuickImageProvider {
public:
    static constexpr const char* kName = "ravezavo";

    QuickCompositionImageProvider()
        : QQuickImageProvider(QQuickImageProvider::Image)
    {
    }

    void insert(const QString& id, QImage image)
    {
        QMutexLocker lock(&mutex_);
        images_.push_back({id, std::move(image)});
        // A few recent images stay, for a composition that still shows the previous artwork while it
        // cross-fades; older ones are no longer asked for.
        while (images_.size() > kKept)
            images_.pop_front();
    }

    void clear()
    {
        QMutexLocker lock(&mutex_);
        images_.clear();
    }

    QImage requestImage(const QString& id, QSize* size, const QSize& requestedSize) override
    {
        QImage image;
        {
            QMutexLocker lock(&mutex_);
            const auto found = std::find_if(images_.begin(), images_.end(), [&](const auto& e) { return e.id == id; });
            if (found != images_.end())
                image = found->image;
        }
        if (size)
            *size = image.size();
        // An Image with a sourceSize asks for a smaller picture: scale down only, keeping the proportions.
        if (!image.isNull() && (requestedSize.width() > 0 || requestedSize.height() > 0)) {
            QSize bound = image.size();
            bound.scale(requestedSize.width() > 0 ? requestedSize.width() : std::numeric_limits<int>::max(),
                requestedSize.height() > 0 ? requestedSize.height() : std::numeric_limits<int>::max(),
                Qt::KeepAspectRatio);
            if (bound.width() < image.width() && !bound.isEmpty())
                image = image.scaled(bound, Qt::KeepAspectRatio, Qt::SmoothTransformation);
        }
        return image;
    }

private:
    static constexpr std::size_t kKept = 4;
    struct Entry {
        QString id;
        QImage image;
    };
    QMutex mutex_;
    std::deque<Entry> images_;
};

// `inputs`: the document reads them; only the view writes them, so that an input holds the last value the
// system set even when a document assigns to it by mistake.
class QuickCompositionInputs final : public QQmlPropertyMap {
    Q_OBJECT
public:
    explicit QuickCompositionInputs(QObject* parent)
        : QQmlPropertyMap(this, parent)
    {
    }

protected:
    QVariant updateValue(const QString& key, const QVariant&) override
    {
        platform::log("composition: inputs." + key.toStdString() + " is set by the program, not by the composition");
        return value(key);
    }
};

// `outputs`: what the document publishes.
class QuickCompositionOutputs final : public QObject {
    Q_OBJECT
    Q_PROPERTY(int Count READ count WRITE setCount NOTIFY countChanged)
public:
    using QObject::QObject;
    int count() const { return count_; }
    void setCount(int count)
    {
        if (count == count_)
            return;
        count_ = count;
        emit countChanged();
    }
signals:
    void countChanged();

private:
    int count_ = 0;
};

struct QuickCompositionDocument {
    // The context owns the inputs and outputs; the root item is deleted first, while they still exist.
    std::unique_ptr<QQmlContext> context;
    QuickCompositionInputs* inputs = nullptr;
    QuickCompositionOutputs* outputs = nullptr;
    std::unique_ptr<QQmlComponent> component;
    QPointer<QQuickItem> root;

    ~QuickCompositionDocument()
    {
        delete root.data();
        component.reset();
        context.reset();
    }
};

} // namespace detail

namespace {

using detail::QuickCompositionDocument;

// Compositions are small text files; anything much larger is not one.
constexpr qint64 kMaximumDocumentBytes = 16 * 1024 * 1024;

enum class InputKind { text, number, boolean, image };

InputKind kindOf(const std::string& key)
{
    if (key == "Duration" || key == "Position")
        return InputKind::number;
    if (key == "State" || key == "LyricsSynced")
        return InputKind::boolean;
    if (key == "Artwork")
        return InputKind::image;
    return InputKind::text;
}

void logErrors(const std::string& what, const QList<QQmlError>& errors)
{
    for (const auto& error : errors)
        platform::log(what + ": " + error.toString().toStdString());
}

} // namespace

const std::vector<std::string>& QuickCompositionView::inputKeys()
{
    // The system's seven, then the lyrics feeder's.
    static const std::vector<std::string> keys {"Song", "Artist", "Album", "Duration", "Position", "State", "Artwork",
        "Lyric", "NextLyric", "LyricsSynced", "Lyrics"};
    return keys;
}

std::shared_ptr<QuickCompositionView> QuickCompositionView::create(platform::Rect frame)
{
    if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        throw PlatformError("a composition view needs the application to exist first");
    return std::make_shared<QuickCompositionView>(Token {}, frame);
}

QuickCompositionView::QuickCompositionView(Token, platform::Rect frame)
    : container_(new QQuickItem)
    , engine_(std::make_unique<QQmlEngine>())
{
    container_->setObjectName(QStringLiteral("compositionView"));
    container_->setPosition({frame.x, frame.y});
    container_->setSize({frame.width, frame.height});
    container_->setVisible(false);

    images_ = new detail::QuickCompositionImageProvider;
    engine_->addImageProvider(QString::fromLatin1(detail::QuickCompositionImageProvider::kName), images_);
    // Warnings at run time (a failed binding, a type error in a handler) are the composition's own lines in
    // the log, not stray output on the terminal.
    engine_->setOutputWarningsToStandardError(false);
    QObject::connect(engine_.get(), &QQmlEngine::warnings, container_.data(),
        [](const QList<QQmlError>& warnings) { logErrors("composition", warnings); });

    auto follow = [this] { layoutSubviews(); };
    QObject::connect(container_.data(), &QQuickItem::widthChanged, container_.data(), follow);
    QObject::connect(container_.data(), &QQuickItem::heightChanged, container_.data(), follow);
}

QuickCompositionView::~QuickCompositionView()
{
    const bool hadDocument = document_ != nullptr;
    unload();
    // Textures that Qt let go of are freed at the window's next frame; without one (the program is ending)
    // they would stay allocated for good. Draw that frame now.
    if (QQuickWindow* window = container_ ? container_->window() : nullptr;
        hadDocument && window && window->isExposed())
        window->grabWindow();
    for (const auto& subview : subviews_)
        if (auto* holder = dynamic_cast<QuickItemHolder*>(subview.get()))
            if (auto* item = holder->quickItem(); item && item->parentItem() == container_)
                item->setParentItem(nullptr);
    delete container_.data();
    engine_.reset();
}

void QuickCompositionView::unload()
{
    const bool hadDocument = document_ != nullptr;
    document_.reset();
    if (images_)
        images_->clear();
    // Qt keeps the pictures the document showed in its pixmap cache, and their textures with them, until the
    // cache is trimmed; pictures still cached when the window goes are never freed. Let go of them while the
    // window is there to free their textures.
    if (hadDocument && container_ && container_->window())
        container_->window()->releaseResources();
    if (engine_)
        engine_->clearComponentCache();
}

QQuickItem* QuickCompositionView::compositionItem() const
{
    return document_ ? document_->root.data() : nullptr;
}

bool QuickCompositionView::loadCompositionFromFile(const std::optional<std::string>& path)
{
    unload();
    if (!path)
        return false;
    const QString fileName = QString::fromStdString(*path);
    const std::string what = "composition " + *path;
    const QFileInfo info(fileName);
    if (!info.isFile()) {
        platform::log(what + ": no such file");
        return false;
    }
    if (info.size() > kMaximumDocumentBytes) {
        platform::log(what + ": too large for a composition");
        return false;
    }
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly)) {
        platform::log(what + ": " + file.errorString().toStdString());
        return false;
    }
    const QByteArray text = file.read(kMaximumDocumentBytes + 1);

    auto document = std::make_unique<QuickCompositionDocument>();
    document->context = std::make_unique<QQmlContext>(engine_->rootContext());
    document->inputs = new detail::QuickCompositionInputs(document->context.get());
    for (const auto& key : inputKeys())
        document->inputs->insert(QString::fromStdString(key), QVariant());
    document->outputs = new detail::QuickCompositionOutputs(document->context.get());
    document->context->setContextProperty(QStringLiteral("inputs"), document->inputs);
    document->context->setContextProperty(QStringLiteral("outputs"), document->outputs);

    // The document's own folder is where its relative URLs (pictures, fonts, imports) point.
    document->component = std::make_unique<QQmlComponent>(engine_.get());
    document->component->setData(text, QUrl::fromLocalFile(info.absoluteFilePath()));
    if (document->component->isError()) {
        logErrors(what, document->component->errors());
        return false;
    }
    if (!document->component->isReady()) {
        platform::log(what + ": does not compile at once (does it import something from the network?)");
        return false;
    }

    QObject* object = document->component->beginCreate(document->context.get());
    if (!object) {
        logErrors(what, document->component->errors());
        return false;
    }
    QQmlEngine::setObjectOwnership(object, QQmlEngine::CppOwnership);
    auto* root = qobject_cast<QQuickItem*>(object);
    if (!root) {
        document->component->completeCreate();
        delete object;
        platform::log(what + ": its root object is no Item, so there is nothing to show");
        return false;
    }
    // Parented before the bindings run, so that `parent` and the size are there from the first evaluation.
    root->setParentItem(container_);
    root->setParent(container_);
    document->root = root;
    document->component->completeCreate();
    if (document->component->isError()) {
        logErrors(what, document->component->errors());
        return false;
    }

    root->setSize(container_->size());
    QObject::connect(
        container_.data(), &QQuickItem::widthChanged, root, [root, this] { root->setWidth(container_->width()); });
    QObject::connect(
        container_.data(), &QQuickItem::heightChanged, root, [root, this] { root->setHeight(container_->height()); });
    auto* outputs = document->outputs;
    QObject::connect(outputs, &detail::QuickCompositionOutputs::countChanged, outputs,
        [this, outputs] { outputChanged("Count", platform::Value(std::int64_t(outputs->count()))); });

    document_ = std::move(document);
    return true;
}

bool QuickCompositionView::startRendering()
{
    rendering_ = true;
    container_->setVisible(true);
    return true;
}

bool QuickCompositionView::setValueForInputKey(const platform::InputValue& value, const std::string& key)
{
    if (!document_)
        return false;
    const auto& keys = inputKeys();
    if (std::find(keys.begin(), keys.end(), key) == keys.end())
        return false;
    const InputKind kind = kindOf(key);

    QVariant converted;
    const bool accepted = std::visit(
        [&](const auto& v) -> bool {
            using T = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<T, std::monostate>) {
                converted = kind == InputKind::image ? QVariant(QString()) : QVariant();
                return true;
            } else if constexpr (std::is_same_v<T, std::string>) {
                if (kind != InputKind::text)
                    return false;
                converted = QString::fromStdString(v);
                return true;
            } else if constexpr (std::is_same_v<T, std::int64_t> || std::is_same_v<T, bool>) {
                // Numbers and true/false numbers are one kind to the system, as they are to the players.
                if (kind == InputKind::number)
                    converted = QVariant::fromValue(qint64(v));
                else if (kind == InputKind::boolean)
                    converted = bool(v);
                else
                    return false;
                return true;
            } else {
                if (kind != InputKind::image)
                    return false;
                QImage image = toQImage(v);
                if (image.isNull()) {
                    converted = QString();
                    return true;
                }
                const QString id = QString::number(++artworkCounter_);
                images_->insert(id, std::move(image));
                converted = QStringLiteral("image://%1/%2")
                                .arg(QLatin1String(detail::QuickCompositionImageProvider::kName), id);
                return true;
            }
        },
        value);
    if (!accepted)
        return false;
    document_->inputs->insert(QString::fromStdString(key), converted);
    return true;
}

platform::Value QuickCompositionView::valueForOutputKey(const std::string& key) const
{
    if (!document_ || key != "Count")
        return {};
    return std::int64_t(document_->outputs->count());
}

void QuickCompositionView::addObserverForKeyPath(
    std::weak_ptr<platform::KeyValueObserver> observer, std::string keyPath, unsigned options, void* context)
{
    observers_.push_back({std::move(observer), std::move(keyPath), options, context});
}

void QuickCompositionView::outputChanged(const std::string& key, const platform::Value& value)
{
    const std::string keyPath = "patch." + key + ".value";
    // Copy: an observer may add observers, or load another composition, while it is told.
    const auto observers = observers_;
    for (const auto& entry : observers) {
        if (entry.keyPath != keyPath)
            continue;
        const auto observer = entry.observer.lock();
        if (!observer)
            continue;
        platform::KeyValueChange change;
        if (entry.options & platform::kKeyValueObservingOptionNew)
            change.newValue = value;
        // The change comes from inside the QML engine: nothing may be thrown through it.
        platform::runCallback(keyPath + " observer", [&] {
            observer->observeValueForKeyPath(
                keyPath, static_cast<const platform::CompositionView*>(this), change, entry.context);
        });
    }
}

platform::Rect QuickCompositionView::frame() const
{
    if (!container_)
        return {};
    return {container_->x(), container_->y(), container_->width(), container_->height()};
}

void QuickCompositionView::addSubview(const std::shared_ptr<platform::View>& subview)
{
    auto* holder = dynamic_cast<QuickItemHolder*>(subview.get());
    QQuickItem* item = holder ? holder->quickItem() : nullptr;
    if (!item || item == container_ || std::find(subviews_.begin(), subviews_.end(), subview) != subviews_.end())
        return;
    item->setParentItem(container_);
    item->setZ(1);
    subviews_.push_back(subview);
}

void QuickCompositionView::addConstraints(const std::vector<platform::LayoutConstraint>& constraints)
{
    for (const auto& constraint : constraints)
        if (std::find(subviews_.begin(), subviews_.end(), constraint.item) != subviews_.end()
            && std::find(pinnedSubviews_.begin(), pinnedSubviews_.end(), constraint.item) == pinnedSubviews_.end())
            pinnedSubviews_.push_back(constraint.item);
    layoutSubviews();
}

void QuickCompositionView::layoutSubviews()
{
    if (!container_)
        return;
    for (const auto& subview : pinnedSubviews_)
        if (auto* item = dynamic_cast<QuickItemHolder&>(*subview).quickItem()) {
            item->setPosition({0, 0});
            item->setSize(container_->size());
        }
}

void QuickCompositionView::addTrackingArea(const std::shared_ptr<platform::TrackingArea>& /*area*/)
{
    // The composition view takes no pointer events of its own; the content view's areas see the pointer.
}

} // namespace platform::qt

#include "QuickCompositionView.moc"
