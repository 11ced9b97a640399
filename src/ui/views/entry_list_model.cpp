#include "ui/views/entry_list_model.h"

#include <QSet>

#include <algorithm>

namespace kelvarin {

namespace {

QString keyText(const GroupKey& key) {
    return QString::number(int(key.grouping)) + QLatin1Char(':') +
           (key.id ? QStringLiteral("=") + *key.id : QStringLiteral("-"));
}

QString baseKey(const ListEntry& e) {
    if (const auto* t = std::get_if<TaskEntry>(&e))
        return QStringLiteral("t:") + t->row.task->id;
    if (const auto* h = std::get_if<HeaderEntry>(&e))
        return h->dropKey ? QStringLiteral("h:") + keyText(*h->dropKey) : QStringLiteral("h:l:") + h->label;
    if (const auto* s = std::get_if<SlotEntry>(&e))
        return QStringLiteral("s:") + keyText(s->dropKey);
    return QStringLiteral("w:") + std::get<WidgetEntry>(e).key;
}

QStringList keysOf(const QList<ListEntry>& entries) {
    QStringList keys;
    keys.reserve(entries.size());
    QHash<QString, int> seen;
    for (const ListEntry& e : entries) {
        QString k = baseKey(e);
        const int n = seen[k]++;
        if (n > 0)
            k += QLatin1Char('#') + QString::number(n);
        keys.append(k);
    }
    return keys;
}

bool sameTask(const TaskEntry& a, const TaskEntry& b) {
    return a.row.task == b.row.task && a.row.depth == b.row.depth && a.row.hasChildren == b.row.hasChildren &&
           a.row.collapsed == b.row.collapsed && a.dragHandle == b.dragHandle &&
           a.showProject == b.showProject && a.showDetails == b.showDetails && a.dropKey == b.dropKey;
}

} // namespace

const Shared<Task>* swappedRow(const QList<RowSwap>& swaps, const Shared<Task>& row) {
    for (const RowSwap& s : swaps)
        if (s.from.sameRow(row))
            return &s.to;
    return nullptr;
}

QStringList entryKeys(const QList<ListEntry>& entries) {
    return keysOf(entries);
}

QVariant EntryModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= entries.size())
        return {};
    const ListEntry& e = entries[index.row()];
    if (role == Qt::DisplayRole || role == Qt::AccessibleTextRole) {
        if (const auto* t = std::get_if<TaskEntry>(&e))
            return t->row.task->title;
        if (const auto* h = std::get_if<HeaderEntry>(&e))
            return h->label;
    }
    return {};
}

void EntryModel::replace(const QList<ListEntry>& next) {
    const QStringList nextKeys = keysOf(next);
    // An edit keeps every row where it was: then the sets below are not needed.
    const bool sameRows = nextKeys == keys;
    // Removals, in runs from the end.
    const QSet<QString> wanted = sameRows ? QSet<QString>() : QSet<QString>(nextKeys.begin(), nextKeys.end());
    for (int i = sameRows ? -1 : int(keys.size()) - 1; i >= 0;) {
        if (wanted.contains(keys[i])) {
            --i;
            continue;
        }
        int first = i;
        while (first > 0 && !wanted.contains(keys[first - 1]))
            --first;
        beginRemoveRows({}, first, i);
        for (int r = i; r >= first; --r)
            dropWidget(r);
        entries.remove(first, i - first + 1);
        keys.remove(first, i - first + 1);
        widgets.remove(first, i - first + 1);
        heights.remove(first, i - first + 1);
        endRemoveRows();
        i = first - 1;
    }
    // Moves, inserts and changes, front to back.
    const QSet<QString> present = sameRows ? QSet<QString>() : QSet<QString>(keys.begin(), keys.end());
    int changedFirst = -1;
    int changedLast = -1;
    for (int i = 0; i < nextKeys.size(); ++i) {
        const QString& k = nextKeys[i];
        if (i < keys.size() && keys[i] == k) {
            if (update(i, next[i])) {
                changedFirst = changedFirst < 0 ? i : changedFirst;
                changedLast = i;
            }
            continue;
        }
        if (present.contains(k)) {
            // A row that only moved later (the next one is the wanted one) goes to the end
            // and comes back into place from there: one move instead of one per row after it.
            if (i + 1 < keys.size() && keys[i + 1] == k) {
                const int end = int(entries.size());
                beginMoveRows({}, i, i, {}, end);
                entries.move(i, end - 1);
                keys.move(i, end - 1);
                widgets.move(i, end - 1);
                heights.move(i, end - 1);
                endMoveRows();
                --i;
                continue;
            }
            const int from = int(keys.indexOf(k, i + 1));
            beginMoveRows({}, from, from, {}, i);
            entries.move(from, i);
            keys.move(from, i);
            widgets.move(from, i);
            heights.move(from, i);
            endMoveRows();
            update(i, next[i]);
            heights[i] = -1;
            changedFirst = changedFirst < 0 ? i : std::min(changedFirst, i);
            changedLast = std::max(changedLast, i);
            continue;
        }
        int last = i;
        while (last + 1 < nextKeys.size() && !present.contains(nextKeys[last + 1]))
            ++last;
        beginInsertRows({}, i, last);
        for (int r = i; r <= last; ++r) {
            entries.insert(r, next[r]);
            keys.insert(r, nextKeys[r]);
            widgets.insert(r, {});
            heights.insert(r, -1);
        }
        endInsertRows();
        i = last;
    }
    if (changedFirst >= 0)
        Q_EMIT dataChanged(index(changedFirst), index(changedLast));

    hasTask = std::any_of(entries.begin(), entries.end(),
                          [](const ListEntry& e) { return std::holds_alternative<TaskEntry>(e); });
    onlySlots = std::all_of(entries.begin(), entries.end(),
                            [](const ListEntry& e) { return std::holds_alternative<SlotEntry>(e); });
    const bool wantEmptyRow = !hasTask && !onlySlots;
    if (wantEmptyRow != emptyRow) {
        const int at = int(entries.size());
        if (wantEmptyRow) {
            beginInsertRows({}, at, at);
            emptyRow = true;
            endInsertRows();
        } else {
            beginRemoveRows({}, at, at);
            emptyRow = false;
            endRemoveRows();
        }
    }
}

bool EntryModel::update(int i, const ListEntry& next) {
    ListEntry& cur = entries[i];
    if (const auto* t = std::get_if<TaskEntry>(&next)) {
        const bool same = sameTask(std::get<TaskEntry>(cur), *t);
        if (!same) {
            cur = next;
            heights[i] = -1;
        }
        return !same;
    }
    if (const auto* w = std::get_if<WidgetEntry>(&next)) {
        auto& old = std::get<WidgetEntry>(cur);
        if (old.child != w->child) {
            pendingWidgets.append(i);
            old.child = w->child;
        }
        return false;
    }
    if (std::holds_alternative<HeaderEntry>(next)) {
        cur = next;
        pendingHeaders.append(i);
        return false;
    }
    const bool same = std::get<SlotEntry>(cur).dropKey == std::get<SlotEntry>(next).dropKey;
    cur = next;
    return !same;
}

QList<QPair<int, int>> EntryModel::swapTasks(const QList<RowSwap>& swaps) {
    QList<QPair<int, int>> changed;
    if (swaps.isEmpty())
        return changed;
    for (int i = 0; i < entries.size(); ++i) {
        const auto* t = std::get_if<TaskEntry>(&std::as_const(entries)[i]);
        const Shared<Task>* to = t ? swappedRow(swaps, t->row.task) : nullptr;
        if (!to)
            continue;
        TaskEntry e = *t;
        e.row.task = *to;
        const int was = heights[i];
        if (update(i, ListEntry(std::move(e))))
            changed.append({i, was});
    }
    return changed;
}

void EntryModel::forgetHeights() {
    heights.fill(-1);
}

void EntryModel::dropWidget(int row) {
    if (widgets[row])
        widgets[row]->deleteLater();
}

} // namespace kelvarin
