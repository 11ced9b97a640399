// The entry model behind `EntryList`: its rows follow the entries in place, keyed by what each
// row stands for, so a rebuild moves, inserts, updates and removes rows and never resets them.
#pragma once

#include "ui/views/entry_list.h"

#include <QAbstractListModel>
#include <QHash>
#include <QList>
#include <QPair>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QVariant>

namespace kelvarin {

// The identity of each entry; a repeated key gets its occurrence number.
[[nodiscard]] QStringList entryKeys(const QList<ListEntry>& entries);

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
    void replace(const QList<ListEntry>& next);

    // Takes the new entry's content; true when a painted row changed.
    bool update(int i, const ListEntry& next);
    // Swaps the rows of the task entries that show a swap's `from`; the entries that changed,
    // each with its height before.
    QList<QPair<int, int>> swapTasks(const QList<RowSwap>& swaps);
    // Every task row's height is measured again when next asked for.
    void forgetHeights();

    void dropWidget(int row);

    EntryList* m_list;
    QList<ListEntry> entries;
    QStringList keys;
    QList<QPointer<QWidget>> widgets; // header rows and widget entries, aligned with the entries
    QList<int> pendingHeaders;
    QList<int> pendingWidgets;
    // Task row heights at `heightsWidth`, aligned with the entries; -1 when not measured.
    QList<int> heights;
    int heightsWidth = -1;
    bool emptyRow = false;
    bool hasTask = false;
    bool onlySlots = true;
};

} // namespace kelvarin
