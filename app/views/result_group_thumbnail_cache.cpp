/*
 * Serves cached pictures for result views and fills the cache from a shared thread pool.
 * thumbnail() and requestThumbnail() look a key up under the shared lock and, on a miss, mark it
 * pending and queue a LoadTask. The task decodes off the GUI thread and posts either storeLoaded
 * or dropPending to the application object's thread, guarded by a QPointer so a destroyed cache is
 * never called. A generation counter, raised by clear() and setSuspended(true), makes storeLoaded
 * drop results of loads started before it. Entries live in a hash plus a recency list that
 * evictLocked trims by count and bytes.
 */
#include "views/result_group_thumbnail_cache.h"

#include <QApplication>
#include <QDir>
#include <QFileIconProvider>
#include <QFileInfo>
#include <QPointer>
#include <QRegularExpression>
#include <QRunnable>
#include <QStyle>
#include <QThreadPool>

#include "ui_log.h"
#include "views/scaled_image_reader.h"

// What the cache shares with its load tasks: the lock, the alive flag, the generation and the tasks
// still queued (so a clear can take back exactly its own).
struct ResultGroupThumbnailCache::Shared {
    // Shared is held through a shared_ptr by the cache and by every task, so a task still running
    // after the cache is destroyed reads a live mutex and flag.
    QMutex mutex;
    std::atomic<bool> alive{true};
    int generation = 0;
    QSet<QRunnable*> queued;
};

class ResultGroupThumbnailCache::LoadTask : public QRunnable {
public:
    // The generation is captured when the load is queued; storeLoaded compares it with the current
    // one.
    LoadTask(ResultGroupThumbnailCache* cache, std::shared_ptr<Shared> shared, QString path, QSize size,
             int generation)
        : cache_(cache), shared_(std::move(shared)), path_(std::move(path)), size_(size), generation_(generation) {
        // The pool deletes the task after run(); a task taken back by cancelQueuedLocked is
        // deleted there instead.
        setAutoDelete(true);
    }

    void run() override {
        {
            QMutexLocker lock(&shared_->mutex);
            // Removing itself under the lock before any work means a later cancelQueuedLocked no
            // longer sees this task as queued.
            shared_->queued.remove(this);
        }
        // A destroyed cache stores false here first, so tasks that start afterwards skip the
        // decode.
        if (!shared_->alive.load())
            return;
        ScaledImageRead read = readScaledImage(path_, size_);
        if (read.readerNull) {
            UiLog::debug("[ThumbnailCache] group cover read null: {} error={}", path_, read.readerError);
        }
        // The lambdas run on the thread of QCoreApplication::instance(), where the QPointer check
        // and the cache call happen.
        QPointer<ResultGroupThumbnailCache> cache = cache_;
        if (!read.image.isNull() && shared_->alive.load()) {
            QMetaObject::invokeMethod(
                QCoreApplication::instance(),
                [cache, path = path_, size = size_, image = std::move(read.image), generation = generation_] {
                    if (cache)
                        cache->storeLoaded(path, size, image, generation);
                },
                Qt::QueuedConnection);
        } else {
            // A failed or empty read clears the pending mark, so a later paint can start the load
            // again.
            QMetaObject::invokeMethod(
                QCoreApplication::instance(),
                [cache, key = thumbnailKey(path_, size_)] {
                    if (cache)
                        cache->dropPending(key);
                },
                Qt::QueuedConnection);
        }
    }

private:
    // Only copied into the queued calls and read on the GUI thread, never dereferenced here.
    QPointer<ResultGroupThumbnailCache> cache_;
    std::shared_ptr<Shared> shared_;
    QString path_;
    QSize size_;
    int generation_;
};

ResultGroupThumbnailCache::ResultGroupThumbnailCache(QObject* parent)
    : QObject(parent), shared_(std::make_shared<Shared>()) {}

ResultGroupThumbnailCache::~ResultGroupThumbnailCache() {
    // Clearing alive before taking the lock stops running tasks from posting results; tasks the
    // pool cannot take back still finish on their own copy of Shared.
    shared_->alive.store(false);
    QMutexLocker lock(&shared_->mutex);
    cancelQueuedLocked();
    images_.clear();
    lru_.clear();
    pending_.clear();
}

QThreadPool* ResultGroupThumbnailCache::sharedPool() {
    // The pool is created once on first use; static local initialisation is thread-safe, and it is
    // never deleted.
    static QThreadPool* pool = [] {
        auto* p = new QThreadPool();  // lives as long as the process; its threads expire when idle
        p->setObjectName("ResultViewThumbnails");
        return p;
    }();
    return pool;
}

QString ResultGroupThumbnailCache::thumbnailKey(const QString& path, const QSize& size) {
    // For example "/a/b.jpg" at 64 by 48 gives "/a/b.jpg|64x48", so the same file at two sizes
    // makes two entries.
    return path + QLatin1Char('|') + QString::number(size.width()) + QLatin1Char('x') + QString::number(size.height());
}

bool ResultGroupThumbnailCache::lookupLocked(const QString& key, QImage* out) {
    auto it = images_.find(key);
    if (it == images_.end())
        return false;
    // splice moves the key to the front without invalidating the iterator stored in the entry.
    lru_.splice(lru_.begin(), lru_, it->lru);
    if (out)
        *out = it->image;
    return true;
}

void ResultGroupThumbnailCache::insertLocked(const QString& key, const QImage& image) {
    auto it = images_.find(key);
    // Re-inserting a key first takes away the old entry's bytes and list position, so bytes_ stays
    // the sum of all entries.
    if (it != images_.end()) {
        bytes_ -= it->bytes;
        lru_.erase(it->lru);
        images_.erase(it);
    }
    lru_.push_front(key);
    Entry entry{image, image.sizeInBytes(), lru_.begin()};
    bytes_ += entry.bytes;
    images_.insert(key, entry);
    evictLocked();
}

void ResultGroupThumbnailCache::evictLocked() {
    // The newest entry stays even when it alone is above the byte budget.
    while (!lru_.empty() && (images_.size() > maxEntries_ || (bytes_ > maxBytes_ && images_.size() > 1))) {
        const QString victim = lru_.back();
        lru_.pop_back();
        auto it = images_.find(victim);
        bytes_ -= it->bytes;
        images_.erase(it);
    }
}

void ResultGroupThumbnailCache::startLoadLocked(const QString& path, const QSize& size, const QString& key) {
    // The pending mark keeps repeated paints of a missing picture from queuing more than one load
    // per key.
    pending_.insert(key);
    auto* task = new LoadTask(this, shared_, path, size, shared_->generation);
    shared_->queued.insert(task);
    ++loadsStarted_;
    sharedPool()->start(task, 0);
}

void ResultGroupThumbnailCache::cancelQueuedLocked() {
    // A task that a pool thread already took waits for the lock at its start, so no queued pointer
    // here can have been deleted yet.
    for (QRunnable* task : std::as_const(shared_->queued)) {
        // A task tryTake cannot take back is already on a pool thread; its result is still dropped
        // through the generation or alive checks.
        if (sharedPool()->tryTake(task))
            delete task;
    }
    shared_->queued.clear();
}

QImage ResultGroupThumbnailCache::thumbnail(const QString& path, const QSize& size) {
    if (path.isEmpty() || size.width() < 1 || size.height() < 1)
        return {};
    QMutexLocker lock(&shared_->mutex);
    if (!shared_->alive.load())
        return {};
    const QString key = thumbnailKey(path, size);
    QImage image;
    ++lookups_;
    if (lookupLocked(key, &image)) {
        ++lookupHits_;
        return image;
    }
    // While suspended, cached pictures are still served, but no new load is started.
    if (suspended_)
        return {};
    if (!pending_.contains(key))
        startLoadLocked(path, size, key);
    return {};
}

void ResultGroupThumbnailCache::requestThumbnail(const QString& path, const QSize& size) {
    if (path.isEmpty() || size.width() < 1 || size.height() < 1)
        return;
    Shared& shared = *shared_;
    QMutexLocker lock(&shared.mutex);
    // Unlike thumbnail(), a suspended or dead cache returns before the lookup, so such calls are
    // not counted in lookups.
    if (!shared.alive.load() || suspended_)
        return;
    const QString key = thumbnailKey(path, size);
    ++lookups_;
    if (lookupLocked(key, nullptr)) {
        ++lookupHits_;
        return;
    }
    if (pending_.contains(key))
        return;
    startLoadLocked(path, size, key);
}

// Category 5 yields an empty probe; iconImage draws the folder icon for it without one.
QString ResultGroupThumbnailCache::iconProbe(const QString& path, int category) {
    if (category == 5)
        return {};
    // The icon of a file type is the same for every file of it: entries are shared by suffix, so a
    // list of thousands of documents holds a handful of icons, not one per file.
    static const QRegularExpression trailingDigits(QStringLiteral("\\d+$"));
    // For "scan.r01" the suffix "r01" loses its digits and the probe is "__dp_icon_probe__.r" in
    // the temp directory; for "file.001" nothing is left and the path itself is returned.
    QString suffix = QFileInfo(path).suffix();
    suffix.remove(trailingDigits);
    suffix = suffix.trimmed();
    if (!suffix.isEmpty())
        return QDir::temp().filePath(QStringLiteral("__dp_icon_probe__.") + suffix);
    return path;
}

QImage ResultGroupThumbnailCache::imageFor(const QString& path, int category, const QSize& size, bool probeDisk) {
    if (size.width() < 1 || size.height() < 1)
        return {};
    if (category == 2)
        return thumbnail(path, size);
    const QString probe = iconProbe(path, category);
    // A name without suffix of a cloud item gets the generic icon: its path is not a local file.
    const bool generic = category != 5 && !probeDisk && probe == path;
    // The "display:" prefix and the category keep icon entries apart from thumbnail entries of the
    // same path and size.
    const QString key = QStringLiteral("display:") + QString::number(category) + QLatin1Char('|') +
                        thumbnailKey(generic ? QString() : probe, size);
    {
        QMutexLocker lock(&shared_->mutex);
        if (!shared_->alive.load())
            return {};
        QImage image;
        if (lookupLocked(key, &image))
            return image;
    }
    // Icons are built on the calling thread with the lock released; they are not counted in
    // lookups or loadsStarted.
    QImage image = iconImage(generic ? QString() : probe, category, size);
    if (image.isNull())
        return image;
    Shared& shared = *shared_;
    QMutexLocker lock(&shared.mutex);
    // Another caller may have inserted the key while the lock was free; the first image stays.
    if (shared.alive.load() && !images_.contains(key))
        insertLocked(key, image);
    return image;
}

QImage ResultGroupThumbnailCache::iconImage(const QString& probe, int category, const QSize& size) const {
    if (category == 5) {
        static QFileIconProvider folderProvider;
        return folderProvider.icon(QFileIconProvider::Folder)
            .pixmap(size, QIcon::Normal, QIcon::Off)
            .toImage()
            .convertToFormat(QImage::Format_ARGB32_Premultiplied);
    }
    static QFileIconProvider provider;
    // Falls back to the generic file icon and then to the style's file icon, so a null image is
    // returned only if all of them are null.
    QIcon icon = probe.isEmpty() ? QIcon() : provider.icon(QFileInfo(probe));
    if (icon.isNull())
        icon = provider.icon(QFileIconProvider::File);
    QPixmap pixmap = icon.pixmap(size, QIcon::Normal, QIcon::Off);
    if (pixmap.isNull() && QApplication::style())
        pixmap = QApplication::style()->standardIcon(QStyle::SP_FileIcon).pixmap(size, QIcon::Normal, QIcon::Off);
    return pixmap.toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied);
}

void ResultGroupThumbnailCache::storeLoaded(const QString& path, const QSize& size, const QImage& image,
                                            int generation) {
    {
        QMutexLocker lock(&shared_->mutex);
        // Results of a generation before the last clear or suspend are dropped; those calls
        // already emptied pending_.
        if (generation != shared_->generation)
            return;
        if (path.isEmpty() || !size.isValid() || image.isNull() || !shared_->alive.load())
            return;
        const QString key = thumbnailKey(path, size);
        insertLocked(key, image);
        pending_.remove(key);
    }
    // The signal is emitted after the lock is released, so slots can call back into the cache
    // without blocking on it.
    emit thumbnailReady(path, size);
}

void ResultGroupThumbnailCache::dropPending(const QString& key) {
    QMutexLocker lock(&shared_->mutex);
    pending_.remove(key);
}

void ResultGroupThumbnailCache::clear() {
    QMutexLocker lock(&shared_->mutex);
    cancelQueuedLocked();
    pending_.clear();
    // Raising the generation makes the loads that could not be taken back discard their results in
    // storeLoaded.
    ++shared_->generation;
}

void ResultGroupThumbnailCache::setMaxCost(int maxEntries) {
    QMutexLocker lock(&shared_->mutex);
    // Limits below 1 become 1, and evictLocked applies the new limit at once.
    maxEntries_ = std::max(1, maxEntries);
    evictLocked();
}

void ResultGroupThumbnailCache::setMaxBytes(qint64 maxBytes) {
    QMutexLocker lock(&shared_->mutex);
    maxBytes_ = std::max<qint64>(1, maxBytes);
    evictLocked();
}

void ResultGroupThumbnailCache::setSuspended(bool on) {
    QMutexLocker lock(&shared_->mutex);
    // Only the switch to suspended cancels loads; switching back lets the next lookups queue them
    // again.
    if (on && !suspended_) {
        cancelQueuedLocked();
        pending_.clear();
        ++shared_->generation;
    }
    suspended_ = on;
}

bool ResultGroupThumbnailCache::isSuspended() const {
    QMutexLocker lock(&shared_->mutex);
    return suspended_;
}

int ResultGroupThumbnailCache::entryCount() const {
    QMutexLocker lock(&shared_->mutex);
    return static_cast<int>(images_.size());
}

qint64 ResultGroupThumbnailCache::totalBytes() const {
    QMutexLocker lock(&shared_->mutex);
    return bytes_;
}

int ResultGroupThumbnailCache::pendingCount() const {
    QMutexLocker lock(&shared_->mutex);
    return static_cast<int>(pending_.size());
}

int ResultGroupThumbnailCache::loadsStarted() const {
    QMutexLocker lock(&shared_->mutex);
    return loadsStarted_;
}

qint64 ResultGroupThumbnailCache::lookupHits() const {
    QMutexLocker lock(&shared_->mutex);
    return lookupHits_;
}

qint64 ResultGroupThumbnailCache::lookups() const {
    QMutexLocker lock(&shared_->mutex);
    return lookups_;
}
