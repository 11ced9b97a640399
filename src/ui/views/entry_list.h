// `EntryList`: every vertical task list of the app. A flat sequence of entries (group headers,
// task rows, end-of-group drop slots and free widgets) shown by a QListView over an entry model.
// The list lays its rows out itself instead of the QListView's layout, which asks every row for
// its size: a task row is measured when it comes near the view, and counts with a guess until
// then, so that a long list costs what is shown.
// `setEntries` updates the rows in place (inserted, moved, changed and removed, never a reset),
// so the scroll position, the focus and a running drag survive a rebuild. Task rows and slots are
// painted by the delegate (the task tile's painter); headers and widget entries are real widgets.
//
// With a drop handler, headers with a drop key, top-level rows with a drop key and slots are drop
// targets of the in-app task drag.
#pragma once

#include "core/view_options.h"
#include "ui/views/task_tile.h"
#include "ui/views/task_tree.h"

#include <QAbstractButton>
#include <QColor>
#include <QFuture>
#include <QHash>
#include <QListView>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QTimer>
#include <QWidget>

#include <functional>
#include <optional>
#include <variant>

namespace kelvarin {

class EntryModel;

class DragEdgeScroll;
class Empty;

// A group header; `dropKey` makes it a drop target that puts a task at the top of that group,
// before `firstId`.
struct HeaderEntry {
    QString label;
    std::optional<int> count{};
    QWidget* trailing = nullptr; // handed over to the list
    std::function<void()> onTap{};
    std::optional<QColor> color{};
    std::optional<GroupKey> dropKey{};
    std::optional<QString> firstId{};
};

// One task row; `dropKey` is the key of the row's group when the list takes drops.
struct TaskEntry {
    TreeRow row;
    bool dragHandle = false;
    bool showProject = false;
    bool showDetails = false;
    std::optional<GroupKey> dropKey{};
};

// The drop place at the end of a group.
struct SlotEntry {
    GroupKey dropKey;
};

// Any other widget between the entries, handed over to the list. Entries with the same `key`
// keep their row across rebuilds.
struct WidgetEntry {
    QWidget* child = nullptr;
    QString key{};
};

using ListEntry = std::variant<HeaderEntry, TaskEntry, SlotEntry, WidgetEntry>;

// A task row's newer version: the rows that show `from` show `to` instead.
struct RowSwap {
    Shared<Task> from;
    Shared<Task> to;
};
// The `to` of the swap whose `from` is `row` itself, or nullptr.
[[nodiscard]] const Shared<Task>* swappedRow(const QList<RowSwap>& swaps, const Shared<Task>& row);

// The dragged task, the target group and the task it goes before (none: the group's end).
using DropHandler = std::function<QFuture<void>(const QString& taskId, const GroupKey& key,
                                                const std::optional<QString>& beforeId)>;

// Room for a drop at a group's end: thin, so that it leaves no band between groups.
inline constexpr int kSlotHeight = 12;

class EntryList : public QListView {
    Q_OBJECT
public:
    explicit EntryList(QWidget* parent = nullptr);
    EntryList(QList<ListEntry> entries, bool longPressDrag, DropHandler onDrop, const QString& emptyTitle,
              const QString& emptyMessage, QWidget* parent = nullptr);
    ~EntryList() override;

    void setEntries(QList<ListEntry> entries);
    // One change of a list that knows what changed: `count` entries at `at` give way to
    // `entries`.
    struct Splice {
        int at = 0;
        int count = 0;
        QList<ListEntry> entries;
    };
    // Applies the splices in order and keeps every other row as it is, for lists whose
    // entries would otherwise be built again in full. False when a splice's keys repeat or
    // are among the other entries' (the splices before it stay): then set the entries.
    bool spliceEntries(QList<Splice> splices);
    // Hands entry `index` a newer version of itself (the same header, task or widget); false
    // when it stands for something else.
    bool updateEntry(int index, const ListEntry& entry);
    // Task rows in and near the view are measured before each layout and each scroll; the
    // others count with a guess and are measured in idle time. A row measured after it was
    // laid out (above the view, say) never moves the rows in view: the view follows them. A
    // row that changed above the view is measured again at once, so that the view stays.
    void doItemsLayout() override;
    // Measures the rows around the one it scrolls to, so that it lands where it stays.
    void scrollTo(const QModelIndex& index, ScrollHint hint = EnsureVisible) override;
    [[nodiscard]] QRect visualRect(const QModelIndex& index) const override;
    [[nodiscard]] QModelIndex indexAt(const QPoint& point) const override;
    // Hands the task rows that show a swap's `from` its `to` and keeps every row where it is:
    // for edits that leave the rows' order, groups and nesting as they were. The list is laid
    // out again only when a row's height changed.
    void replaceTasks(const QList<RowSwap>& swaps);
    void setLongPressDrag(bool on);
    void setOnDrop(DropHandler onDrop);
    void setEmptyText(const QString& title, const QString& message);

    [[nodiscard]] int entryCount() const;
    [[nodiscard]] const ListEntry& entry(int index) const;
    [[nodiscard]] bool longPressDrag() const { return m_longPressDrag; }
    [[nodiscard]] bool takesDrops() const { return bool(m_onDrop); }
    // Only the empty view, nothing scrolls (no task rows and nothing but slots).
    [[nodiscard]] bool showsEmptyOnly() const;
    // The empty view shown now (alone or after the headers), or nullptr.
    [[nodiscard]] QWidget* emptyView() const;
    // The index of the task's row, or -1.
    [[nodiscard]] int indexOfTask(const QString& taskId) const;
    // In viewport coordinates.
    [[nodiscard]] QRect entryRect(int index) const;
    [[nodiscard]] QRect zoneRect(int index, TileZone zone) const;
    // The tile model of a task entry as it is painted now.
    [[nodiscard]] TileModel tileModelAt(int index) const;
    // The row showing the drop line while a task hovers over it, or -1.
    [[nodiscard]] int dropLineRow() const { return m_dropRow; }
    // The tooltip of the task row's zone under `pos` (viewport coordinates): the chevron's
    // expand/collapse text or the drag handle's, else empty.
    [[nodiscard]] QString toolTipAt(const QPoint& pos) const;
    // The widget of a header or widget entry.
    [[nodiscard]] QWidget* entryWidget(int index) const;
    [[nodiscard]] DragEdgeScroll* edgeScroll() const { return m_edge; }

    // The selected background's level of the task's row now (it fades over 200 ms).
    [[nodiscard]] double selectionLevel(const QString& taskId) const;

    // Emits `taskPainted` for every task row painted (for measurements).
    void setReportPaints(bool on) { m_reportPaints = on; }

    // The keys: Up and Down move between the task rows, PageUp and PageDown by about a view,
    // Home and End to the first and the last; Enter opens the row's task, Space toggles it in
    // the screen's selection, Delete asks to delete the selected tasks (or the row's). The row
    // with the keyboard's focus, its task id, and the row under the pointer.
    [[nodiscard]] int focusedRow() const;
    [[nodiscard]] QString focusedTaskId() const;
    void setFocusedRow(int index);
    [[nodiscard]] int hoveredRow() const { return m_hoverRow; }
    // True while the focus came from the keyboard: only then the focused row shows its ring.
    [[nodiscard]] bool keyboardFocus() const { return m_keyboardFocus && hasFocus(); }
    // Drag handles show on the hovered or focused row only, unless the device has a touch screen.
    [[nodiscard]] bool showsHandle(int index) const;

Q_SIGNALS:
    void taskPainted(const QString& taskId);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    bool event(QEvent* event) override;
    bool viewportEvent(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void updateGeometries() override;
    void scrollContentsBy(int dx, int dy) override;
    void paintEvent(QPaintEvent* event) override;
    QModelIndex moveCursor(CursorAction action, Qt::KeyboardModifiers modifiers) override;
    void setSelection(const QRect& rect, QItemSelectionModel::SelectionFlags flags) override;
    [[nodiscard]] QRegion visualRegionForSelection(const QItemSelection& selection) const override;
    void currentChanged(const QModelIndex& current, const QModelIndex& previous) override;

private:
    friend class EntryDelegate;
    friend class EntryModel;

    void press(const QPoint& pos, const QPoint& globalPos, Qt::KeyboardModifiers modifiers = Qt::NoModifier);
    void release(const QPoint& pos, Qt::KeyboardModifiers modifiers = Qt::NoModifier);
    // A tap on a row: a task it opens gets the focus, with its ring, when the list gets it back.
    void tap(TileZone zone, const TreeRow& row, const TileModel& model,
             Qt::KeyboardModifiers modifiers = Qt::NoModifier);
    void setCheckDown(bool down);
    // The widgets of entries `first` to `last` (-1: the end), and of the empty row.
    void syncWidgets(int first = 0, int last = -1);
    // What follows a change of the entries; one entry changed in place syncs only its widget.
    void entriesChanged(int first = 0, int last = -1);
    void updateEmpty();
    void updateBarPolicy();
    // The task row a page up (`step` -1) or down from `from`, or -1.
    [[nodiscard]] int pageFrom(int from, int step);
    void measureIdle();
    [[nodiscard]] int measureRow(int index);
    // What a task row not measured yet counts as: the average of the first rows, measured.
    [[nodiscard]] int guessHeight();
    [[nodiscard]] int rowWidth() const;
    // The height row `index` is laid out with now.
    [[nodiscard]] int layoutHeight(int index);
    // A header's, a widget's, a slot's or the empty row's height.
    [[nodiscard]] int entryHeight(int index) const;
    // The row at content height `y` (the last one below the rows), or -1 without rows.
    [[nodiscard]] int rowAt(qint64 y) const;
    // Measures the task rows not measured yet that reach into content heights [from, to); the
    // first row in view that was measured before keeps its place on screen. True when a
    // height changed.
    bool measureRows(qint64 from, qint64 to);
    // The rows in view and a view below them, measured.
    void measureView();
    // Lays out again from row `first` on, the heights in `m_used` being new, and keeps `anchor`
    // (a row in view, or -1) where it is on screen; `repaint` false when no row in view changed.
    void reflow(int first, int anchor, bool repaint = true);
    // The first row in view, or only the first one measured before, or -1.
    [[nodiscard]] int firstInView(bool measuredOnly) const;
    // Moves the content under the view without scrolling what it shows: the rows moved too.
    void shiftView(int dy);
    // The scroll bar's page and range for the rows laid out (the range stays while shifting).
    void fitScrollBar();
    void followSelection();
    [[nodiscard]] Selection* selection() const;
    [[nodiscard]] TileFlags flagsOf(const TaskEntry& e) const;
    [[nodiscard]] bool acceptsAt(const QString& taskId);
    void dropAt(const QString& taskId);
    void setDropRow(int row);
    void setHoverRow(int row);
    // The next task row from `from` in `step` direction, or -1.
    [[nodiscard]] int taskRowFrom(int from, int step) const;
    // The painted check, chevron and handle of the rows in view as named, invisible buttons.
    void syncZoneButtons();
    void zoneClicked(QAbstractButton* button);

    EntryModel* m_model;
    DragEdgeScroll* m_edge;
    Empty* m_emptyAlone = nullptr;
    QString m_emptyTitle;
    QString m_emptyMessage;
    bool m_longPressDrag = false;
    DropHandler m_onDrop;
    int m_dropRow = -1;
    bool m_reportPaints = false;
    QPointer<Selection> m_followed;

    // Fades of the rows whose selection changed lately; the others show their state.
    QHash<QString, SelectionFade> m_fades;
    QSet<QString> m_selectedShown;
    QTimer m_fadeTick;
    QTimer m_zoneSync;
    QTimer m_measureIdle;
    int m_idleFrom = 0; // the first row idle time may find unmeasured
    bool m_idleAfterPaint = false;
    bool m_layingOut = false;
    bool m_shifting = false;
    // Rows came, went or moved since the last layout: rows are no anchor across it then, the
    // scroll position is.
    bool m_rowsChanged = true;
    // Each row's laid out height and top in content coordinates (one more top: the end),
    // valid from one layout to the next change of rows.
    QList<int> m_used;
    QList<qint64> m_tops;
    QList<QAbstractButton*> m_zoneButtons;

    QTimer m_longPress;
    int m_pressRow = -1;
    TileZone m_pressZone = TileZone::none;
    QPoint m_pressPos;
    QPoint m_pressGlobal;
    bool m_pressUsed = false;
    bool m_checkDown = false; // the pressed row's check shows its highlight
    int m_hoverRow = -1;
    bool m_keyboardFocus = false;
    // The task a tap opened last, until the focus comes back to the list.
    QString m_openedId;
};

} // namespace kelvarin
