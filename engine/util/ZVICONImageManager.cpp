/*
 * Serves application icons by key: first the board host's answer, then "<folder>/<key>.png" scaled
 * to the size asked, else a drawn generic picture. All mutable data sits in one State owned
 * through a shared_ptr, and queued work holds only a weak_ptr to it, so a read that ends after its
 * manager is gone touches nothing. The key sets and the folder generation record what is known
 * about each key; setIconFolderPath clears them and raises the generation, and queued lookups
 * compare that number before they record an answer. Icons the engine sends are written through
 * ZVExclusiveFile::publish and then announced on the main thread.
 */
#include "engine/util/ZVICONImageManager.h"

#include "engine/localization/ZVBoard.h"
#include "engine/util/ZVExclusiveFile.h"
#include "engine/util/ZVUtils.h"
#include "platform/NotificationCenter.h"
#include "platform/Queue.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPainter>
#include <QPainterPath>

#include <unistd.h>

// Shared by the manager and its queued closures. Every field but the host cache is read and
// written only under `lock`, which the static state-level helpers each take for one short step.
struct ZVICONImageManager::State {
    std::mutex lock; // guards everything below but the host cache
    // Scaled images by fileCacheKey (full path plus size) or by the generic pictures' names plus
    // size. A folder change leaves them, since a file key holds the whole path.
    QHash<QString, QImage> images;
    // Keys with a known file, found or written; bundleIdHasIcon answers true for them without
    // touching the disk.
    QSet<QString> existIcons;
    // Keys that counted as requested after a false answer, or whose file failed to load;
    // markIconExists takes a key out again.
    QSet<QString> loadingIcons;
    // Keys asked about on the main thread and being looked up on the queue, and keys that lookup
    // found without a file and nobody has been told of yet.
    QSet<QString> checkingIcons;
    // A key found here gets a single false from bundleIdHasIcon, which moves it to loadingIcons.
    QSet<QString> missingIcons;
    // Compared by lookUpIconLater before it records a result, so an answer about an old folder is
    // dropped.
    quint64 folderGeneration = 0; // raised by every change of folder
    QString iconFolderPath;
    bool folderTrusted = false;
    // Resolved lazily by folderInUse and reset on every folder change; it stays empty while no
    // folder could be found, so each call tries again.
    std::optional<QString> localIconFolderPath;

    // Kept apart from `lock` so host lookups never wait on the icon state.
    std::mutex hostLock;
    // The host's answers by key and size; a null image marks "the host has none".
    QCache<QString, QImage> hostCache{512};
};

namespace {

// Rounds and keeps each side at least one pixel: 0.4 × 31.6 becomes 1 × 32.
QSize pixelSize(const QSizeF& size) {
    return QSize(qMax(1, qRound(size.width())), qMax(1, qRound(size.height())));
}

// Six decimals keep near sizes apart: 32 × 32.5 gives "_32.000000_32.500000".
QString sizeSuffix(const QSizeF& size) {
    return QStringLiteral("_%1_%2").arg(size.width(), 0, 'f', 6).arg(size.height(), 0, 'f', 6);
}

// The owner is compared with the process's real user id; a path that is not a directory fails.
bool isDirectoryOwnedByUser(const QString& path) {
    const QFileInfo info(path);
    return info.isDir() && info.ownerId() == ::getuid();
}

// The image in the file, stretched to the size; null when the file is missing or not an image.
QImage imageAtPath(const QString& path, const QSizeF& size) {
    QImage image;
    if (!image.load(path))
        return {};
    // A resize that gives no image yields a null image, which callers treat like a missing file.
    return ZVUtils::imageResize(image, pixelSize(size)).value_or(QImage());
}

// Every shape is placed as a fraction of the size, so one drawing serves all sizes on a
// transparent background.
QImage drawGeneric(const QSize& size, bool computer) {
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF r(0, 0, size.width(), size.height());
    if (computer) {
        // A screen on a stand.
        const QRectF screen(r.width() * 0.08, r.height() * 0.12, r.width() * 0.84, r.height() * 0.58);
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(70, 74, 82));
        p.drawRoundedRect(screen, r.width() * 0.05, r.width() * 0.05);
        p.setBrush(QColor(120, 170, 230));
        p.drawRect(screen.adjusted(r.width() * 0.04, r.height() * 0.04, -r.width() * 0.04,
                                   -r.height() * 0.04));
        p.setBrush(QColor(150, 154, 162));
        p.drawRect(QRectF(r.width() * 0.42, screen.bottom(), r.width() * 0.16, r.height() * 0.14));
        p.drawRoundedRect(QRectF(r.width() * 0.28, r.height() * 0.82, r.width() * 0.44,
                                 r.height() * 0.07), 2, 2);
    } else {
        // A dark terminal window with a prompt, the usual picture of an executable.
        const QRectF w = r.adjusted(r.width() * 0.1, r.height() * 0.16, -r.width() * 0.1,
                                    -r.height() * 0.16);
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(45, 48, 54));
        p.drawRoundedRect(w, r.width() * 0.08, r.width() * 0.08);
        QPen pen(QColor(120, 220, 120));
        // Never thinner than one pixel, so the prompt stays visible at small sizes.
        pen.setWidthF(qMax(1.0, r.width() * 0.06));
        pen.setCapStyle(Qt::RoundCap);
        p.setPen(pen);
        const double x = w.left() + w.width() * 0.2, y = w.top() + w.height() * 0.35;
        const double s = w.height() * 0.18;
        QPainterPath chevron;
        chevron.moveTo(x, y);
        chevron.lineTo(x + s, y + s);
        chevron.lineTo(x, y + 2 * s);
        p.drawPath(chevron);
        p.drawLine(QPointF(x + 1.5 * s, y + 2 * s), QPointF(x + 3 * s, y + 2 * s));
    }
    return image;
}

} // namespace

// A function-local static is built once, on first call, even when threads race for it.
ZVICONImageManager& ZVICONImageManager::sharedInstance() {
    static ZVICONImageManager instance;
    return instance;
}

ZVICONImageManager::ZVICONImageManager() : m_state(std::make_shared<State>()) {}

// Without "/" a key cannot leave the folder, and without a leading "." it cannot be "..", "." or a
// hidden file: "com.example.app" passes; "../x", "a b" and ".x" fail.
bool ZVICONImageManager::isPlainIconKey(const QString& key) {
    if (key.isEmpty() || key.startsWith(QLatin1Char('.')))
        return false;
    for (const QChar c : key) {
        const ushort u = c.unicode();
        const bool ok = (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9') ||
                        u == '.' || u == '_' || u == '-';
        if (!ok)
            return false;
    }
    return true;
}

bool ZVICONImageManager::isPngData(const QByteArray& bytes) {
    // The eight-byte PNG signature; only the start is checked, not the rest of the file.
    static const QByteArray signature("\x89PNG\r\n\x1a\n", 8);
    return bytes.startsWith(signature);
}

void ZVICONImageManager::setIconFolderPath(const QString& path, bool trusted) {
    State& state = *m_state;
    std::lock_guard guard(state.lock);
    // The same folder and trust keeps everything known.
    if (path == state.iconFolderPath && trusted == state.folderTrusted)
        return;
    state.iconFolderPath = path;
    state.folderTrusted = trusted;
    // Everything known belonged to the old folder, so it goes; the raised generation makes pending
    // lookups drop their answers.
    state.localIconFolderPath.reset();
    state.existIcons.clear();
    state.loadingIcons.clear();
    state.checkingIcons.clear();
    state.missingIcons.clear();
    ++state.folderGeneration;
}

QString ZVICONImageManager::iconFolderPath() const {
    State& state = *m_state;
    std::lock_guard guard(state.lock);
    return state.iconFolderPath;
}

std::optional<QString> ZVICONImageManager::localIconFolderPath() {
    return folderInUse(*m_state);
}

// Holds the state lock while it checks the disk and perhaps creates the cache folder. Trailing
// slashes are trimmed but a lone "/" stays: "/a/b//" becomes "/a/b".
std::optional<QString> ZVICONImageManager::folderInUse(State& state) {
    std::lock_guard guard(state.lock);
    if (!state.localIconFolderPath) {
        QString named = state.iconFolderPath;
        while (named.size() > 1 && named.endsWith(QLatin1Char('/')))
            named.chop(1);
        if (state.folderTrusted && !named.isEmpty() && isDirectoryOwnedByUser(named))
            state.localIconFolderPath = named;
        else
            state.localIconFolderPath = ZVUtils::getAndCreateTmpFolder();
    }
    return state.localIconFolderPath;
}

std::optional<QString> ZVICONImageManager::iconPathForKey(const QString& key) {
    return iconPathIn(*m_state, key);
}

// "com.x" becomes "<folder>/com.x.png"; no result without a plain key or a folder.
std::optional<QString> ZVICONImageManager::iconPathIn(State& state, const QString& key) {
    if (!isPlainIconKey(key))
        return std::nullopt;
    const auto folder = folderInUse(state);
    if (!folder)
        return std::nullopt;
    return QStringLiteral("%1/%2.png").arg(*folder, key);
}

// Sizes are rounded to whole numbers in the cache key, so 32.4 × 32.4 and 32 × 32 share
// "key_32_32". Null answers are cached too, so the host is asked once per key and size. The host
// is asked outside the lock; two threads may both ask, and the later insert replaces the earlier.
// QCache takes ownership of the new image, each costing 1, so 512 answers are kept.
QImage ZVICONImageManager::hostIcon(const QString& key, const QSizeF& size) {
    State& state = *m_state;
    if (key.isEmpty())
        return {};
    const auto iconHost = std::dynamic_pointer_cast<ZVBoardIconHost>(ZVBoard::host());
    if (!iconHost)
        return {};
    const QString cacheKey =
        QStringLiteral("%1_%2_%3").arg(key).arg(size.width(), 0, 'f', 0).arg(size.height(), 0, 'f', 0);
    {
        std::lock_guard guard(state.hostLock);
        if (const QImage* cached = state.hostCache.object(cacheKey))
            return *cached;
    }
    const QImage answer = iconHost->boardIconForBundleIdentifier(key, size);
    std::lock_guard guard(state.hostLock);
    state.hostCache.insert(cacheKey, new QImage(answer));
    return answer;
}

QString ZVICONImageManager::fileCacheKey(const QString& path, const QSizeF& size) {
    return path + sizeSuffix(size);
}

// Returns a copy made under the lock, so the caller holds no reference into the hash.
std::optional<QImage> ZVICONImageManager::cachedImage(State& state, const QString& cacheKey) {
    std::lock_guard guard(state.lock);
    const auto it = state.images.constFind(cacheKey);
    if (it == state.images.constEnd())
        return std::nullopt;
    return *it;
}

void ZVICONImageManager::cacheImage(State& state, const QString& cacheKey, const QImage& image) {
    std::lock_guard guard(state.lock);
    state.images.insert(cacheKey, image);
}

QImage ZVICONImageManager::genericImageOfSize(State& state, const QSizeF& size, bool computer) {
    // Generic pictures are cached like files under their own names, drawn once per size and kind.
    const QString cacheKey = (computer ? QStringLiteral("remote") : QStringLiteral("default")) + sizeSuffix(size);
    if (auto cached = cachedImage(state, cacheKey))
        return *cached;
    const QImage image = drawGeneric(pixelSize(size), computer);
    cacheImage(state, cacheKey, image);
    return image;
}

QImage ZVICONImageManager::defaultImageOfSize(State& state, const QSizeF& size) {
    return genericImageOfSize(state, size, false);
}

// The prefix needs at least one character after it: "local_" alone matches neither. Prefixed keys
// are answered before any file is read.
std::optional<QImage> ZVICONImageManager::prefixedImage(const QString& key, const QSizeF& size) {
    if (key.size() > 6 && key.startsWith(QLatin1String("local_")))
        return defaultImageOfSize(*m_state, size);
    if (key.size() > 7 && key.startsWith(QLatin1String("remote_")))
        return genericImageOfSize(*m_state, size, true);
    return std::nullopt;
}

std::optional<QImage> ZVICONImageManager::prefixedImageWithoutFile(const QString& key, const QSizeF& size) {
    // A key that may not name a file ("remote_" and an address with its port, say) still gets
    // the picture its prefix stands for, as it would on the way to a file.
    if (key.isEmpty() || !localIconFolderPath())
        return std::nullopt;
    return prefixedImage(key, size);
}

// Tries the prefix, then memory, then the file. A failed read gives the default without marking
// the key, so the next call reads again.
QImage ZVICONImageManager::loadBundleId(const QString& key, const QString& path, const QSizeF& size) {
    if (auto image = prefixedImage(key, size))
        return *image;
    const QString cacheKey = fileCacheKey(path, size);
    if (auto cached = cachedImage(*m_state, cacheKey))
        return *cached;
    const QImage image = imageAtPath(path, size);
    if (image.isNull())
        return defaultImageOfSize(*m_state, size);
    markIconExists(*m_state, key);
    cacheImage(*m_state, cacheKey, image);
    return image;
}

QImage ZVICONImageManager::loadICONofBundleId(const QString& key, const QSizeF& size) {
    const QImage host = hostIcon(key, size);
    if (!host.isNull())
        return host;
    if (auto path = iconPathForKey(key))
        return loadBundleId(key, *path, size);
    if (auto image = prefixedImageWithoutFile(key, size))
        return *image;
    return defaultImageOfSize(*m_state, size);
}

// Always posts to the main thread, even from it, so a completion never runs inside its caller's
// call; a missing completion skips the post.
void ZVICONImageManager::deliver(const QImage& image, const Completion& completion) {
    if (!completion)
        return;
    zd::runOnMain([completion, image] { completion(image); });
}

// A key whose read already failed gets the default at once, without another read.
void ZVICONImageManager::loadImageBundleId(const QString& key, const QString& path,
                                           const QSizeF& size, Completion completion) {
    if (auto image = prefixedImage(key, size)) {
        deliver(*image, completion);
        return;
    }
    const QString cacheKey = fileCacheKey(path, size);
    if (auto cached = cachedImage(*m_state, cacheKey)) {
        deliver(*cached, completion);
        return;
    }
    if (isIconLoading(*m_state, key)) {
        deliver(defaultImageOfSize(*m_state, size), completion);
        return;
    }
    std::weak_ptr<State> weakState = m_state;
    zd::Queue::globalUtility()->async([weakState, key, path, size, cacheKey, completion] {
        const auto state = weakState.lock();
        if (!state) {
            // The program's manager lives for the whole process; a test's may be gone by now.
            deliver(QImage(), completion);
            return;
        }
        const QImage image = imageAtPath(path, size);
        if (image.isNull()) {
            // Later asynchronous calls for this key skip the disk until an icon is written. An
            // empty key, as loadImagePath passes, is never marked, so it is read each time.
            markIconLoading(*state, key);
            deliver(defaultImageOfSize(*state, size), completion);
            return;
        }
        markIconExists(*state, key);
        cacheImage(*state, cacheKey, image);
        deliver(image, completion);
    });
}

// Mirrors the synchronous chain, with each result handed to deliver.
void ZVICONImageManager::loadICONofBundleId(const QString& key, const QSizeF& size,
                                            Completion completion) {
    const QImage host = hostIcon(key, size);
    if (!host.isNull()) {
        deliver(host, completion);
        return;
    }
    if (auto path = iconPathForKey(key)) {
        loadImageBundleId(key, *path, size, std::move(completion));
        return;
    }
    if (auto image = prefixedImageWithoutFile(key, size)) {
        deliver(*image, completion);
        return;
    }
    returnDefaultImageSize(size, std::move(completion));
}

void ZVICONImageManager::loadImagePath(const QString& path, const QSizeF& size, Completion completion) {
    // The empty key matches no prefix and is never marked, so only the path and size decide.
    loadImageBundleId(QString(), path, size, std::move(completion));
}

void ZVICONImageManager::returnDefaultImageSize(const QSizeF& size, Completion completion) {
    deliver(defaultImageOfSize(*m_state, size), completion);
}

// An empty key is ignored; a found file also ends the key's requested state.
void ZVICONImageManager::markIconExists(State& state, const QString& key) {
    if (key.isEmpty())
        return;
    std::lock_guard guard(state.lock);
    state.existIcons.insert(key);
    state.loadingIcons.remove(key);
}

void ZVICONImageManager::markIconLoading(State& state, const QString& key) {
    if (key.isEmpty())
        return;
    std::lock_guard guard(state.lock);
    state.loadingIcons.insert(key);
}

bool ZVICONImageManager::isIconLoading(State& state, const QString& key) {
    if (key.isEmpty())
        return false;
    std::lock_guard guard(state.lock);
    return state.loadingIcons.contains(key);
}

// Answers in order: empty key, host, known state, then the disk or a queued lookup. The host is
// asked at 32 × 32 and shares hostIcon's cache.
bool ZVICONImageManager::bundleIdHasIcon(const QString& key, MissingIcon whenMissing) {
    State& state = *m_state;
    if (key.isEmpty())
        return true;
    if (!hostIcon(key, QSizeF(32, 32)).isNull())
        return true;
    {
        std::lock_guard guard(state.lock);
        if (state.loadingIcons.contains(key) || state.existIcons.contains(key))
            return true;
        // A missing key recorded by an earlier lookup gets its one false now and counts as
        // requested.
        if (state.missingIcons.remove(key)) {
            state.loadingIcons.insert(key);
            return false;
        }
    }
    // A key that cannot name a file has none, wherever the folder is.
    if (!isPlainIconKey(key)) {
        markIconLoading(state, key);
        return false;
    }
    if (zd::Queue::main()->isCurrent()) {
        // The sidebar asks while sorting rows: no file system here, not even to resolve the
        // folder. The key is looked up on the queue; until then it needs no request.
        lookUpIconLater(key, std::move(whenMissing));
        return true;
    }
    // Off the main thread the file is checked at once; a directory under the name does not count.
    if (const auto path = iconPathForKey(key)) {
        const QFileInfo info(*path);
        if (info.exists() && !info.isDir()) {
            // Known from now on: the lists ask for every flow of every push, and the answer
            // need not cost a file lookup each time.
            markIconExists(state, key);
            return true;
        }
    }
    // From here on the key counts as requested, so it gets false only once.
    markIconLoading(state, key);
    return false;
}

// checkingIcons keeps one lookup per key at a time; the generation is read under the same lock as
// the insert.
void ZVICONImageManager::lookUpIconLater(const QString& key, MissingIcon whenMissing) {
    quint64 generation = 0;
    {
        State& state = *m_state;
        std::lock_guard guard(state.lock);
        if (state.checkingIcons.contains(key))
            return;
        state.checkingIcons.insert(key);
        generation = state.folderGeneration;
    }
    // The lookup holds the manager only weakly: the program's lives for the whole process, a
    // test's may be gone by the time the queue gets to it.
    std::weak_ptr<State> weakState = m_state;
    zd::Queue::globalUtility()->async([weakState, key, generation, whenMissing] {
        const auto state = weakState.lock();
        if (!state)
            return;
        // Resolving the folder here may create the cache folder, which is why it runs on the
        // queue.
        const auto path = iconPathIn(*state, key);
        const bool exists = path && QFileInfo(*path).isFile();
        {
            std::lock_guard guard(state->lock);
            // A folder changed meanwhile has forgotten the question along with its answer.
            if (generation != state->folderGeneration || !state->checkingIcons.remove(key))
                return;
            if (exists)
                state->existIcons.insert(key);
            else if (whenMissing)
                state->loadingIcons.insert(key);
            else
                state->missingIcons.insert(key);
        }
        // Run outside the lock, so the callback may call back into the store.
        if (!exists && whenMissing)
            whenMissing(key);
    });
}

// Checks in order: a plain key with a folder, non-empty text, no entry under the name, decodable
// Base64, PNG bytes. isSymLink catches a dangling link, which exists() reports as absent.
void ZVICONImageManager::writeBundleId(const QString& key, const QString& base64) {
    const auto path = iconPathForKey(key);
    if (!path || base64.isEmpty())
        return;
    const QFileInfo info(*path);
    if (info.exists() || info.isSymLink())
        return;
    const auto bytes = ZVUtils::base64DecodeData(base64, false);
    if (!bytes || !isPngData(*bytes))
        return;
    // Present only once the file is there: a key marked without one would never be asked again.
    if (!ZVExclusiveFile::publish(*path, *bytes))
        return;
    markIconExists(*m_state, key);
    // Only the pointer's value travels, as the sender's identity; nothing is read through it.
    const void* sender = this;
    zd::runOnMain([sender, key] {
        zd::NotificationCenter::defaultCenter().post(kZVIconStoredNotification, sender,
                                                     QVariantMap{{QStringLiteral("key"), key}});
    });
}
