#pragma once

// Pictures for the result views: thumbnails decoded on a pool thread and file-type icon images, kept
// in a least-recently-used cache bounded by entry count and bytes. A view asks while it paints, gets
// what is there (or a null image) and repaints on thumbnailReady.
#include <QHash>
#include <QImage>
#include <QMutex>
#include <QObject>
#include <QSet>
#include <QSize>
#include <QString>

#include <atomic>
#include <list>
#include <memory>

class QThreadPool;
class QRunnable;

class ResultGroupThumbnailCache : public QObject {
    Q_OBJECT

public:
    static constexpr int kDefaultMaxEntries = 500;
    static constexpr qint64 kDefaultMaxBytes = 32ll * 1024 * 1024;

    explicit ResultGroupThumbnailCache(QObject* parent = nullptr);
    ~ResultGroupThumbnailCache() override;

    // The cached thumbnail, or a null image while it loads (a load is started when none is pending).
    QImage thumbnail(const QString& path, const QSize& size);
    // thumbnail() without an answer: a prefetch.
    void requestThumbnail(const QString& path, const QSize& size);
    // The picture for an entry of a result category: the thumbnail for images (2), the folder icon for
    // folders (5), the file-type icon otherwise. Without probeDisk the icon comes from the name's suffix
    // alone (for cloud items, whose paths are not local files).
    QImage imageFor(const QString& path, int category, const QSize& size, bool probeDisk = true);

    // Cancels this cache's queued loads and drops the results of running ones; cached images stay.
    // Safe from any thread.
    void clear();
    void setMaxCost(int maxEntries);
    void setMaxBytes(qint64 maxBytes);
    void setSuspended(bool on);
    bool isSuspended() const;

    // Observers for tests and the benchmark.
    int entryCount() const;
    qint64 totalBytes() const;
    int pendingCount() const;
    // Loads started since construction.
    int loadsStarted() const;
    // Thumbnail lookups (thumbnail and requestThumbnail) that found their picture, and all of them.
    qint64 lookupHits() const;
    qint64 lookups() const;

    // The pool the result views' caches share (not Qt's global pool).
    static QThreadPool* sharedPool();

    static QString thumbnailKey(const QString& path, const QSize& size);
    // The file whose icon stands for a path: a probe named by its suffix, else the path itself.
    static QString iconProbe(const QString& path, int category);

signals:
    void thumbnailReady(const QString& path, const QSize& size);

private:
    struct Shared;
    class LoadTask;
    struct Entry {
        QImage image;
        qint64 bytes = 0;
        std::list<QString>::iterator lru;
    };

    // Under the lock.
    bool lookupLocked(const QString& key, QImage* out);
    void insertLocked(const QString& key, const QImage& image);
    void evictLocked();
    void startLoadLocked(const QString& path, const QSize& size, const QString& key);
    void cancelQueuedLocked();

    void storeLoaded(const QString& path, const QSize& size, const QImage& image, int generation);
    void dropPending(const QString& key);
    QImage iconImage(const QString& probe, int category, const QSize& size) const;

    std::shared_ptr<Shared> shared_;
    QHash<QString, Entry> images_;
    std::list<QString> lru_;  // front: most recently used
    qint64 bytes_ = 0;
    int maxEntries_ = kDefaultMaxEntries;
    qint64 maxBytes_ = kDefaultMaxBytes;
    QSet<QString> pending_;
    bool suspended_ = false;
    int loadsStarted_ = 0;
    qint64 lookupHits_ = 0;
    qint64 lookups_ = 0;
};
