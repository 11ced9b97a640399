/*
 * Keeps a flat list of task, header, slot and widget rows and turns a newly built list into few
 * row signals, so that rows which stay keep their widgets and heights. replace() takes a whole new
 * list, splice() one range, and swapTasks() exchanges tasks in place. entries, widgets and heights
 * run parallel by row; so does keys, except while keysPending is set, when ensureKeys() has to
 * rebuild it before it is read. Heights of removed task rows wait in spareHeights until the same
 * task object comes back. recount() closes the structural changes and must run outside any open
 * begin/end pair.
 */
#include "ui/views/entry_list_model.h"

#include <QSet>

#include <algorithm>

namespace kelvarin {

namespace {

// A missing id and an empty id give different texts: for grouping 2 they are "2:-" and "2:=", and
// id "7" gives "2:=7".
QString keyText(const GroupKey& key) {
    return QString::number(int(key.grouping)) + QLatin1Char(':') +
           (key.id ? QStringLiteral("=") + *key.id : QStringLiteral("-"));
}

// The letter keeps equal texts of different kinds apart. A header with a dropKey is known by that,
// so its label can change while it stays the same row; without one the label is its identity. The
// occurrence is not counted here, only in keysOf().
EntryKey baseKey(const ListEntry& e) {
    if (const auto* t = std::get_if<TaskEntry>(&e))
        return {'t', t->row.task->id};
    if (const auto* h = std::get_if<HeaderEntry>(&e))
        return h->dropKey ? EntryKey{'h', keyText(*h->dropKey)} : EntryKey{'l', h->label};
    if (const auto* s = std::get_if<SlotEntry>(&e))
        return {'s', keyText(s->dropKey)};
    return {'w', std::get<WidgetEntry>(e).key};
}

// True when `e` has the kind and text of `key`.
bool hasBase(const ListEntry& e, const EntryKey& key) {
    // Tasks compare ids directly, which spares the temporary key built for the other kinds below.
    if (const auto* t = std::get_if<TaskEntry>(&e))
        return key.kind == 't' && key.text == t->row.task->id;
    if (key.kind == 't')
        return false;
    const EntryKey b = baseKey(e);
    return b.kind == key.kind && b.text == key.text;
}

// True when both entries have the same kind and text of their keys, without making keys.
bool sameBase(const ListEntry& a, const ListEntry& b) {
    // Past this check both entries hold the same alternative, so the std::get calls on b cannot
    // throw.
    if (a.index() != b.index())
        return false;
    if (const auto* t = std::get_if<TaskEntry>(&a)) {
        const Shared<Task>& other = std::get<TaskEntry>(b).row.task;
        // The same row object has the same id, so the strings are compared only for different
        // objects.
        return t->row.task.sameRow(other) || t->row.task->id == other->id;
    }
    if (const auto* h = std::get_if<HeaderEntry>(&a)) {
        const auto& o = std::get<HeaderEntry>(b);
        // A header with a dropKey never matches one without, even under the same label, and both
        // are dereferenced only when both have a value.
        return h->dropKey.has_value() == o.dropKey.has_value() &&
               (h->dropKey ? *h->dropKey == *o.dropKey : h->label == o.label);
    }
    if (const auto* s = std::get_if<SlotEntry>(&a))
        return s->dropKey == std::get<SlotEntry>(b).dropKey;
    return std::get<WidgetEntry>(a).key == std::get<WidgetEntry>(b).key;
}

// A key's kind and text, without its occurrence.
struct KeyView {
    char kind = 0;
    QStringView text;
    friend bool operator==(const KeyView& a, const KeyView& b) {
        return a.kind == b.kind && a.text == b.text;
    }
};

size_t qHash(const KeyView& key, size_t seed = 0) {
    return qHash(key.text, seed) ^ size_t(key.kind);
}

// An entry's key without its occurrence, viewing the task's id; `texts` keeps other texts.
KeyView baseView(const ListEntry& e, QList<QString>& texts) {
    if (const auto* t = std::get_if<TaskEntry>(&e))
        return {'t', t->row.task->id};
    // The view reads characters owned by the string in texts. Growing texts moves the QString
    // objects but not their character data, so views made earlier stay valid as long as texts
    // lives.
    EntryKey k = baseKey(e);
    texts.append(std::move(k.text));
    return {k.kind, texts.last()};
}

// `current` are the keys of the entries shown now: the same entries in the same order keep them
// without a lookup per row.
QList<EntryKey> keysOf(const QList<ListEntry>& entries, const QList<EntryKey>& current) {
    // Occurrences need no check: equal kinds and texts in the same order count up the same way.
    // Returning current shares its data, which replace() detects with isSharedWith().
    bool same = entries.size() == current.size();
    for (qsizetype i = 0; same && i < entries.size(); ++i)
        same = hasBase(entries[i], current[i]);
    if (same)
        return current;
    QList<EntryKey> keys;
    keys.reserve(entries.size());
    // Counted by views of the keys' texts, which the keys keep alive: no copy per row.
    QHash<KeyView, int> seen;
    seen.reserve(entries.size());
    for (const ListEntry& e : entries) {
        EntryKey k = baseKey(e);
        // The count before the increment is the occurrence, so three headers labelled "A" get 0, 1
        // and 2. The view stored in seen survives the move of k, because the character data goes
        // along with the string.
        k.occurrence = seen[KeyView{k.kind, k.text}]++;
        keys.append(std::move(k));
    }
    return keys;
}

// Decides both whether update() reports a row as changed and whether spareHeight() may reuse a
// height. A field that affects the look or height of a task row has to be compared here.
bool sameTask(const TaskEntry& a, const TaskEntry& b) {
    return a.row.task == b.row.task && a.row.depth == b.row.depth && a.row.hasChildren == b.row.hasChildren &&
           a.row.collapsed == b.row.collapsed && a.dragHandle == b.dragHandle &&
           a.showProject == b.showProject && a.showDetails == b.showDetails && a.dropKey == b.dropKey;
}

} // namespace

// The first matching swap wins. The result points into swaps, so it is valid only while that list
// lives unchanged; null means no swap concerns the row.
const Shared<Task>* swappedRow(const QList<RowSwap>& swaps, const Shared<Task>& row) {
    for (const RowSwap& s : swaps)
        if (s.from.sameRow(row))
            return &s.to;
    return nullptr;
}

size_t qHash(const EntryKey& key, size_t seed) {
    return qHashMulti(seed, key.kind, key.text, key.occurrence);
}

QList<EntryKey> entryKeys(const QList<ListEntry>& entries) {
    return keysOf(entries, {});
}

QVariant EntryModel::data(const QModelIndex& index, int role) const {
    // The row that recount() adds after the entries has a valid index but no entry, so it must be
    // turned away before entries is read.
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

void EntryModel::ensureKeys() {
    if (!keysPending)
        return;
    keysPending = false;
    keys = keysOf(entries, {});
    // An occurrence above 0 exists only when two entries share kind and text, so all zeros means
    // unique keys. An empty list counts as unique.
    uniqueKeys = std::all_of(keys.cbegin(), keys.cend(), [](const EntryKey& k) { return k.occurrence == 0; });
}

// The routes run from cheap to general: filling an empty list, one block inserted or removed
// between matching ends, then the keyed diff. replaceBetweenEnds() leaves next intact when it
// returns false, so the diff can still read it.
void EntryModel::replace(QList<ListEntry> next) {
    if (entries.isEmpty() && !next.isEmpty()) {
        // Nothing stays: the list is taken whole, and keyed when a later change needs it.
        const int n = int(next.size());
        beginInsertRows({}, 0, n - 1);
        entries = std::move(next);
        keys.clear();
        keysPending = true;
        // A height of -1 means that none is known.
        widgets = QList<QPointer<QWidget>>(n);
        heights = QList<int>(n, -1);
        for (qsizetype r = 0; !spareHeights.isEmpty() && r < entries.size(); ++r)
            if (const auto* t = std::get_if<TaskEntry>(&std::as_const(entries)[r]))
                heights[r] = spareHeight(*t);
        endInsertRows();
        // This may insert or remove a row with signals of its own, and such pairs must not nest,
        // so it follows endInsertRows().
        recount();
        return;
    }
    if (replaceBetweenEnds(next))
        return;
    ensureKeys();
    // The keyed diff below covers the rows between the common ends; without a middle of
    // unique keys it covers every row.
    std::optional<Middle> middle = uniqueKeys ? trimmedKeys(next) : std::nullopt;
    const QList<EntryKey> nextKeys = middle ? std::move(middle->nextKeys) : keysOf(next, keys);
    const qsizetype front = middle ? middle->front : 0;
    const qsizetype back = middle ? middle->back : 0;
    // An edit keeps every row where it was: then the sets below are not needed.
    const bool sameRows = nextKeys.isSharedWith(keys) || nextKeys == keys;
    // A list handed over alone gives its entries up instead of copying them.
    const bool own = next.isDetached();
    // Calling the non-const next[r] on a shared list would copy the whole list, hence at() there.
    // A moved entry is not read again, because the loop below jumps past the rows it takes.
    const auto take = [&](qsizetype r) -> ListEntry { return own ? std::move(next[r]) : next.at(r); };
    const auto heightOf = [&](const ListEntry& e) {
        const auto* t = std::get_if<TaskEntry>(&e);
        return t ? spareHeight(*t) : -1;
    };
    // Removals, in runs from the end.
    const bool keyed = !sameRows && !keys.isEmpty();
    QSet<EntryKey> wanted;
    QSet<EntryKey> present;
    if (keyed && middle) {
        wanted = std::move(middle->wanted);
        present = std::move(middle->present);
    } else if (keyed && !nextKeys.isEmpty()) {
        // Made only when some key is wanted: an empty set answers without hashing each row.
        wanted = QSet<EntryKey>(nextKeys.begin(), nextKeys.end());
    }
    // Working from the end keeps the indices of rows not yet visited valid. With keys A B C D and
    // only A and D wanted, D is kept, then B and C go in one removal of rows 1 to 2, then A is
    // kept.
    for (int i = keyed ? int(keys.size() - back) - 1 : -1; i >= front;) {
        if (wanted.contains(keys[i])) {
            --i;
            continue;
        }
        int first = i;
        while (first > front && !wanted.contains(keys[first - 1]))
            --first;
        removeKeyed(first, i - first + 1);
        i = first - 1;
    }
    // Asked only of wanted keys, which the removals left in place: the rows that stayed
    // answer it, and a list emptied builds nothing.
    if (keyed && !middle)
        present = QSet<EntryKey>(keys.begin(), keys.end());
    // Moves, inserts and changes, front to back; runs of inserts end with the middle.
    const int middleEnd = int(nextKeys.size() - back);
    // Rows before i are final, since later steps move or insert only from i on. One span can
    // therefore be reported at the end; it may include unchanged rows in between.
    int changedFirst = -1;
    int changedLast = -1;
    // Before each step, rows 0 to i-1 already match next. The removals left only wanted keys, so
    // matching, moving and inserting are enough to reach the new list.
    for (int i = 0; i < nextKeys.size(); ++i) {
        const EntryKey& k = nextKeys[i];
        if (i < keys.size() && keys[i] == k) {
            if (update(i, std::as_const(next)[i])) {
                changedFirst = changedFirst < 0 ? i : changedFirst;
                changedLast = i;
            }
            continue;
        }
        if (present.contains(k)) {
            // A row that only moved later (the next one is the wanted one) goes to the end
            // and comes back into place from there: one move instead of one per row after it.
            if (i + 1 < keys.size() && keys[i + 1] == k) {
                // Going from A B C to B C A, A moves to the end once instead of B and C each
                // moving up. The target stops before the common back rows. beginMoveRows() counts
                // it as before the move, hence end there and end - 1 in the lists. As keys[i + 1]
                // belongs to the middle, end is at least i + 2, so the move is never a refused
                // no-op.
                const int end = int(entries.size() - back);
                beginMoveRows({}, i, i, {}, end);
                entries.move(i, end - 1);
                keys.move(i, end - 1);
                widgets.move(i, end - 1);
                heights.move(i, end - 1);
                endMoveRows();
                // Repeats the same row, which now holds k and is updated as a match.
                --i;
                continue;
            }
            // The key is present and not yet placed, so the search from i + 1 finds it.
            const int from = int(keys.indexOf(k, i + 1));
            beginMoveRows({}, from, from, {}, i);
            entries.move(from, i);
            keys.move(from, i);
            widgets.move(from, i);
            heights.move(from, i);
            endMoveRows();
            // The result is not needed: a moved row counts as changed even when its content is
            // equal.
            update(i, std::as_const(next)[i]);
            if (heights[i] >= 0)
                heights[i] = kStale;
            changedFirst = changedFirst < 0 ? i : std::min(changedFirst, i);
            changedLast = std::max(changedLast, i);
            continue;
        }
        int last = i;
        // With A and B present and A X Y B wanted, the run at row 1 covers X and Y and stops at B.
        while (last + 1 < middleEnd && !present.contains(nextKeys[last + 1]))
            ++last;
        // The run goes in at once, so that rows after it move once.
        const int count = last - i + 1;
        beginInsertRows({}, i, last);
        // The slots are only fillers that make room in one step; the loop below overwrites them
        // before endInsertRows() lets views read the rows.
        entries.insert(i, count, ListEntry(std::in_place_type<SlotEntry>));
        keys.insert(i, count, EntryKey());
        widgets.insert(i, count, QPointer<QWidget>());
        heights.insert(i, count, -1);
        for (int r = i; r <= last; ++r) {
            entries[r] = take(r);
            keys[r] = nextKeys[r];
            heights[r] = heightOf(entries[r]);
        }
        endInsertRows();
        i = last;
    }
    if (changedFirst >= 0)
        Q_EMIT dataChanged(index(changedFirst), index(changedLast));

    // With a middle, trimmedKeys() has already shown that the new keys are unique, and uniqueKeys
    // was true before.
    if (!middle)
        uniqueKeys =
            std::all_of(keys.cbegin(), keys.cend(), [](const EntryKey& k) { return k.occurrence == 0; });
    recount();
}

// Handles lists that differ by one inserted or one removed block, or only in the content of their
// rows. From A B C D to A D, front and back are 1, gone is 2 and come is 0. If both lists have
// rows left between the ends it returns false and has changed nothing.
bool EntryModel::replaceBetweenEnds(QList<ListEntry>& next) {
    const qsizetype shorter = std::min(next.size(), entries.size());
    const QList<ListEntry>& now = entries;
    const QList<ListEntry>& to = next;
    qsizetype front = 0;
    while (front < shorter && sameBase(to[front], now[front]))
        ++front;
    qsizetype back = 0;
    // Limiting back to what front left over keeps the ends from overlapping. From A A to A, front
    // is 1 and back stays 0, so gone is 1 rather than 0.
    while (back < shorter - front && sameBase(to[to.size() - 1 - back], now[now.size() - 1 - back]))
        ++back;
    const int gone = int(entries.size() - front - back);
    const int come = int(next.size() - front - back);
    if (gone > 0 && come > 0)
        return false;
    // A key both in the middle and at an end is matched by its occurrences: the keyed diff.
    const QList<ListEntry>& middle = gone > 0 ? now : to;
    const qsizetype middleEnd = front + std::max(gone, come);
    if (front + back > 0 && middleEnd > front) {
        const qsizetype endsCount = front + back;
        // The smaller side fills the set and the larger is only looked up: 3 new rows among 1000
        // hash into a set of 3.
        const bool endsSmaller = endsCount <= middleEnd - front;
        QList<QString> texts; // the texts the views below read, for keys other than tasks'
        QSet<KeyView> smaller;
        smaller.reserve(endsSmaller ? endsCount : middleEnd - front);
        const auto eachEnd = [&](auto&& f) {
            for (qsizetype i = 0; i < front; ++i)
                if (!f(now[i]))
                    return false;
            for (qsizetype i = now.size() - back; i < now.size(); ++i)
                if (!f(now[i]))
                    return false;
            return true;
        };
        const auto eachMiddle = [&](auto&& f) {
            for (qsizetype i = front; i < middleEnd; ++i)
                if (!f(middle[i]))
                    return false;
            return true;
        };
        const auto add = [&](const ListEntry& e) {
            smaller.insert(baseView(e, texts));
            return true;
        };
        const auto absent = [&](const ListEntry& e) { return !smaller.contains(baseView(e, texts)); };
        // add returns true for every entry, so the set is complete before the lookups on the other
        // side of && begin.
        if (endsSmaller ? !(eachEnd(add) && eachMiddle(absent)) : !(eachMiddle(add) && eachEnd(absent)))
            return false;
    }
    const int at = int(front);
    if (gone > 0) {
        // Keys that repeat count their occurrences anew.
        if (keysPending || !uniqueKeys) {
            // Must come before removeKeyed(), which leaves keys alone while they are pending; the
            // emptied list has no rows to remove.
            keys.clear();
            keysPending = true;
        }
        removeKeyed(at, gone);
    }
    if (come > 0) {
        const bool own = next.isDetached();
        beginInsertRows({}, at, at + come - 1);
        // Joined anew, each row moved once, instead of moving every row after the insert.
        QList<ListEntry> joined;
        joined.reserve(next.size());
        for (qsizetype r = 0; r < at; ++r)
            joined.append(std::move(entries[r]));
        for (qsizetype r = at; r < at + come; ++r) {
            if (own)
                joined.append(std::move(next[r]));
            else
                joined.append(to.at(r));
        }
        for (qsizetype r = at; r < entries.size(); ++r)
            joined.append(std::move(entries[r]));
        entries = std::move(joined);
        widgets.insert(at, come, QPointer<QWidget>());
        heights.insert(at, come, -1);
        for (int r = at; !spareHeights.isEmpty() && r < at + come; ++r)
            if (const auto* t = std::get_if<TaskEntry>(&std::as_const(entries)[r]))
                heights[r] = spareHeight(*t);
        // Rebuilding waits for ensureKeys(), so repeated inserts do not pay for keys that nothing
        // reads.
        keys.clear();
        keysPending = true;
        endInsertRows();
    }
    // The rows at both ends take their newer versions.
    int changedFirst = -1;
    int changedLast = -1;
    for (qsizetype i = 0; i < next.size(); ++i) {
        // The inserted rows are already up to date, and their entries in next may have been moved
        // from, so they must not be read here. With no rows after them, i reaches the size and the
        // next check ends the loop.
        if (i == front)
            i += come;
        if (i >= next.size())
            break;
        if (update(int(i), to[i])) {
            changedFirst = changedFirst < 0 ? int(i) : changedFirst;
            changedLast = int(i);
        }
    }
    if (changedFirst >= 0)
        Q_EMIT dataChanged(index(changedFirst), index(changedLast));
    recount();
    return true;
}

// Replaces count rows from at with next. It returns false, with the rows untouched, when the range
// does not fit or when keys repeat before or after the change.
bool EntryModel::splice(int at, int count, QList<ListEntry> next) {
    ensureKeys();
    if (!uniqueKeys || at < 0 || count < 0 || at + count > entries.size())
        return false;
    QList<EntryKey> nextKeys;
    nextKeys.reserve(next.size());
    for (const ListEntry& e : std::as_const(next)) {
        EntryKey k = baseKey(e);
        if (nextKeys.contains(k))
            return false;
        nextKeys.append(std::move(k));
    }
    // Each remaining row is compared with each new key, so the cost is their product, which is
    // small for a short next.
    const auto taken = [&](const EntryKey& k) {
        return std::any_of(nextKeys.cbegin(), nextKeys.cend(),
                           [&](const EntryKey& n) { return n.kind == k.kind && n.text == k.text; });
    };
    // The rows being replaced are left out, so a new entry may carry the key of one that goes. It
    // still counts as a removal and an insert: its old widget is dropped, and only a task's height
    // can carry over.
    for (qsizetype i = 0; !nextKeys.isEmpty() && i < at; ++i)
        if (taken(keys[i]))
            return false;
    for (qsizetype i = at + count; !nextKeys.isEmpty() && i < keys.size(); ++i)
        if (taken(keys[i]))
            return false;
    if (count > 0) {
        // Removing first puts the old heights into spareHeights, where the insert below looks for
        // them.
        removeKeyed(at, count);
    }
    if (!next.isEmpty()) {
        const int n = int(next.size());
        beginInsertRows({}, at, at + n - 1);
        entries.insert(at, n, ListEntry(std::in_place_type<SlotEntry>));
        keys.insert(at, n, EntryKey());
        widgets.insert(at, n, QPointer<QWidget>());
        heights.insert(at, n, -1);
        for (int r = 0; r < n; ++r) {
            entries[at + r] = std::move(next[r]);
            keys[at + r] = std::move(nextKeys[r]);
            // Read from entries, because next[r] was just moved from.
            const auto* t = std::get_if<TaskEntry>(&std::as_const(entries)[at + r]);
            heights[at + r] = t ? spareHeight(*t) : -1;
        }
        endInsertRows();
    }
    recount();
    return true;
}

bool EntryModel::sameKey(int i, const ListEntry& e) const {
    // While the keys are pending, one temporary key is made, since this const method cannot
    // rebuild the list.
    return e.index() == entries[i].index() && hasBase(e, keysPending ? baseKey(entries[i]) : keys[i]);
}

void EntryModel::removeKeyed(int first, int count) {
    beginRemoveRows({}, first, first + count - 1);
    // Both calls read the row's widget, entry and height, so they must run before the lists
    // shrink.
    for (int r = first + count - 1; r >= first; --r) {
        dropWidget(r);
        keepHeight(r);
    }
    entries.remove(first, count);
    if (!keysPending)
        keys.remove(first, count);
    widgets.remove(first, count);
    heights.remove(first, count);
    endRemoveRows();
}

// The height is stored under the task object's address, along with the entry and width it was
// measured for, so that spareHeight() can tell whether it still fits.
void EntryModel::keepHeight(int r) {
    if (const auto* t = std::get_if<TaskEntry>(&entries[r]); t && heights[r] >= 0)
        spareHeights.insert(t->row.task.operator->(), {*t, heights[r], heightsWidth});
}

void EntryModel::recount() {
    taskRows = std::count_if(entries.begin(), entries.end(),
                             [](const ListEntry& e) { return std::holds_alternative<TaskEntry>(e); });
    hasTask = taskRows > 0;
    onlySlots = std::all_of(entries.begin(), entries.end(),
                            [](const ListEntry& e) { return std::holds_alternative<SlotEntry>(e); });
    // A lone header gets the extra row, while slots alone do not. An empty list gets none either,
    // because all_of is true for no entries.
    const bool wantEmptyRow = !hasTask && !onlySlots;
    if (wantEmptyRow != emptyRow) {
        const int at = int(entries.size());
        if (wantEmptyRow) {
            beginInsertRows({}, at, at);
            // The flag changes between begin and end, where the model's row count has to change.
            emptyRow = true;
            endInsertRows();
        } else {
            beginRemoveRows({}, at, at);
            emptyRow = false;
            endRemoveRows();
        }
    }
    // longest only grows here and limits the spare heights: if it is 200, the 201st spare clears
    // them all. forgetHeights() sets it back to the current size.
    longest = std::max(longest, entries.size());
    if (spareHeights.size() > longest)
        spareHeights.clear();
}

// Needs keys that are built and unique. No result means that the new list has no middle whose keys
// are certain to be unique, or that one list is empty; replace() then compares every row.
std::optional<EntryModel::Middle> EntryModel::trimmedKeys(const QList<ListEntry>& next) const {
    if (keys.isEmpty() || next.isEmpty())
        return std::nullopt;
    // The same row object has the same key without comparing its id.
    const auto sameBase = [&](qsizetype n, qsizetype c) {
        const auto* t = std::get_if<TaskEntry>(&next[n]);
        const auto* was = t ? std::get_if<TaskEntry>(&entries[c]) : nullptr;
        return was && was->row.task.sameRow(t->row.task) ? true : hasBase(next[n], keys[c]);
    };
    const qsizetype shorter = std::min(next.size(), keys.size());
    Middle m;
    // From A B C D E to A C B D E, front is 1 and back is 2, so only B C against C B is left to
    // compare.
    while (m.front < shorter && sameBase(m.front, m.front))
        ++m.front;
    while (m.back < shorter - m.front && sameBase(next.size() - 1 - m.back, keys.size() - 1 - m.back))
        ++m.back;
    const qsizetype nextEnd = next.size() - m.back;
    const qsizetype end = keys.size() - m.back;
    if (m.front == next.size() && m.front == keys.size()) {
        // Handing back the shared list lets replace() see at once that no row moves, comes or
        // goes.
        m.nextKeys = keys;
        return m;
    }
    // The middle's keys count as unique when none repeats within the middle and none that
    // came in is also at the ends; else the occurrences of every row count.
    m.present = QSet<EntryKey>(keys.begin() + m.front, keys.begin() + end);
    QList<EntryKey> middle;
    middle.reserve(nextEnd - m.front);
    m.wanted.reserve(nextEnd - m.front);
    QList<EntryKey> arrived;
    for (qsizetype i = m.front; i < nextEnd; ++i) {
        EntryKey k = baseKey(next[i]);
        if (m.wanted.contains(k))
            return std::nullopt;
        m.wanted.insert(k);
        // Only new keys can clash with the ends: a key already in the old middle cannot also be
        // there, as the old keys are unique.
        if (!m.present.contains(k))
            arrived.append(k);
        middle.append(std::move(k));
    }
    if (!arrived.isEmpty()) {
        // Up to 8 arrivals are compared directly, which avoids hashing each end row. An empty set
        // marks that route, since arrived is not empty here.
        const QSet<EntryKey> arrivedSet =
            arrived.size() > 8 ? QSet<EntryKey>(arrived.begin(), arrived.end()) : QSet<EntryKey>();
        const auto atEnds = [&](const EntryKey& k) {
            if (!arrivedSet.isEmpty())
                return arrivedSet.contains(k);
            return std::any_of(arrived.cbegin(), arrived.cend(),
                               [&](const EntryKey& a) { return a.kind == k.kind && a.text == k.text; });
        };
        for (qsizetype i = 0; i < m.front; ++i)
            if (atEnds(keys[i]))
                return std::nullopt;
        for (qsizetype i = end; i < keys.size(); ++i)
            if (atEnds(keys[i]))
                return std::nullopt;
    }
    m.nextKeys.reserve(next.size());
    m.nextKeys.append(keys.mid(0, m.front));
    m.nextKeys.append(middle);
    m.nextKeys.append(keys.mid(end));
    return m;
}

// entries[i] must hold the same kind as next, or std::get throws; the callers match keys first.
// True means that the row belongs in dataChanged. Widgets and headers are queued in pendingWidgets
// and pendingHeaders instead and return false.
bool EntryModel::update(int i, const ListEntry& next) {
    ListEntry& cur = entries[i];
    if (const auto* t = std::get_if<TaskEntry>(&next)) {
        auto& was = std::get<TaskEntry>(cur);
        const bool same = sameTask(was, *t);
        if (!same) {
            cur = next;
            if (heights[i] >= 0)
                heights[i] = kStale;
        } else if (!was.row.task.sameRow(t->row.task)) {
            // An equal row read again: the entry follows it, so that swaps, which find rows by
            // identity, still find it.
            was.row.task = t->row.task;
        }
        return !same;
    }
    if (const auto* w = std::get_if<WidgetEntry>(&next)) {
        auto& old = std::get<WidgetEntry>(cur);
        if (old.child != w->child) {
            // The index stays right to the end of a replace(), because later steps there move only
            // rows after i.
            pendingWidgets.append(i);
            old.child = w->child;
        }
        return false;
    }
    if (std::holds_alternative<HeaderEntry>(next)) {
        // Taken without a comparison, so a header is queued even when nothing in it differs.
        cur = next;
        pendingHeaders.append(i);
        return false;
    }
    // Compared before cur is overwritten, or the result would be false every time.
    const bool same = std::get<SlotEntry>(cur).dropKey == std::get<SlotEntry>(next).dropKey;
    cur = next;
    return !same;
}

// Returns each changed row with its height from before the swap. It emits no signal itself, so the
// caller has to act on the result.
QList<QPair<int, int>> EntryModel::swapTasks(const QList<RowSwap>& swaps) {
    QList<QPair<int, int>> changed;
    if (swaps.isEmpty())
        return changed;
    // Many swaps are looked up by row rather than one after another.
    QHash<const Task*, const Shared<Task>*> byRow;
    if (swaps.size() > 8) {
        byRow.reserve(swaps.size());
        // Keeping the first swap for a row gives the same answer as swappedRow(): with A to B and
        // A to C, row A becomes B either way.
        for (const RowSwap& s : swaps)
            if (!byRow.contains(s.from.operator->()))
                byRow.insert(s.from.operator->(), &s.to);
    }
    const auto swapped = [&](const Shared<Task>& row) {
        return byRow.isEmpty() ? swappedRow(swaps, row) : byRow.value(row.operator->(), nullptr);
    };
    for (int i = 0; i < entries.size(); ++i) {
        const auto* t = std::get_if<TaskEntry>(&std::as_const(entries)[i]);
        const Shared<Task>* to = t ? swapped(t->row.task) : nullptr;
        if (!to)
            continue;
        // The copy keeps depth, flags and dropKey, so only the task differs. If the new task is
        // equal, update() still adopts its object but the row is not listed.
        TaskEntry e = *t;
        e.row.task = *to;
        // Read first, because update() may mark the height as stale.
        const int was = heights[i];
        if (update(i, ListEntry(std::move(e))))
            changed.append({i, was});
    }
    return changed;
}

void EntryModel::forgetHeights() {
    heights.fill(-1);
    spareHeights.clear();
    longest = entries.size();
    guess = -1;
}

void EntryModel::setHeightsWidth(int width) {
    // The rows that left keep their heights at their width, for when the width comes back.
    heights.fill(-1);
    heightsWidth = width;
    guess = -1;
}

// A match by address uses up the spare even when it does not fit: one kept at width 400 and asked
// for at 300 gives -1 and is gone. It should therefore be asked once for each arriving row.
int EntryModel::spareHeight(const TaskEntry& e) {
    if (spareHeights.isEmpty())
        return -1;
    const auto it = spareHeights.find(e.row.task.operator->());
    if (it == spareHeights.end())
        return -1;
    const int h = it->width == heightsWidth && sameTask(it->entry, e) ? it->height : -1;
    spareHeights.erase(it);
    return h;
}

// deleteLater() waits for the event loop, so a widget can be dropped while one of its own events
// is being handled. The QPointer is null if the widget has already been destroyed.
void EntryModel::dropWidget(int row) {
    if (widgets[row])
        widgets[row]->deleteLater();
}

} // namespace kelvarin
