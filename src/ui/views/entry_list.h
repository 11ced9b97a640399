// `EntryList`: every vertical task list of the app. A flat sequence of entries (group headers,
// task rows, end-of-group drop slots and free widgets) shown by a QListView over an entry model.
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
    // Task rows are measured before each layout from the top down to a view below the view;
    // rows further down count with a guess and are measured in idle time, so that a long list
    // is shown after measuring what is seen. Rows above the view are always measured: what
    // the view shows never moves when the guesses are replaced.
    void doItemsLayout() override;
    // Measures the rows down to the one it scrolls to first, so that it lands where it stays.
    void scrollTo(const QModelIndex& index, ScrollHint hint = EnsureVisible) override;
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

private:
    friend class EntryDelegate;
    friend class EntryModel;

    void press(const QPoint& pos, const QPoint& globalPos);
    void release(const QPoint& pos);
    void setCheckDown(bool down);
    // The widgets of entries `first` to `last` (-1: the end), and of the empty row.
    void syncWidgets(int first = 0, int last = -1);
    // What follows a change of the entries; one entry changed in place syncs only its widget.
    void entriesChanged(int first = 0, int last = -1);
    void updateEmpty();
    void updateBarPolicy();
    // Measures the task rows from the top to `bottom` (content coordinates) that are not yet.
    void measureFront(qint64 bottom);
    // Lays the rows out with those down to `bottom` (content coordinates) measured.
    void layOut(qint64 bottom);
    // The task row a page up (`step` -1) or down from `from`, or -1.
    [[nodiscard]] int pageFrom(int from, int step);
    void measureIdle();
    [[nodiscard]] int measureRow(int index);
    [[nodiscard]] int guessHeight() const;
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
    bool m_layingOut = false;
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
};

} // namespace kelvarin
