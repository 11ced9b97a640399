// The entry model behind `EntryList`: its rows follow the entries in place, keyed by what each
// row stands for, so a rebuild moves, inserts, updates and removes rows and never resets them.
#pragma once

#include "ui/views/entry_list.h"

#include <QAbstractListModel>
#include <QHash>
#include <QList>
#include <QPair>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QVariant>

#include <optional>

namespace kelvarin {

// What an entry stands for: its kind, its task id, label or key, and its occurrence among the
// entries before it with the same two. A task's key shares the task's id: no text of its own.
struct EntryKey {
    char kind = 0;
    QString text;
    int occurrence = 0;
    friend bool operator==(const EntryKey&, const EntryKey&) = default;
};
size_t qHash(const EntryKey& key, size_t seed = 0);

// The identity of each entry.
[[nodiscard]] QList<EntryKey> entryKeys(const QList<ListEntry>& entries);

class EntryModel : public QAbstractListModel {
    Q_OBJECT
public:
    explicit EntryModel(EntryList* list)
        : QAbstractListModel(list)
        , m_list(list) {}

    int rowCount(const QModelIndex& parent = {}) const override {
        return parent.isValid() ? 0 : int(entries.size()) + (emptyRow ? 1 : 0);
    }

    QVariant data(const QModelIndex& index, int role) const override;

    // Follows `next` in place: rows that keep their key are kept and updated.
    void replace(QList<ListEntry> next);
    // The change when the rows between the ends both lists share only go or only come (an
    // edit, an add, a remove, the list emptied or extended): then no keys are made. False, with
    // nothing changed, otherwise.
    bool replaceBetweenEnds(QList<ListEntry>& next);
    // Replaces `count` entries at `at` with `next`; false, with nothing changed, when a key
    // of `next` repeats or is among the other entries.
    bool splice(int at, int count, QList<ListEntry> next);

    // True when `e` has entry `i`'s kind and task, label or key.
    [[nodiscard]] bool sameKey(int i, const ListEntry& e) const;
    // Takes the new entry's content; true when a painted row changed.
    bool update(int i, const ListEntry& next);
    // Swaps the rows of the task entries that show a swap's `from`; the entries that changed,
    // each with its height before.
    QList<QPair<int, int>> swapTasks(const QList<RowSwap>& swaps);
    // Every task row's height is measured again when next asked for.
    void forgetHeights();
    // The rows are sized at `width` from now on.
    void setHeightsWidth(int width);
    // The height a row that left the list had at this width, when `e` shows it again as it
    // was; else -1.
    [[nodiscard]] int spareHeight(const TaskEntry& e);

    void dropWidget(int row);
    // Removes `count` rows from `first` with their keys (when made), keeping their heights.
    void removeKeyed(int first, int count);
    // Keeps a leaving row's measured height for when it comes back.
    void keepHeight(int row);
    // The counts and the empty row after the entries changed.
    void recount();

    // The rows both lists share at the front and the back by key, and the new list's keys,
    // when every key of both lists is unique; else none.
    struct Middle {
        qsizetype front = 0;
        qsizetype back = 0;
        QList<EntryKey> nextKeys;
        // The keys of the middle now and in the new list.
        QSet<EntryKey> present;
        QSet<EntryKey> wanted;
    };
    [[nodiscard]] std::optional<Middle> trimmedKeys(const QList<ListEntry>& next) const;

    // The keys are made when first needed: a list handed over whole is shown before they are.
    void ensureKeys();

    EntryList* m_list;
    QList<ListEntry> entries;
    QList<EntryKey> keys; // aligned with the entries unless `keysPending`
    bool keysPending = false;
    QList<QPointer<QWidget>> widgets; // header rows and widget entries, aligned with the entries
    QList<int> pendingHeaders;
    QList<int> pendingWidgets;
    // Task row heights at `heightsWidth`, aligned with the entries; -1 when not measured, and
    // `kStale` when the row changed after it was measured (it is measured again before the
    // rows in view are laid out, so that they stay where they are).
    static constexpr int kStale = -2;
    QList<int> heights;
    int heightsWidth = -1;
    // What an unmeasured row counts as, fixed for one width; -1 until needed.
    int guess = -1;
    // The measured heights of task rows that left the list (they often come back, as a search
    // narrows and widens again), by row, until the heights are forgotten. At most as many as
    // the list held at its longest since.
    struct Spare {
        TaskEntry entry;
        int height = -1;
        int width = -1;
    };
    QHash<const Task*, Spare> spareHeights;
    qsizetype longest = 0;
    qsizetype taskRows = 0;
    bool emptyRow = false;
    bool hasTask = false; // taskRows > 0
    bool onlySlots = true;
    // No two entries share a key (every occurrence is 0); known once the keys are made.
    bool uniqueKeys = true;
};

} // namespace kelvarin
