#include "ui/views/entry_list.h"

#include "core/clock.h"
#include "ui/kit/task_drop_target.h"
#include "ui/theme.h"
#include "ui/views/task_drag.h"

#include <QAbstractListModel>
#include <QHBoxLayout>
#include <QHelpEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QSet>
#include <QStyledItemDelegate>
#include <QToolTip>
#include <QTouchEvent>

#include <algorithm>

namespace kelvarin {

namespace {

QString keyText(const GroupKey& key) {
    return QString::number(int(key.grouping)) + QLatin1Char(':') +
           (key.id ? QStringLiteral("=") + *key.id : QStringLiteral("-"));
}

QString baseKey(const ListEntry& e) {
    if (const auto* t = std::get_if<TaskEntry>(&e))
        return QStringLiteral("t:") + t->row.task.id;
    if (const auto* h = std::get_if<HeaderEntry>(&e))
        return h->dropKey ? QStringLiteral("h:") + keyText(*h->dropKey) : QStringLiteral("h:l:") + h->label;
    if (const auto* s = std::get_if<SlotEntry>(&e))
        return QStringLiteral("s:") + keyText(s->dropKey);
    return QStringLiteral("w:") + std::get<WidgetEntry>(e).key;
}

// Unique identities: a repeated key gets its occurrence number.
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

// A header line: the label in bold, two spaces and the count, the trailing view, a divider.
class HeaderRow : public QWidget {
public:
    explicit HeaderRow(QWidget* parent)
        : QWidget(parent) {
        setObjectName(QStringLiteral("groupHeader"));
        auto* layout = new QHBoxLayout(this);
        layout->setContentsMargins(16, 10, 8, 8);
        layout->setSpacing(0);
        m_label = new QLabel(this);
        m_label->setTextFormat(Qt::PlainText);
        m_count = new QLabel(this);
        m_count->setTextFormat(Qt::PlainText);
        layout->addWidget(m_label);
        layout->addWidget(m_count);
        layout->addStretch(1);
        m_trailingBox = new QHBoxLayout;
        m_trailingBox->setContentsMargins(0, 0, 0, 0);
        layout->addLayout(m_trailingBox);
        QFont bold = m_label->font();
        bold.setWeight(QFont::Bold);
        m_label->setFont(bold);
    }

    void set(HeaderEntry& e, const DropHandler& onDrop) {
        const ColorScheme& scheme = currentScheme();
        m_label->setText(e.label);
        m_label->setStyleSheet(e.color ? QStringLiteral("color: %1;").arg(e.color->name(QColor::HexArgb))
                                       : QString());
        m_count->setVisible(e.count.has_value());
        m_count->setText(e.count ? QStringLiteral("  ") + QString::number(*e.count) : QString());
        m_count->setStyleSheet(QStringLiteral("color: %1;").arg(scheme.outline.name()));
        if (m_trailing != e.trailing) {
            if (m_trailing)
                m_trailing->deleteLater();
            m_trailing = e.trailing;
            if (m_trailing) {
                m_trailing->setParent(this);
                m_trailingBox->addWidget(m_trailing);
                m_trailing->show();
            }
        }
        e.trailing = nullptr; // owned here now
        m_onTap = e.onTap;
        setCursor(m_onTap ? Qt::PointingHandCursor : Qt::ArrowCursor);
        const bool target = onDrop && e.dropKey;
        if (target) {
            const GroupKey key = *e.dropKey;
            const std::optional<QString> first = e.firstId;
            m_onDrop = [onDrop, key, first](const QString& taskId) { onDrop(taskId, key, first); };
            if (!m_target)
                m_target = new TaskDropTarget(this, [this](const QString& id) {
                    if (m_onDrop)
                        m_onDrop(id);
                });
        } else {
            m_onDrop = {};
            delete m_target;
        }
        update();
    }

    [[nodiscard]] QLabel* label() const { return m_label; }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        const ColorScheme& scheme = currentScheme();
        if (m_target && m_target->isHovered()) {
            const QColor tint = scheme.primaryContainer.isValid() ? scheme.primaryContainer : scheme.primary;
            p.fillRect(rect(), withAlpha(tint, 0.4));
        }
        p.fillRect(QRect(0, height() - 1, width(), 1), scheme.outlineVariant);
    }
    void mouseReleaseEvent(QMouseEvent* event) override {
        if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) && m_onTap) {
            const auto tap = m_onTap; // the tap may rebuild this header
            tap();
        }
    }

private:
    QLabel* m_label;
    QLabel* m_count;
    QHBoxLayout* m_trailingBox;
    QPointer<QWidget> m_trailing;
    std::function<void()> m_onTap;
    std::function<void(const QString&)> m_onDrop;
    QPointer<TaskDropTarget> m_target;
};

// Paints nothing and lets the pointer through to the list: it carries a zone's name and click
// for assistive tools.
class ZoneButton : public QAbstractButton {
public:
    explicit ZoneButton(QWidget* parent)
        : QAbstractButton(parent) {
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setFocusPolicy(Qt::NoFocus);
    }

protected:
    void paintEvent(QPaintEvent*) override {}
};

} // namespace

// ---- The entry model: rows follow the entries in place.

class EntryList::Model : public QAbstractListModel {
public:
    explicit Model(EntryList* list)
        : QAbstractListModel(list)
        , m_list(list) {}

    int rowCount(const QModelIndex& parent = {}) const override {
        return parent.isValid() ? 0 : int(entries.size()) + (emptyRow ? 1 : 0);
    }

    QVariant data(const QModelIndex& index, int role) const override {
        if (!index.isValid() || index.row() >= entries.size())
            return {};
        const ListEntry& e = entries[index.row()];
        if (role == Qt::DisplayRole || role == Qt::AccessibleTextRole) {
            if (const auto* t = std::get_if<TaskEntry>(&e))
                return t->row.task.title;
            if (const auto* h = std::get_if<HeaderEntry>(&e))
                return h->label;
        }
        return {};
    }

    void replace(QList<ListEntry> next) {
        const QStringList nextKeys = keysOf(next);
        // An edit keeps every row where it was: then the sets below are not needed.
        const bool sameRows = nextKeys == keys;
        // Removals, in runs from the end.
        const QSet<QString> wanted =
            sameRows ? QSet<QString>() : QSet<QString>(nextKeys.begin(), nextKeys.end());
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
                    endMoveRows();
                    --i;
                    continue;
                }
                const int from = int(keys.indexOf(k, i + 1));
                beginMoveRows({}, from, from, {}, i);
                entries.move(from, i);
                keys.move(from, i);
                widgets.move(from, i);
                endMoveRows();
                update(i, next[i]);
                heights.remove(k);
                changedFirst = changedFirst < 0 ? i : std::min(changedFirst, i);
                changedLast = std::max(changedLast, i);
                continue;
            }
            int last = i;
            while (last + 1 < nextKeys.size() && !present.contains(nextKeys[last + 1]))
                ++last;
            beginInsertRows({}, i, last);
            for (int r = i; r <= last; ++r) {
                entries.insert(r, std::move(next[r]));
                keys.insert(r, nextKeys[r]);
                widgets.insert(r, {});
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

    // Takes the new entry's content; true when a painted row changed.
    bool update(int i, ListEntry& next) {
        ListEntry& cur = entries[i];
        if (auto* t = std::get_if<TaskEntry>(&next)) {
            const bool same = sameTask(std::get<TaskEntry>(cur), *t);
            if (!same) {
                cur = std::move(next);
                heights.remove(keys[i]);
            }
            return !same;
        }
        if (auto* w = std::get_if<WidgetEntry>(&next)) {
            auto& old = std::get<WidgetEntry>(cur);
            if (old.child != w->child) {
                pendingWidgets.append(i);
                old.child = w->child;
            }
            return false;
        }
        if (std::holds_alternative<HeaderEntry>(next)) {
            cur = std::move(next);
            pendingHeaders.append(i);
            return false;
        }
        const bool same = std::get<SlotEntry>(cur).dropKey == std::get<SlotEntry>(next).dropKey;
        cur = std::move(next);
        return !same;
    }

    void dropWidget(int row) {
        if (widgets[row])
            widgets[row]->deleteLater();
    }

    EntryList* m_list;
    QList<ListEntry> entries;
    QStringList keys;
    QList<QPointer<QWidget>> widgets; // header rows and widget entries, aligned with the entries
    QList<int> pendingHeaders;
    QList<int> pendingWidgets;
    QHash<QString, QPair<int, int>> heights; // key -> (width, height) of task rows
    bool emptyRow = false;
    bool hasTask = false;
    bool onlySlots = true;
};

// ---- Painting and sizes

class EntryDelegate : public QStyledItemDelegate {
public:
    explicit EntryDelegate(EntryList* list)
        : QStyledItemDelegate(list)
        , m_list(list) {}

    void paint(QPainter* p, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        const EntryList::Model& model = *m_list->m_model;
        const int row = index.row();
        if (row >= model.entries.size())
            return;
        const ListEntry& e = model.entries[row];
        const ColorScheme& scheme = currentScheme();
        if (const auto* t = std::get_if<TaskEntry>(&e)) {
            const TileModel m = m_list->tileModelAt(row);
            TaskDragController* drag = TaskDragController::current();
            const bool dimmed =
                drag && drag->fromLongPress() && drag->source() == m_list && drag->taskId() == m.taskId;
            const TileLayout layout = layoutTile(m, option.rect, m_list->font());
            paintTile(*p, m, layout, scheme, m_list->font(), dimmed ? 0.35 : 1.0,
                      m_list->selectionLevel(m.taskId));
            if (m_list->m_checkDown && row == m_list->m_pressRow)
                paintCheckHighlight(*p, layout.check, scheme);
            if (m_list->m_reportPaints)
                Q_EMIT m_list->taskPainted(t->row.task.id);
        }
        if (row == m_list->m_dropRow)
            p->fillRect(QRect(option.rect.left() + 12, option.rect.top(), option.rect.width() - 24, 3),
                        scheme.primary);
    }

    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        Q_UNUSED(option);
        EntryList::Model& model = *m_list->m_model;
        const int width = std::max(120, m_list->viewport()->width());
        const int row = index.row();
        if (row >= model.entries.size()) {
            const QWidget* empty = m_list->emptyView();
            return QSize(width, std::max(220, empty ? empty->sizeHint().height() : 0));
        }
        const ListEntry& e = model.entries[row];
        if (std::holds_alternative<TaskEntry>(e)) {
            auto it = model.heights.constFind(model.keys[row]);
            if (it != model.heights.constEnd() && it->first == width)
                return QSize(width, it->second);
            const int h = tileHeight(m_list->tileModelAt(row), width, m_list->font());
            model.heights.insert(model.keys[row], {width, h});
            return QSize(width, h);
        }
        if (std::holds_alternative<SlotEntry>(e))
            return QSize(width, m_list->m_onDrop ? kSlotHeight : 0);
        const QWidget* w = model.widgets.value(row);
        if (!w)
            return QSize(width, 0);
        const int h = w->hasHeightForWidth() ? w->heightForWidth(width) : w->sizeHint().height();
        return QSize(width, std::max(0, h));
    }

private:
    EntryList* m_list;
};

// ---- EntryList

EntryList::EntryList(QWidget* parent)
    : QListView(parent)
    , m_model(new Model(this))
    , m_edge(new DragEdgeScroll(this, Qt::Vertical, 72, 9)) {
    setObjectName(QStringLiteral("entryList"));
    setModel(m_model);
    setItemDelegate(new EntryDelegate(this));
    setSelectionMode(QAbstractItemView::NoSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setDragEnabled(false);
    setAcceptDrops(false);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setUniformItemSizes(false);
    setResizeMode(QListView::Adjust);
    setFrameShape(QFrame::NoFrame);
    setMouseTracking(false);
    viewport()->setAttribute(Qt::WA_AcceptTouchEvents);
    verticalScrollBar()->setSingleStep(24);
    m_fadeTick.setInterval(16);
    connect(&m_fadeTick, &QTimer::timeout, this, [this] {
        const bool running = std::any_of(m_fades.cbegin(), m_fades.cend(),
                                         [](const SelectionFade& f) { return f.running(); });
        if (!running) {
            m_fadeTick.stop();
            m_fades.clear();
        }
        viewport()->update();
    });
    m_zoneSync.setSingleShot(true);
    m_zoneSync.setInterval(0);
    connect(&m_zoneSync, &QTimer::timeout, this, [this] { syncZoneButtons(); });

    m_longPress.setSingleShot(true);
    m_longPress.setInterval(kLongPressMs);
    connect(&m_longPress, &QTimer::timeout, this, [this] {
        if (m_pressRow < 0 || m_pressRow >= m_model->entries.size())
            return;
        const auto* e = std::get_if<TaskEntry>(&m_model->entries[m_pressRow]);
        if (!e)
            return;
        m_pressUsed = true;
        const TileModel m = tileModelAt(m_pressRow);
        if (m.longPressDrag) {
            const QPoint grab = m_pressPos - entryRect(m_pressRow).topLeft();
            TaskDragController* drag =
                TaskDragController::start(this, e->row.task, m_pressGlobal, grab, true);
            if (drag)
                connect(drag, &TaskDragController::ended, viewport(), [this] { viewport()->update(); });
            viewport()->update();
        } else {
            longPressTile(this, e->row, m, flagsOf(*e));
        }
    });

    // The painted rows and slots share one target that follows the row under the pointer.
    auto* target = new TaskDropTarget(
        viewport(), [this](const QString& id) { dropAt(id); },
        [this](const QString& id) { return acceptsAt(id); });
    connect(target, &TaskDropTarget::hoverChanged, this, [this](bool hovered) {
        if (!hovered)
            setDropRow(-1);
    });
    updateEmpty();
}

EntryList::EntryList(QList<ListEntry> entries, bool longPressDrag, DropHandler onDrop,
                     const QString& emptyTitle, const QString& emptyMessage, QWidget* parent)
    : EntryList(parent) {
    m_longPressDrag = longPressDrag;
    m_onDrop = std::move(onDrop);
    // Through the setter: the base constructor already made an empty view without texts.
    setEmptyText(emptyTitle, emptyMessage);
    setEntries(std::move(entries));
}

EntryList::~EntryList() = default;

void EntryList::setEntries(QList<ListEntry> entries) {
    m_model->replace(std::move(entries));
    syncWidgets();
    updateEmpty();
    scheduleDelayedItemsLayout();
    viewport()->update();
    m_zoneSync.start();
}

void EntryList::setLongPressDrag(bool on) {
    m_longPressDrag = on;
    viewport()->update();
}

void EntryList::setOnDrop(DropHandler onDrop) {
    const bool changed = bool(onDrop) != bool(m_onDrop);
    m_onDrop = std::move(onDrop);
    if (changed) {
        m_model->heights.clear();
        for (int i = 0; i < m_model->entries.size(); ++i)
            if (std::holds_alternative<HeaderEntry>(m_model->entries[i]))
                m_model->pendingHeaders.append(i);
        syncWidgets();
        scheduleDelayedItemsLayout();
    }
}

void EntryList::setEmptyText(const QString& title, const QString& message) {
    if (title == m_emptyTitle && message == m_emptyMessage)
        return;
    m_emptyTitle = title;
    m_emptyMessage = message;
    delete m_emptyAlone;
    m_emptyAlone = nullptr;
    if (m_model->emptyRow)
        setIndexWidget(m_model->index(int(m_model->entries.size())), new Empty(m_emptyTitle, m_emptyMessage));
    updateEmpty();
}

int EntryList::entryCount() const {
    return int(m_model->entries.size());
}

const ListEntry& EntryList::entry(int index) const {
    return m_model->entries.at(index);
}

bool EntryList::showsEmptyOnly() const {
    return !m_model->hasTask && m_model->onlySlots;
}

QWidget* EntryList::emptyView() const {
    if (showsEmptyOnly())
        return m_emptyAlone;
    if (m_model->emptyRow)
        return indexWidget(m_model->index(int(m_model->entries.size())));
    return nullptr;
}

int EntryList::indexOfTask(const QString& taskId) const {
    return int(m_model->keys.indexOf(QStringLiteral("t:") + taskId));
}

QRect EntryList::entryRect(int index) const {
    return visualRect(m_model->index(index));
}

TileFlags EntryList::flagsOf(const TaskEntry& e) const {
    const bool target = m_onDrop && e.dropKey && e.row.depth == 0;
    return TileFlags{e.showProject, e.showDetails, m_longPressDrag, target || e.dragHandle};
}

TileModel EntryList::tileModelAt(int index) const {
    const auto& e = std::get<TaskEntry>(m_model->entries.at(index));
    return tileModel(e.row, flagsOf(e), tileInputsFor(this), selection(), Clock::now());
}

QRect EntryList::zoneRect(int index, TileZone zone) const {
    const QRect r = entryRect(index);
    return layoutTile(tileModelAt(index), r, font()).zoneRect(zone);
}

double EntryList::selectionLevel(const QString& taskId) const {
    const auto it = m_fades.constFind(taskId);
    if (it != m_fades.constEnd())
        return it->level();
    const Selection* s = selection();
    return s && s->contains(taskId) ? 1.0 : 0.0;
}

QString EntryList::toolTipAt(const QPoint& pos) const {
    const int row = indexAt(pos).row();
    if (row < 0 || row >= m_model->entries.size() ||
        !std::holds_alternative<TaskEntry>(m_model->entries[row]))
        return {};
    const TileModel m = tileModelAt(row);
    switch (layoutTile(m, entryRect(row), font()).zoneAt(pos)) {
    case TileZone::chevron:
        return m.chevronLabel();
    case TileZone::handle:
        return QString::fromUtf8(kDragHandleLabel);
    default:
        return {};
    }
}

QWidget* EntryList::entryWidget(int index) const {
    return m_model->widgets.value(index);
}

Selection* EntryList::selection() const {
    return SelectionScope::maybeOf(this);
}

void EntryList::followSelection() {
    Selection* s = selection();
    if (s == m_followed)
        return;
    if (m_followed)
        disconnect(m_followed, nullptr, this, nullptr);
    m_followed = s;
    m_fades.clear();
    m_selectedShown = s ? QSet<QString>(s->ids().cbegin(), s->ids().cend()) : QSet<QString>();
    if (s)
        connect(s, &Selection::changed, this, [this, s] {
            // Only the rows whose state changed fade; usually one.
            const QSet<QString> now(s->ids().cbegin(), s->ids().cend());
            for (const QString& id : (now - m_selectedShown) + (m_selectedShown - now)) {
                auto it = m_fades.find(id);
                if (it == m_fades.end())
                    it = m_fades.insert(id, SelectionFade(m_selectedShown.contains(id)));
                it->setTarget(now.contains(id));
            }
            m_selectedShown = now;
            if (!m_fades.isEmpty())
                m_fadeTick.start();
            m_model->heights.clear();
            scheduleDelayedItemsLayout();
            viewport()->update();
            m_zoneSync.start();
        });
}

void EntryList::showEvent(QShowEvent* event) {
    QListView::showEvent(event);
    followSelection();
    if (!property("followsInputs").toBool()) {
        setProperty("followsInputs", true);
        followTileInputs(this, [this] {
            m_model->heights.clear();
            scheduleDelayedItemsLayout();
            viewport()->update();
            m_zoneSync.start();
        });
    }
    m_zoneSync.start();
}

void EntryList::updateGeometries() {
    QListView::updateGeometries();
    m_zoneSync.start();
}

void EntryList::scrollContentsBy(int dx, int dy) {
    QListView::scrollContentsBy(dx, dy);
    m_zoneSync.start();
}

void EntryList::syncZoneButtons() {
    int used = 0;
    const auto place = [&](TileZone zone, const QRect& rect, const QString& name, const QString& taskId) {
        if (used == m_zoneButtons.size()) {
            auto* b = new ZoneButton(viewport());
            connect(b, &QAbstractButton::clicked, this, [this, b] { zoneClicked(b); });
            m_zoneButtons.append(b);
        }
        QAbstractButton* b = m_zoneButtons[used++];
        b->setGeometry(rect);
        if (b->accessibleName() != name)
            b->setAccessibleName(name);
        b->setProperty("zone", int(zone));
        b->setProperty("taskId", taskId);
        b->show();
    };
    const QRect view = viewport()->rect();
    if (!showsEmptyOnly() && isVisible()) {
        const int first = std::max(0, indexAt(QPoint(view.center().x(), view.top())).row());
        for (int i = first; i < m_model->entries.size(); ++i) {
            const QRect rect = entryRect(i);
            if (rect.top() > view.bottom())
                break;
            const auto* e = std::get_if<TaskEntry>(&m_model->entries[i]);
            if (!e || rect.bottom() < view.top())
                continue;
            const TileModel m = tileModelAt(i);
            const TileLayout l = layoutTile(m, rect, font());
            place(TileZone::check, l.check, m.checkLabel(), m.taskId);
            if (!l.chevron.isEmpty())
                place(TileZone::chevron, l.chevron, m.chevronLabel(), m.taskId);
            if (!l.handle.isEmpty())
                place(TileZone::handle, l.handle, QString::fromUtf8(kDragHandleLabel), m.taskId);
        }
    }
    for (int i = used; i < m_zoneButtons.size(); ++i)
        m_zoneButtons[i]->hide();
}

void EntryList::zoneClicked(QAbstractButton* button) {
    const auto zone = TileZone(button->property("zone").toInt());
    const int index = indexOfTask(button->property("taskId").toString());
    // The handle only names itself: a drag needs the pointer.
    if (index < 0 || zone == TileZone::handle)
        return;
    const TreeRow row = std::get<TaskEntry>(m_model->entries[index]).row; // the tap may rebuild
    tapTile(this, zone, row, tileModelAt(index));
}

void EntryList::syncWidgets() {
    Model& m = *m_model;
    for (int i = 0; i < m.entries.size(); ++i) {
        ListEntry& e = m.entries[i];
        if (auto* h = std::get_if<HeaderEntry>(&e)) {
            auto* row = static_cast<HeaderRow*>(m.widgets[i].data());
            const bool fresh = !row;
            if (fresh) {
                row = new HeaderRow(viewport());
                m.widgets[i] = row;
            }
            if (fresh || m.pendingHeaders.contains(i))
                row->set(*h, m_onDrop);
            if (fresh || indexWidget(m.index(i)) != row)
                setIndexWidget(m.index(i), row);
        } else if (auto* w = std::get_if<WidgetEntry>(&e)) {
            if (w->child && (m.widgets[i] != w->child || indexWidget(m.index(i)) != w->child)) {
                m.widgets[i] = w->child;
                setIndexWidget(m.index(i), w->child);
            }
        }
    }
    m.pendingHeaders.clear();
    m.pendingWidgets.clear();
    if (m.emptyRow) {
        const QModelIndex at = m.index(int(m.entries.size()));
        if (!indexWidget(at))
            setIndexWidget(at, new Empty(m_emptyTitle, m_emptyMessage));
    }
}

void EntryList::updateEmpty() {
    const bool alone = showsEmptyOnly();
    if (alone && !m_emptyAlone) {
        m_emptyAlone = new Empty(m_emptyTitle, m_emptyMessage, this);
        m_emptyAlone->setAutoFillBackground(true);
    }
    if (m_emptyAlone) {
        m_emptyAlone->setVisible(alone);
        m_emptyAlone->setGeometry(rect());
        m_emptyAlone->raise();
    }
    setVerticalScrollBarPolicy(alone ? Qt::ScrollBarAlwaysOff : Qt::ScrollBarAsNeeded);
}

void EntryList::resizeEvent(QResizeEvent* event) {
    QListView::resizeEvent(event);
    if (m_emptyAlone)
        m_emptyAlone->setGeometry(rect());
    m_model->heights.clear();
    scheduleDelayedItemsLayout();
    m_zoneSync.start();
}

// ---- Drops

bool EntryList::acceptsAt(const QString& taskId) {
    TaskDragController* drag = TaskDragController::current();
    int row = -1;
    if (drag && m_onDrop && !showsEmptyOnly()) {
        const int r = indexAt(viewport()->mapFromGlobal(drag->globalPos())).row();
        if (r >= 0 && r < m_model->entries.size()) {
            const ListEntry& e = m_model->entries[r];
            if (const auto* t = std::get_if<TaskEntry>(&e)) {
                if (t->dropKey && t->row.depth == 0 && t->row.task.id != taskId)
                    row = r;
            } else if (std::holds_alternative<SlotEntry>(e)) {
                row = r;
            }
        }
    }
    setDropRow(row);
    return row >= 0;
}

void EntryList::dropAt(const QString& taskId) {
    // The hover ended just before the drop; find the row again.
    if (!acceptsAt(taskId))
        return;
    const int row = m_dropRow;
    setDropRow(-1);
    const ListEntry& e = m_model->entries[row];
    const DropHandler handler = m_onDrop;
    if (const auto* t = std::get_if<TaskEntry>(&e))
        handler(taskId, *t->dropKey, t->row.task.id);
    else
        handler(taskId, std::get<SlotEntry>(e).dropKey, std::nullopt);
}

void EntryList::setDropRow(int row) {
    if (row == m_dropRow)
        return;
    m_dropRow = row;
    viewport()->update();
}

// ---- Pointer

void EntryList::press(const QPoint& pos, const QPoint& globalPos) {
    m_pressUsed = false;
    m_pressPos = pos;
    m_pressGlobal = globalPos;
    m_pressRow = indexAt(pos).row();
    m_pressZone = TileZone::none;
    if (m_pressRow < 0 || m_pressRow >= m_model->entries.size())
        return;
    const auto* e = std::get_if<TaskEntry>(&m_model->entries[m_pressRow]);
    if (!e)
        return;
    const TileModel m = tileModelAt(m_pressRow);
    const TileLayout layout = layoutTile(m, entryRect(m_pressRow), font());
    m_pressZone = layout.zoneAt(pos);
    if (m_pressZone == TileZone::handle) {
        m_pressUsed = true;
        // The card keeps the pointer's offset from the handle.
        const QPoint grab = pos - layout.handle.topLeft();
        TaskDragController* drag = TaskDragController::start(this, e->row.task, globalPos, grab, false);
        if (drag)
            connect(drag, &TaskDragController::ended, viewport(), [this] { viewport()->update(); });
        return;
    }
    if (m_pressZone == TileZone::body)
        m_longPress.start();
    if (m_pressZone == TileZone::check)
        setCheckDown(true);
}

void EntryList::setCheckDown(bool down) {
    if (down == m_checkDown)
        return;
    m_checkDown = down;
    if (m_pressRow >= 0)
        viewport()->update(entryRect(m_pressRow));
}

void EntryList::release(const QPoint& pos) {
    m_longPress.stop();
    setCheckDown(false);
    if (m_pressUsed || m_pressRow < 0 || m_pressRow >= m_model->entries.size())
        return;
    const auto* e = std::get_if<TaskEntry>(&m_model->entries[m_pressRow]);
    if (!e || indexAt(pos).row() != m_pressRow)
        return;
    const TileModel m = tileModelAt(m_pressRow);
    const TileZone zone = layoutTile(m, entryRect(m_pressRow), font()).zoneAt(pos);
    if (zone != m_pressZone)
        return;
    const TreeRow row = e->row; // the tap may rebuild the entries
    tapTile(this, zone, row, m);
}

void EntryList::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton)
        return;
    setFocus(Qt::MouseFocusReason);
    press(event->position().toPoint(), event->globalPosition().toPoint());
}

void EntryList::mouseMoveEvent(QMouseEvent* event) {
    if (m_longPress.isActive() && (event->position().toPoint() - m_pressPos).manhattanLength() > 8)
        m_longPress.stop();
}

void EntryList::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton)
        return;
    release(event->position().toPoint());
}

void EntryList::mouseDoubleClickEvent(QMouseEvent* event) {
    Q_UNUSED(event);
}

bool EntryList::viewportEvent(QEvent* event) {
    switch (event->type()) {
    case QEvent::TouchBegin:
    case QEvent::TouchUpdate:
    case QEvent::TouchEnd: {
        auto* touch = static_cast<QTouchEvent*>(event);
        if (touch->points().isEmpty())
            return true;
        const QEventPoint& point = touch->points().first();
        const QPoint pos = point.position().toPoint();
        if (event->type() == QEvent::TouchBegin)
            press(pos, point.globalPosition().toPoint());
        else if (event->type() == QEvent::TouchEnd)
            release(pos);
        else if ((pos - m_pressPos).manhattanLength() > 8)
            m_longPress.stop();
        event->accept();
        return true;
    }
    case QEvent::TouchCancel:
        m_longPress.stop();
        setCheckDown(false);
        return true;
    case QEvent::ToolTip: {
        auto* help = static_cast<QHelpEvent*>(event);
        const QString tip = toolTipAt(help->pos());
        if (tip.isEmpty()) {
            QToolTip::hideText();
            event->ignore();
        } else {
            QToolTip::showText(help->globalPos(), tip, viewport());
        }
        return true;
    }
    default:
        return QListView::viewportEvent(event);
    }
}

} // namespace kelvarin
