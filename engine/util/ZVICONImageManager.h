#pragma once

#include <QByteArray>
#include <QCache>
#include <QHash>
#include <QImage>
#include <QSet>
#include <QSizeF>
#include <QString>

#include <functional>
#include <memory>
#include <mutex>
#include <optional>

// Posted on the main thread, with the store as sender and the key under "key", once an icon the
// engine sent is stored: views that showed the stand-in for that key ask again.
inline const QString kZVIconStoredNotification = QStringLiteral("kZVIconStoredNotification");

// The process-wide store of application icons, by icon key (a bundle identifier or an Android
// package name). An icon comes from the board host first, then from "<folder>/<key>.png" in the
// icon folder, scaled to the size asked; otherwise a generic executable icon stands in.
//
// The icon folder is the one the latest engine named in its information reply, honoured only when
// that engine runs on this computer and the folder is a directory owned by this user; anything
// else uses the program's cache folder. Icons the engine sends are written there, never over an
// existing file, and only when the key is a plain file name and the bytes are a PNG.
//
// Callable from any thread. Asynchronous loads read files off the main thread and always complete
// on the main thread, exactly once.
class ZVICONImageManager {
public:
    using Completion = std::function<void(const QImage&)>;

    static ZVICONImageManager& sharedInstance();

    // Tests build their own; the program uses sharedInstance().
    ZVICONImageManager();
    ZVICONImageManager(const ZVICONImageManager&) = delete;
    ZVICONImageManager& operator=(const ZVICONImageManager&) = delete;

    // The folder an engine named. `trusted` says whether that engine may choose a folder on this
    // computer (only the local engine may); an untrusted folder leaves the cache folder in use.
    // A change of either starts a new folder generation: both key lists are forgotten.
    void setIconFolderPath(const QString& path, bool trusted);
    QString iconFolderPath() const;
    // The folder in use, resolved on first need after each change; absent when even the cache
    // folder cannot be made (the next call tries again).
    std::optional<QString> localIconFolderPath();

    QImage loadICONofBundleId(const QString& key, const QSizeF& size);
    void loadICONofBundleId(const QString& key, const QSizeF& size, Completion completion);
    void loadImagePath(const QString& path, const QSizeF& size, Completion completion);
    void returnDefaultImageSize(const QSizeF& size, Completion completion);

    using MissingIcon = std::function<void(const QString& key)>;
    // True when the engine need not be asked for this key's icon now. A key gets false once per
    // folder generation: from then on it counts as requested until its icon arrives.
    // On the main thread the answer comes from what the store already knows, without touching
    // the file system: an unknown key is looked up on the store's queue and answers true
    // meanwhile. When that lookup finds no file, `whenMissing` runs there (off the main thread)
    // with the key, which then counts as requested; without `whenMissing` the next question
    // about the key gets the false.
    bool bundleIdHasIcon(const QString& key, MissingIcon whenMissing = {});
    // Writes the engine's icon (Base64 of PNG bytes) for the key unless a file is already there;
    // a stored icon is announced with kZVIconStoredNotification.
    void writeBundleId(const QString& key, const QString& base64);

    // Letters, digits, ".", "_" and "-", not starting with ".": the only keys used as file names.
    static bool isPlainIconKey(const QString& key);
    static bool isPngData(const QByteArray& bytes);

private:
    QImage hostIcon(const QString& key, const QSizeF& size);
    std::optional<QString> iconPathForKey(const QString& key);
    void lookUpIconLater(const QString& key, MissingIcon whenMissing);
    QImage loadBundleId(const QString& key, const QString& path, const QSizeF& size);
    void loadImageBundleId(const QString& key, const QString& path, const QSizeF& size,
                           Completion completion);
    std::optional<QImage> prefixedImage(const QString& key, const QSizeF& size);
    std::optional<QImage> prefixedImageWithoutFile(const QString& key, const QSizeF& size);

    // The state-level steps take the state itself so that a file read finishing after its
    // manager is gone touches nothing of it.
    struct State;
    static std::optional<QString> folderInUse(State& state);
    static std::optional<QString> iconPathIn(State& state, const QString& key);
    static std::optional<QImage> cachedImage(State& state, const QString& cacheKey);
    static void cacheImage(State& state, const QString& cacheKey, const QImage& image);
    // The drawn picture used where no icon file serves: a program, or (`computer`) a remote machine.
    static QImage genericImageOfSize(State& state, const QSizeF& size, bool computer);
    static QImage defaultImageOfSize(State& state, const QSizeF& size);
    static void markIconExists(State& state, const QString& key);
    static void markIconLoading(State& state, const QString& key);
    static bool isIconLoading(State& state, const QString& key);

    static void deliver(const QImage& image, const Completion& completion);
    static QString fileCacheKey(const QString& path, const QSizeF& size);

    std::shared_ptr<State> m_state;
};
