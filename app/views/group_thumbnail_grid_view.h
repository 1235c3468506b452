/*
 * Declares a QWidget that owns a QListView with a ResultThumbnailGridModel, a
 * ResultGroupThumbnailCache, a private Delegate and a QRubberBand, and keeps the group list and
 * the highlight state beside them. Callers push data in through the public setters and read the
 * list, model, cache and highlight set back through the accessors. Input reaches the private
 * handle* helpers through eventFilter, and each helper reports through its bool whether it
 * consumed the event. Every user decision leaves through the signals as plain ids.
 */
#pragma once

// The detail panel's grid page: a header row per group and rows of thumbnail cards. The user checks
// items or whole groups, moves a highlight with keys, clicks and a rubber band, and asks for actions
// through menus; every decision leaves as a signal.
#include <QList>
#include <QPoint>
#include <QPointer>
#include <QSet>
#include <QWidget>

#include <cstdint>

#include "views/detail_records.h"

class QListView;
class QMenu;
class QRubberBand;
class QTimer;
class ResultGroupThumbnailCache;
class ResultThumbnailGridModel;

class GroupThumbnailGridView : public QWidget {
    Q_OBJECT

public:
    explicit GroupThumbnailGridView(QWidget* parent = nullptr);
    ~GroupThumbnailGridView() override;

    void setGroups(const QList<GroupItems>& groups);
    void setItemChecked(qint64 groupId, qint64 fileId, bool checked);
    void setCellSize(int size);
    void relayout();
    void focusItem(qint64 fileId);
    void setCloudMode(bool cloud);
    void clearSelection();

    int cellSize() const { return cellSize_; }
    int columns() const;
    QListView* listView() const { return list_; }
    ResultThumbnailGridModel* gridModel() const { return model_; }
    ResultGroupThumbnailCache* thumbnailCache() const { return cache_; }
    // Returns the set by value, so a caller keeps a snapshot that later highlight changes do not
    // alter.
    QSet<qint64> highlightedIds() const { return selection_; }
    qint64 currentId() const { return currentId_; }
    // The single-shot timer a resize starts; the relayout follows when it fires.
    QTimer* relayoutTimer() const;

signals:
    void itemToggled(std::int64_t groupId, std::int64_t fileId, bool selected);
    // Carries the item's index and kind within its group as well as its file id, for receivers
    // that need more than the file id.
    void itemIdentityToggled(std::int64_t groupId, std::int64_t itemIndex, QString itemKind, std::int64_t fileId,
                             bool selected);
    void groupToggled(std::int64_t groupId, bool selected);
    void itemDeleteRequested(std::int64_t groupId, std::int64_t fileId);
    void itemIgnoreRequested(std::int64_t groupId, std::int64_t fileId);
    void itemShowInExplorerRequested(std::int64_t groupId, std::int64_t fileId);
    void groupDeleteRequested(std::int64_t groupId);
    void groupIgnoreRequested(std::int64_t groupId);
    void groupSelectionRuleRequested(std::int64_t groupId, int rule);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    bool handleKey(QKeyEvent* event);
    bool handlePress(QMouseEvent* event);
    bool handleMove(QMouseEvent* event);
    bool handleRelease(QMouseEvent* event);
    void handleContextMenu(const QPoint& pos);
    void toggleItem(qint64 fileId);
    void moveCurrentTo(qint64 id, Qt::KeyboardModifiers modifiers);
    void repaintVisibleRows();
    void repaintRow(int row);
    void showItemMenu(int groupIndex, qint64 fileId, const QPoint& pos);
    void showGroupMenu(int groupIndex, const QPoint& pos);

    QListView* list_ = nullptr;
    ResultThumbnailGridModel* model_ = nullptr;
    ResultGroupThumbnailCache* cache_ = nullptr;
    QRubberBand* band_ = nullptr;
    // A QPointer turns null if the timer object is destroyed, so the timer can be checked before
    // it is used.
    QPointer<QTimer> relayoutTimer_;
    QList<GroupItems> groups_;
    QSet<qint64> selection_;
    QSet<qint64> baseSelection_;
    // Both ids start at -1, so no item is current or anchored until one is chosen.
    qint64 currentId_ = -1;
    qint64 anchorId_ = -1;
    // Holds an index into groups_, which is why it is an int and not a qint64 like the file ids.
    int pressedHeaderGroup_ = -1;
    bool rubberBandActive_ = false;
    bool mousePressed_ = false;
    QPoint pressPos_;
    Qt::KeyboardModifiers pressModifiers_;
    qint64 pressedItemId_ = -1;
    // This is the default cell size that cellSize() returns until setCellSize changes it.
    int cellSize_ = 112;
    bool cloudMode_ = false;
    bool destroying_ = false;
    // Only forward-declared here, so the member can be nothing but a pointer.
    class Delegate;
    Delegate* delegate_ = nullptr;
};
