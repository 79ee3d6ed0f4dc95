#include "platform/qt/QuickCompositionView.h"

#include "platform/CompositionInputs.h"
#include "platform/DispatchBoundary.h"
#include "platform/Log.h"
#include "platform/PlatformError.h"
#include "platform/qt/ColourEmoji.h"
#include "platform/qt/CompositionFileWatcher.h"
#include "platform/qt/QtImageDecoder.h"

#include "platform/io/RegularFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFont>
#include <QFontInfo>
#include <QGuiApplication>
#include <QHash>
#include <QMutex>
#include <QMutexLocker>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQmlError>
#include <QQmlNetworkAccessManagerFactory>
#include <QQmlPropertyMap>
#include <QQuickImageProvider>
#include <QQuickWindow>
#include <QSet>

#include <algorithm>
#include <cerrno>
#include <cstring>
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

    // A picture for the whole run (the QR code), never dropped for newer artwork. Its pixels are modules, so
    // it is scaled by whole pixels without smoothing: every module the same size and its edges sharp, which
    // is what a camera across the room needs to read it.
    void pin(const QString& id, QImage image)
    {
        QMutexLocker lock(&mutex_);
        pinned_.insert(id, std::move(image));
    }

    void copyFrom(QuickCompositionImageProvider& other)
    {
        QMutexLocker lock(&mutex_);
        QMutexLocker otherLock(&other.mutex_);
        images_ = other.images_;
        pinned_ = other.pinned_;
    }

    // The artwork goes; pinned pictures stay for the next document.
    void clear()
    {
        QMutexLocker lock(&mutex_);
        images_.clear();
    }

    QImage requestImage(const QString& id, QSize* size, const QSize& requestedSize) override
    {
        QImage image;
        bool pinned = false;
        {
            QMutexLocker lock(&mutex_);
            const auto found = std::find_if(images_.begin(), images_.end(), [&](const auto& e) { return e.id == id; });
            if (found != images_.end())
                image = found->image;
            else if (const auto pin = pinned_.constFind(id); pin != pinned_.constEnd()) {
                image = *pin;
                pinned = true;
            }
        }
        if (size)
            *size = image.size();
        if (pinned)
            return scaledByWholePixels(image, requestedSize);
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
    // The largest whole multiple of the picture that fits the requested size (the picture itself when none
    // is asked for or it does not fit once).
    static QImage scaledByWholePixels(const QImage& image, const QSize& requestedSize)
    {
        if (image.isNull())
            return image;
        const int bound = std::min(requestedSize.width() > 0 ? requestedSize.width() : std::numeric_limits<int>::max(),
            requestedSize.height() > 0 ? requestedSize.height() : std::numeric_limits<int>::max());
        const int factor = std::clamp(bound / std::max(image.width(), image.height()), 1, 64);
        if (factor == 1)
            return image;
        return image.scaled(image.size() * factor, Qt::IgnoreAspectRatio, Qt::FastTransformation);
    }

    static constexpr std::size_t kKept = 4;
    struct Entry {
        QString id;
        QImage image;
    };
    QMutex mutex_;
    std::deque<Entry> images_;
    QHash<QString, QImage> pinned_;
};

// What a composition may fetch: files in its own folder (its pictures, fonts and scripts) and the
// program's images. Nothing else, above all not the network: a title a player sends can reach a Text item
// as rich text, and its <img src="http://..."> must not make the display fetch a stranger's URL. Qt asks
// for one manager per thread (its image loader has its own), so the allowed folder is shared, guarded.
class CompositionNetworkAccess final : public QQmlNetworkAccessManagerFactory {
public:
    void allowFolder(const QString& folder)
    {
        QMutexLocker lock(&mutex_);
        folder_ = QFileInfo(folder).canonicalFilePath();
    }

    QNetworkAccessManager* create(QObject* parent) override;

    bool allows(const QUrl& url)
    {
        if (url.scheme() == QLatin1String("image") && url.host() == QLatin1String(QuickCompositionImageProvider::kName))
            return true;
        if (!url.isLocalFile())
            return false;
        QString folder;
        {
            QMutexLocker lock(&mutex_);
            folder = folder_;
        }
        if (folder.isEmpty())
            return false;
        // Resolved, so that neither "../" nor a link leads out of the folder.
        const QFileInfo file(url.toLocalFile());
        const QString path = file.exists() ? file.canonicalFilePath() : QDir::cleanPath(file.absoluteFilePath());
        return path.startsWith(folder + QLatin1Char('/'));
    }

    // One line per refused URL, a bounded number of them: a title can ask for thousands, again at every
    // relayout. Logged from the GUI thread, where the log's other writers are.
    void reportRefused(const QUrl& url)
    {
        QString line;
        {
            QMutexLocker lock(&mutex_);
            if (refusalsLogged_ > kRefusalsLogged)
                return;
            const QString text = url.toString(QUrl::RemoveUserInfo).left(kLoggedUrlCharacters);
            if (refusalsLogged_ == kRefusalsLogged)
                line = QStringLiteral("composition: more URLs refused; they are not logged");
            else if (!refused_.contains(text))
                line = QStringLiteral("composition: refused to fetch %1: a composition reaches only its own folder "
                                      "and the program's images")
                           .arg(text);
            else
                return;
            refused_.insert(text);
            ++refusalsLogged_;
        }
        QMetaObject::invokeMethod(
            QCoreApplication::instance(), [line] { platform::log(line.toStdString()); }, Qt::QueuedConnection);
    }

private:
    static constexpr int kRefusalsLogged = 32;
    static constexpr int kLoggedUrlCharacters = 200;
    QMutex mutex_;
    QString folder_;
    QSet<QString> refused_;
    int refusalsLogged_ = 0;
};

// A request the composition may not make: it ends at once with an error and never touches a file or the
// network.
class RefusedReply final : public QNetworkReply {
public:
    RefusedReply(QNetworkAccessManager::Operation operation, const QNetworkRequest& request, QObject* parent)
        : QNetworkReply(parent)
    {
        setRequest(request);
        setUrl(request.url());
        setOperation(operation);
        QNetworkReply::open(QIODevice::ReadOnly);
        setError(ContentAccessDenied, QStringLiteral("a composition reaches only its own folder"));
        setFinished(true);
        // Signals after the caller has connected to them, as every reply's.
        QMetaObject::invokeMethod(
            this,
            [this] {
                emit errorOccurred(ContentAccessDenied);
                emit finished();
            },
            Qt::QueuedConnection);
    }
    void abort() override { }
    qint64 bytesAvailable() const override { return 0; }

protected:
    qint64 readData(char*, qint64) override { return -1; }
};

class CompositionNetworkAccessManager final : public QNetworkAccessManager {
public:
    CompositionNetworkAccessManager(CompositionNetworkAccess& access, QObject* parent)
        : QNetworkAccessManager(parent)
        , access_(access)
    {
    }

protected:
    QNetworkReply* createRequest(Operation operation, const QNetworkRequest& request, QIODevice* data) override
    {
        if (access_.allows(request.url()))
            return QNetworkAccessManager::createRequest(operation, request, data);
        access_.reportRefused(request.url());
        return new RefusedReply(operation, request, this);
    }

private:
    CompositionNetworkAccess& access_;
};

QNetworkAccessManager* CompositionNetworkAccess::create(QObject* parent)
{
    return new CompositionNetworkAccessManager(*this, parent);
}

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

using platform::InputKind;

// A text input is shown, not read: a few lines' worth is all a composition can use, and laying out more
// (a player can send megabytes) stalls the display and holds its memory. Players' texts are capped where
// they are decoded; this keeps every other source within a bound too.
constexpr std::size_t kMaximumInputTextCharacters = 10'000;

std::string withinTextCap(const std::string& text, const std::string& key)
{
    std::size_t characters = 0;
    for (std::size_t at = 0; at < text.size(); ++at) {
        // A character starts at every byte that is no UTF-8 continuation byte.
        if ((static_cast<unsigned char>(text[at]) & 0xC0) == 0x80)
            continue;
        if (characters++ == kMaximumInputTextCharacters) {
            platform::log("composition: inputs." + key + " is " + std::to_string(text.size())
                + " bytes long; only its first " + std::to_string(kMaximumInputTextCharacters)
                + " characters are shown");
            return text.substr(0, at);
        }
    }
    return text;
}

// Without any of the fonts a composition's text asks for (a system with no fonts installed, or a container
// without them) every glyph is drawn as a box, and nothing else would say why: one line names them.
void reportMissingFonts(const std::string& what, const QQuickItem& root)
{
    // Text that names no family gets the default one, an alias ("Sans Serif") that the font system resolves
    // to whatever it has: found when it resolves to anything. A named family is found when it is itself there.
    const QString defaultFamily = QGuiApplication::font().family();
    if (!QFontInfo(QGuiApplication::font()).family().isEmpty())
        return;
    QStringList wanted {defaultFamily};
    for (const QObject* object : root.findChildren<QObject*>()) {
        const QVariant font = object->property("font");
        if (font.canConvert<QFont>())
            wanted.append(font.value<QFont>().family());
    }
    wanted.removeAll(QString());
    wanted.removeDuplicates();
    for (const QString& family : wanted)
        if (QFontInfo(QFont(family)).family().compare(family, Qt::CaseInsensitive) == 0)
            return;
    platform::log(what + ": no installed font has any of the families its text uses ("
        + wanted.join(QStringLiteral(", ")).toStdString() + "), so text shows as boxes");
}

void logErrors(const std::string& what, const QList<QQmlError>& errors)
{
    for (const auto& error : errors)
        platform::log(what + ": " + error.toString().toStdString());
}

} // namespace

void QuickCompositionView::pinText(const std::string& key, const std::string& text)
{
    const QString name = QString::fromStdString(key);
    pinned_.insert(name, QString::fromStdString(withinTextCap(text, key)));
    if (document_)
        document_->inputs->insert(name, pinned_.value(name));
}

void QuickCompositionView::pinImage(const std::string& key, QImage image)
{
    const QString name = QString::fromStdString(key);
    const QString id = QStringLiteral("pinned-") + name;
    images_->pin(id, std::move(image));
    pinned_.insert(
        name, QStringLiteral("image://%1/%2").arg(QLatin1String(detail::QuickCompositionImageProvider::kName), id));
    if (document_)
        document_->inputs->insert(name, pinned_.value(name));
}

std::shared_ptr<QuickCompositionView> QuickCompositionView::create(platform::Rect frame)
{
    if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        throw PlatformError("a composition view needs the application to exist first");
    return std::make_shared<QuickCompositionView>(Token {}, frame);
}

QuickCompositionView::QuickCompositionView(Token, platform::Rect frame)
    : container_(new QQuickItem)
    , networkAccess_(std::make_unique<detail::CompositionNetworkAccess>())
{
    // Before the composition lays out its first text: Qt keeps the fallback fonts it found for a family.
    preferColourEmoji();
    container_->setObjectName(QStringLiteral("compositionView"));
    container_->setPosition({frame.x, frame.y});
    container_->setSize({frame.width, frame.height});
    container_->setVisible(false);

    engine_ = makeEngine(images_);
}

std::unique_ptr<QQmlEngine> QuickCompositionView::makeEngine(detail::QuickCompositionImageProvider*& images)
{
    auto engine = std::make_unique<QQmlEngine>();
    // Before anything in the engine asks for a network manager, or it would get one without the checks.
    engine->setNetworkAccessManagerFactory(networkAccess_.get());
    images = new detail::QuickCompositionImageProvider;
    engine->addImageProvider(QString::fromLatin1(detail::QuickCompositionImageProvider::kName), images);
    // Warnings at run time (a failed binding, a type error in a handler) are the composition's own lines in
    // the log, not stray output on the terminal.
    engine->setOutputWarningsToStandardError(false);
    QObject::connect(engine.get(), &QQmlEngine::warnings, container_.data(),
        [](const QList<QQmlError>& warnings) { logErrors("composition", warnings); });
    return engine;
}

QuickCompositionView::~QuickCompositionView()
{
    fileWatcher_.reset();
    const bool hadDocument = document_ != nullptr;
    unload();
    // Textures that Qt let go of are freed at the window's next frame; without one (the program is ending)
    // they would stay allocated for good. Draw that frame now.
    if (QQuickWindow* window = container_ ? container_->window() : nullptr;
        hadDocument && window && window->isExposed())
        window->grabWindow();
    delete container_.data();
    engine_.reset();
}

void QuickCompositionView::unload()
{
    dropDocument();
    if (images_)
        images_->clear();
    if (engine_)
        engine_->clearComponentCache();
}

void QuickCompositionView::dropDocument()
{
    const bool hadDocument = document_ != nullptr;
    document_.reset();
    // Qt keeps the pictures the document showed in its pixmap cache, and their textures with them, until the
    // cache is trimmed; pictures still cached when the window goes are never freed. Let go of them while the
    // window is there to free their textures.
    if (hadDocument && container_ && container_->window())
        container_->window()->releaseResources();
}

QQuickItem* QuickCompositionView::compositionItem() const
{
    return document_ ? document_->root.data() : nullptr;
}

bool QuickCompositionView::loadCompositionFromFile(const std::optional<std::string>& path)
{
    fileWatcher_.reset();
    loadedPath_.clear();
    unload();
    if (!path)
        return false;
    auto document = buildDocument(*engine_, *path, {});
    if (!document)
        return false;
    document_ = std::move(document);
    loadedPath_ = *path;
    if (reloadOnChange_) {
        // The watcher is the view's; it never outlives the view that its callback reaches.
        fileWatcher_
            = std::make_unique<CompositionFileWatcher>(QString::fromStdString(*path), [this] { reloadComposition(); });
    }
    return true;
}

bool QuickCompositionView::reloadComposition()
{
    return replaceComposition(loadedPath_);
}

bool QuickCompositionView::showComposition(const std::string& path)
{
    if (path == loadedPath_)
        return document_ != nullptr;
    if (!replaceComposition(path))
        return false;
    if (reloadOnChange_)
        fileWatcher_
            = std::make_unique<CompositionFileWatcher>(QString::fromStdString(path), [this] { reloadComposition(); });
    return true;
}

bool QuickCompositionView::replaceComposition(const std::string& path)
{
    if (!document_ || path.empty())
        return false;
    // A document of its own engine, so that files of the folder it imports are read afresh, while the scene
    // shown so far stays whole until the new one has been made.
    detail::QuickCompositionImageProvider* images = nullptr;
    auto engine = makeEngine(images);
    images->copyFrom(*images_);
    QVariantMap inputs;
    platform::forEachInput([&](const platform::InputDescription& input) {
        const auto key = QString::fromUtf8(input.key.data(), qsizetype(input.key.size()));
        inputs.insert(key, document_->inputs->value(key));
    });
    auto document = buildDocument(*engine, path, inputs);
    if (!document) {
        platform::log("composition " + path + ": keeping the scene shown so far");
        // The folder the engine may read is the new document's since the attempt: the shown one's again.
        networkAccess_->allowFolder(QFileInfo(QString::fromStdString(loadedPath_)).absolutePath());
        return false;
    }
    dropDocument();
    engine_ = std::move(engine);
    images_ = images;
    document_ = std::move(document);
    const bool reloaded = path == loadedPath_;
    loadedPath_ = path;
    platform::log("composition " + path + (reloaded ? ": reloaded" : ": shown"));
    return true;
}

std::unique_ptr<QuickCompositionDocument> QuickCompositionView::buildDocument(
    QQmlEngine& engine, const std::string& path, const QVariantMap& inputs)
{
    const QString fileName = QString::fromStdString(path);
    const std::string what = "composition " + path;
    const QFileInfo info(fileName);
    // The bounded read every source of outside files uses: a FIFO or a device put in the file's place (even
    // after a look at its name) fails the load instead of blocking the display in open() for good.
    const io::RegularFileRead file = io::readRegularFile(QFile::encodeName(fileName), kMaximumDocumentBytes);
    switch (file.refusal) {
    case io::FileRefusal::none:
        break;
    case io::FileRefusal::unreadable:
    case io::FileRefusal::cannotOpen:
    case io::FileRefusal::readFailed:
        platform::log(what + ": " + (file.error == ENOENT ? std::string("no such file") : std::strerror(file.error)));
        return nullptr;
    case io::FileRefusal::notRegular:
        platform::log(what + ": is not a regular file (a folder, a FIFO or a device)");
        return nullptr;
    case io::FileRefusal::tooLarge:
    case io::FileRefusal::grew:
        platform::log(what + ": too large for a composition");
        return nullptr;
    }
    const QByteArray& text = file.bytes;

    auto document = std::make_unique<QuickCompositionDocument>();
    document->context = std::make_unique<QQmlContext>(engine.rootContext());
    document->inputs = new detail::QuickCompositionInputs(document->context.get());
    platform::forEachInput([&](const platform::InputDescription& input) {
        const auto key = QString::fromUtf8(input.key.data(), qsizetype(input.key.size()));
        document->inputs->insert(key, inputs.value(key));
    });
    for (auto pin = pinned_.constBegin(); pin != pinned_.constEnd(); ++pin)
        document->inputs->insert(pin.key(), pin.value());
    document->outputs = new detail::QuickCompositionOutputs(document->context.get());
    document->context->setContextProperty(QStringLiteral("inputs"), document->inputs);
    document->context->setContextProperty(QStringLiteral("outputs"), document->outputs);

    // The document's own folder is where its relative URLs (pictures, fonts, imports) point, and all it
    // may fetch.
    networkAccess_->allowFolder(info.absolutePath());
    document->component = std::make_unique<QQmlComponent>(&engine);
    document->component->setData(text, QUrl::fromLocalFile(info.absoluteFilePath()));
    if (document->component->isError()) {
        logErrors(what, document->component->errors());
        return nullptr;
    }
    if (!document->component->isReady()) {
        platform::log(what + ": does not compile at once (does it import something from the network?)");
        return nullptr;
    }

    QObject* object = document->component->beginCreate(document->context.get());
    if (!object) {
        logErrors(what, document->component->errors());
        return nullptr;
    }
    QQmlEngine::setObjectOwnership(object, QQmlEngine::CppOwnership);
    auto* root = qobject_cast<QQuickItem*>(object);
    if (!root) {
        document->component->completeCreate();
        delete object;
        platform::log(what + ": its root object is no Item, so there is nothing to show");
        return nullptr;
    }
    // Parented before the bindings run, so that `parent` and the size are there from the first evaluation.
    root->setParentItem(container_);
    root->setParent(container_);
    document->root = root;
    document->component->completeCreate();
    if (document->component->isError()) {
        logErrors(what, document->component->errors());
        return nullptr;
    }

    root->setSize(container_->size());
    QObject::connect(
        container_.data(), &QQuickItem::widthChanged, root, [root, this] { root->setWidth(container_->width()); });
    QObject::connect(
        container_.data(), &QQuickItem::heightChanged, root, [root, this] { root->setHeight(container_->height()); });
    auto* outputs = document->outputs;
    QObject::connect(outputs, &detail::QuickCompositionOutputs::countChanged, outputs,
        [this, outputs] { outputChanged("Count", platform::Value(std::int64_t(outputs->count()))); });

    reportMissingFonts(what, *root);
    return document;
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
    const auto input = platform::findInput(key);
    if (!input || pinned_.contains(QString::fromStdString(key)))
        return false;
    const InputKind kind = input->kind;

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
                converted = QString::fromStdString(withinTextCap(v, key));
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
            } else if constexpr (std::is_same_v<T, double>) {
                if (kind != InputKind::real)
                    return false;
                converted = v;
                return true;
            } else if constexpr (std::is_same_v<T, std::vector<double>>) {
                if (kind != InputKind::bands)
                    return false;
                QVariantList reals;
                reals.reserve(qsizetype(v.size()));
                for (const double real : v)
                    reals.append(real);
                converted = reals;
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
        platform::runAtDispatchBoundary(keyPath + " observer", [&] {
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

void QuickCompositionView::addTrackingArea(const std::shared_ptr<platform::TrackingArea>& /*area*/)
{
    // The composition view takes no pointer events of its own; the content view's areas see the pointer.
}

} // namespace platform::qt

#include "QuickCompositionView.moc"
