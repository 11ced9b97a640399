/*
 * Shows the activity log as a list of headings, entries and a "more" row, with an Undo button on
 * entries that offer it. The model keeps items, measured heights and a key-to-row index in step;
 * the delegate draws rows and lays out titles; the view handles keys, mouse and scrolling. Heights
 * are lazy: `sizeHint()` guesses one title line for an unmeasured entry, and after each layout or
 * vertical scroll `measureShown()` measures the rows in view, lays out again where the guess was
 * off and holds the view still. A click or key on an offered Undo only emits `undoRequested`.
 */
#include "ui/settings/activity_list.h"

#include "ui/kit/typing.h"
#include "ui/theme.h"

#include <QAbstractButton>
#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScrollBar>
#include <QTextLayout>

namespace kelvarin {

namespace {

constexpr int kPad = 16;
constexpr int kIcon = 24;
constexpr int kUndoWidth = 72;
constexpr int kHeadingHeight = 44;
constexpr int kMoreHeight = 60;

int textWidth(int rowWidth) {
    // Room for Undo is taken off whether or not it is offered, so an offer coming or going never
    // wraps the title anew. A 600 px row leaves 464 px; the floor of 40 keeps the width positive
    // in very narrow rows.
    return std::max(40, rowWidth - kPad - kIcon - kPad - kUndoWidth - 8);
}

} // namespace

void paintActivityIcon(QPainter& p, ActivityIcon icon, const QRectF& box, const QColor& c) {
    p.save();
    p.translate(box.topLeft());
    // The shapes below are drawn on a 24 by 24 grid and scaled to the box, pen included: a 48 px
    // box doubles the 2-unit stroke to 4 px.
    p.scale(box.width() / 24.0, box.height() / 24.0);
    p.setRenderHint(QPainter::Antialiasing);
    QPen pen(c, 2.0, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
    const auto bin = [&p] {
        p.drawLine(QPointF(4.5, 6.5), QPointF(19.5, 6.5));
        p.drawLine(QPointF(9.5, 6.5), QPointF(10, 3.5));
        p.drawLine(QPointF(10, 3.5), QPointF(14, 3.5));
        p.drawLine(QPointF(14, 3.5), QPointF(14.5, 6.5));
        p.drawRoundedRect(QRectF(6.5, 6.5, 11, 14), 1.5, 1.5);
    };
    switch (icon) {
    case ActivityIcon::added:
        p.drawEllipse(QRectF(3, 3, 18, 18));
        p.drawLine(QPointF(12, 8), QPointF(12, 16));
        p.drawLine(QPointF(8, 12), QPointF(16, 12));
        break;
    case ActivityIcon::completed:
        p.drawEllipse(QRectF(3, 3, 18, 18));
        p.drawLine(QPointF(8, 12.3), QPointF(10.8, 15));
        p.drawLine(QPointF(10.8, 15), QPointF(16.2, 9.3));
        break;
    case ActivityIcon::reopened:
        p.drawEllipse(QRectF(3, 3, 18, 18));
        break;
    case ActivityIcon::deleted:
        bin();
        p.drawLine(QPointF(10.5, 10), QPointF(10.5, 17));
        p.drawLine(QPointF(13.5, 10), QPointF(13.5, 17));
        break;
    case ActivityIcon::restored:
        bin();
        // An arrow turning up out of the bin.
        p.drawArc(QRectF(9, 10, 6, 6), 90 * 16, 270 * 16);
        // Both strokes of the arrowhead meet at (12, 10), the top of the arc's circle, where the
        // arc begins.
        p.drawLine(QPointF(12, 10), QPointF(10.6, 8.9));
        p.drawLine(QPointF(12, 10), QPointF(10.6, 11.3));
        break;
    case ActivityIcon::moved: {
        QPainterPath folder;
        folder.moveTo(3, 7);
        folder.lineTo(3, 19);
        folder.lineTo(21, 19);
        folder.lineTo(21, 8.5);
        folder.lineTo(11.5, 8.5);
        folder.lineTo(9.5, 5.5);
        folder.lineTo(3, 5.5);
        folder.closeSubpath();
        p.drawPath(folder);
        p.drawLine(QPointF(8, 13.5), QPointF(15.5, 13.5));
        p.drawLine(QPointF(13, 11), QPointF(15.5, 13.5));
        p.drawLine(QPointF(13, 16), QPointF(15.5, 13.5));
        break;
    }
    case ActivityIcon::edited:
        p.drawLine(QPointF(4, 20), QPointF(5, 15.5));
        p.drawLine(QPointF(5, 15.5), QPointF(15.5, 5));
        p.drawLine(QPointF(15.5, 5), QPointF(19, 8.5));
        p.drawLine(QPointF(19, 8.5), QPointF(8.5, 19));
        p.drawLine(QPointF(8.5, 19), QPointF(4, 20));
        break;
    }
    p.restore();
}

// ---- Model

int ActivityModel::rowCount(const QModelIndex& parent) const {
    // The list is flat: only the invisible root has rows.
    return parent.isValid() ? 0 : int(m_items.size());
}

QVariant ActivityModel::data(const QModelIndex& index, int role) const {
    // Callers rely on the empty value: `toBool()` on it is false, so a point outside the rows
    // never counts as an Undo.
    if (!index.isValid() || index.row() >= m_items.size())
        return {};
    const ActivityItem& item = m_items[index.row()];
    switch (role) {
    case Qt::DisplayRole:
        return item.text;
    case Qt::AccessibleTextRole:
        return item.subtitle.isEmpty() ? item.text : item.text + QStringLiteral(", ") + item.subtitle;
    case KindRole:
        return int(item.kind);
    case SubtitleRole:
        return item.subtitle;
    case UndoRole:
        // An offer is stored by key alone, so the kind is checked here to keep headings and the
        // "more" row from showing one.
        return item.kind == ActivityItem::Kind::entry && m_offered.value(item.key);
    case KeyRole:
        return item.key;
    case IconRole:
        return int(item.icon);
    default:
        return {};
    }
}

void ActivityModel::setItems(QList<ActivityItem> items) {
    setItemsFrom(0, std::move(items));
}

// Replaces the rows from `from` on with as few row changes as a common front and back allow, so
// the view keeps its current row and scroll place where it can. With keys H A B C, `from` 1 and a
// tail of A X C, the front is A and the back is C: row 2 (B) is removed, X is inserted at row 2,
// and A and C are only updated if their contents differ. Keys must be unique, as the index holds
// one row for each.
void ActivityModel::setItemsFrom(int from, QList<ActivityItem> tail) {
    const int n = int(m_items.size());
    from = std::clamp(from, 0, n);
    const int t = int(tail.size());
    const int m = from + t;
    // The old keys are noted before the rows change; the index and the offers are cleaned up from
    // them at the end.
    QStringList was;
    was.reserve(n - from);
    for (int i = from; i < n; ++i)
        was.append(m_items[i].key);
    int pre = 0;
    while (from + pre < n && pre < t && m_items[from + pre].key == tail[pre].key)
        ++pre;
    int suf = 0;
    // The bounds leave out what the front has matched, so no row is counted twice: for two equal
    // lists the front takes everything and the back stays 0.
    while (suf < n - from - pre && suf < t - pre && m_items[n - 1 - suf].key == tail[t - 1 - suf].key)
        ++suf;
    const auto update = [this](int row, const ActivityItem& next) {
        // An equal item keeps its measured height and sends no signal.
        if (m_items[row] == next)
            return;
        m_items[row] = next;
        // The new text may wrap differently, so the old height no longer holds.
        m_measures[row] = {};
        const QModelIndex at = index(row);
        Q_EMIT dataChanged(at, at);
    };
    for (int i = 0; i < pre; ++i)
        update(from + i, tail[i]);
    if (n - suf > from + pre) {
        // `m_measures` runs parallel to `m_items`, so both lists change by the same range inside
        // the begin and end calls.
        beginRemoveRows({}, from + pre, n - suf - 1);
        m_items.remove(from + pre, n - suf - from - pre);
        m_measures.remove(from + pre, n - suf - from - pre);
        endRemoveRows();
    }
    if (m - suf > from + pre) {
        beginInsertRows({}, from + pre, m - suf - 1);
        // Blank items make the room first, then the tail is moved into them before the view is
        // told that the insertion is done.
        m_items.insert(from + pre, t - suf - pre, ActivityItem{});
        m_measures.insert(from + pre, t - suf - pre, Measure{});
        for (int i = pre; i < t - suf; ++i)
            m_items[from + i] = std::move(tail[i]);
        endInsertRows();
    }
    // The back can be updated only now: before the removal and insertion its rows did not yet
    // stand at `from + i`.
    for (int i = t - suf; i < t; ++i)
        update(from + i, tail[i]);
    // Rows before `from` keep their places; the keys after it are indexed afresh.
    for (const QString& key : was)
        m_rowOf.remove(key);
    for (int i = from; i < m; ++i)
        m_rowOf.insert(m_items[i].key, i);
    // An offer goes only when its key has left the list; an entry that merely moved keeps it.
    for (const QString& key : was) {
        if (!m_rowOf.contains(key))
            m_offered.remove(key);
    }
}

// A height counts only for the width and font generation it was measured with. Empty means that
// the row has to be measured.
std::optional<int> ActivityModel::measuredHeight(int row, int width, int fonts) const {
    if (row < 0 || row >= m_measures.size())
        return std::nullopt;
    const Measure& known = m_measures[row];
    if (known.width != width || known.fonts != fonts)
        return std::nullopt;
    return known.height;
}

// Sends no signal: the caller compares the height with the laid-out row and lays out again if
// needed.
void ActivityModel::setMeasuredHeight(int row, int width, int fonts, int height) const {
    if (row >= 0 && row < m_measures.size())
        m_measures[row] = {width, fonts, height};
}

void ActivityModel::setUndoOffered(const QString& entryId, bool offered) {
    if (m_offered.value(entryId) == offered)
        return;
    // Only true is stored; a missing key reads as not offered. An offer for an entry that has no
    // row yet is kept and shows once the row arrives.
    if (offered)
        m_offered.insert(entryId, true);
    else
        m_offered.remove(entryId);
    if (const int row = rowOf(entryId); row >= 0) {
        const QModelIndex at = index(row);
        // Naming the one role tells views that the text is unchanged, and the measured height
        // stays valid.
        Q_EMIT dataChanged(at, at, {UndoRole});
    }
}

// ---- Delegate

QRect ActivityDelegate::undoRect(const QRect& row) {
    // Painting, clicks and the cursor share this rectangle. For a 600 by 60 row at the origin it
    // starts at (519, 11), as `right()` is 599 and the centre's y is 29.
    return QRect(row.right() - 8 - kUndoWidth, row.center().y() - 18, kUndoWidth, 36);
}

const ActivityDelegate::Fonts& ActivityDelegate::fonts() const {
    const QFont base = QApplication::font();
    // `changes` is 0 until the first fill. The resolve mask is compared too, so a base font that
    // differs only in which attributes were set explicitly also counts as new.
    if (m_fonts.changes == 0 || base != m_fonts.base || base.resolveMask() != m_fonts.base.resolveMask()) {
        m_fonts.base = base;
        m_fonts.title = fontFor(TextStyle::bodyLarge, base);
        m_fonts.subtitle = fontFor(TextStyle::bodyMedium, base);
        m_fonts.heading = fontFor(TextStyle::titleSmall, base);
        m_fonts.label = fontFor(TextStyle::labelLarge, base);
        m_fonts.titleSpacing = QFontMetrics(m_fonts.title).lineSpacing();
        m_fonts.subtitleSpacing = QFontMetrics(m_fonts.subtitle).lineSpacing();
        m_fonts.undoWidth = QFontMetrics(m_fonts.label).horizontalAdvance(QStringLiteral("Undo"));
        // A new generation makes the heights held by the model stale without touching them; the
        // laid-out texts here belong to the old fonts and are thrown away.
        ++m_fonts.changes;
        m_lines.clear();
        for (Lines* lines : {&m_titleText, &m_subtitleText, &m_headingText, &m_labelText})
            lines->clear();
    }
    return m_fonts;
}

QStringList ActivityDelegate::titleLines(const QString& title, int width) const {
    // A hit returns before `fonts()` could notice a new application font, so callers go through
    // `fonts()` first, which empties this cache on a change.
    if (const auto known = m_lines.constFind(title); known != m_lines.constEnd() && known->first == width)
        return known->second;
    const QFont& font = fonts().title;
    QString text = title;
    // Line breaks in the title become spaces, so it wraps by width alone.
    text.replace(u'\n', u' ');
    QTextLayout layout(text, font);
    QStringList lines;
    layout.beginLayout();
    for (int i = 0; i < 2; ++i) {
        QTextLine line = layout.createLine();
        if (!line.isValid())
            break;
        line.setLineWidth(width);
        const int end = line.textStart() + line.textLength();
        // The second line is the last: if text remains after it, everything from its start is
        // elided to the width. A title that fits in one line ends the loop at the invalid second
        // line.
        if (i == 1 && end < text.size())
            lines.append(QFontMetrics(font).elidedText(text.mid(line.textStart()), Qt::ElideRight, width));
        else
            lines.append(text.mid(line.textStart(), line.textLength()).trimmed());
    }
    layout.endLayout();
    // The cache is emptied whole once it has passed 5000 titles, which bounds its size at the
    // price of laying out the visible titles again.
    if (m_lines.size() > 5000)
        m_lines.clear();
    m_lines.insert(title, {width, lines});
    return lines;
}

int ActivityDelegate::entryHeight(const Fonts& f, int lines) const {
    // With line spacings of 24 and 20, one title line gives 66 px and two give 90. `paint()`
    // stacks the text with the same 2 px gap.
    return 10 + std::max(1, lines) * f.titleSpacing + 2 + f.subtitleSpacing + 10;
}

QSize ActivityDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const {
    const auto kind = ActivityItem::Kind(index.data(ActivityModel::KindRole).toInt());
    // Without a width in the option, 600 stands in. The width is remembered because `measure()`
    // gets no option and must measure for the same width as the layout.
    const int width = option.rect.width() > 0 ? option.rect.width() : 600;
    m_layoutWidth = width;
    if (kind == ActivityItem::Kind::heading)
        return {width, kHeadingHeight};
    if (kind == ActivityItem::Kind::more)
        return {width, kMoreHeight};
    const Fonts& f = fonts();
    const auto* model = qobject_cast<const ActivityModel*>(index.model());
    // A model of another class has no store for heights, so the title is laid out at once.
    if (!model)
        return {width, entryHeight(f, int(titleLines(index.data().toString(), textWidth(width)).size()))};
    if (const auto height = model->measuredHeight(index.row(), width, f.changes))
        return {width, *height};
    // A guess of one line spares laying out every title in a long list; `measureShown()` corrects
    // it when the row comes into view.
    return {width, entryHeight(f, 1)};
}

// Returns a height only when it was measured by this call. Empty means there was nothing to do (a
// heading, the "more" row or a height already known), which `measureShown()` takes as a sign that
// the row is settled.
std::optional<int> ActivityDelegate::measure(const QModelIndex& index) const {
    const auto* model = qobject_cast<const ActivityModel*>(index.model());
    const int width = m_layoutWidth;
    if (!model || width <= 0 ||
        ActivityItem::Kind(index.data(ActivityModel::KindRole).toInt()) != ActivityItem::Kind::entry)
        return std::nullopt;
    const Fonts& f = fonts();
    if (model->measuredHeight(index.row(), width, f.changes))
        return std::nullopt;
    const int lines = int(titleLines(index.data(Qt::DisplayRole).toString(), textWidth(width)).size());
    const int height = entryHeight(f, lines);
    model->setMeasuredHeight(index.row(), width, f.changes, height);
    return height;
}

void ActivityDelegate::drawLine(QPainter* p, Lines& cache, const QFont& font, const QString& text,
                                const QRect& box, bool elide) const {
    auto line = cache.find(text);
    // Uncut text does not depend on the width, so it is stored under width 0; elided text is laid
    // out again when the width changes.
    const int width = elide ? box.width() : 0;
    if (line == cache.end() || line->width != width) {
        // Clearing invalidates `line`, which is set again by the insertion below before it is
        // used.
        if (cache.size() > 4000)
            cache.clear();
        QStaticText laid(elide ? QFontMetrics(font).elidedText(text, Qt::ElideRight, width) : text);
        // Plain text keeps a title that contains markup from being drawn as rich text.
        laid.setTextFormat(Qt::PlainText);
        laid.prepare(QTransform(), font);
        line = cache.insert(text, {width, laid});
    }
    p->setFont(font);
    p->drawStaticText(QPointF(box.left(), box.top() + (box.height() - QFontMetrics(font).height()) / 2.0),
                      line->text);
}

QPixmap ActivityDelegate::iconPixmap(ActivityIcon icon, const QColor& color, qreal ratio) const {
    // Colour and pixel ratio are part of the key, so a theme change or a move to another screen
    // gets its own pixmap.
    const QString key =
        QString::number(int(icon)) + u'/' + QString::number(color.rgba()) + u'/' + QString::number(ratio);
    if (const auto known = m_icons.constFind(key); known != m_icons.constEnd())
        return *known;
    // At a ratio of 1.5 the pixmap has 36 by 36 pixels. With the ratio set before painting, the
    // icon is still drawn in 24 by 24 logical units.
    QPixmap pixmap(QSize(kIcon, kIcon) * ratio);
    pixmap.setDevicePixelRatio(ratio);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    paintActivityIcon(painter, icon, QRectF(0, 0, kIcon, kIcon), color);
    painter.end();
    if (m_icons.size() > 64)
        m_icons.clear();
    m_icons.insert(key, pixmap);
    return pixmap;
}

void ActivityDelegate::paint(QPainter* p, const QStyleOptionViewItem& option,
                             const QModelIndex& index) const {
    const ColorScheme& s = currentScheme();
    const QRect r = option.rect;
    const auto kind = ActivityItem::Kind(index.data(ActivityModel::KindRole).toInt());
    p->save();
    // Must come before `titleLines()`, whose cache is emptied here when the font has changed.
    const Fonts& f = fonts();
    if (kind == ActivityItem::Kind::heading) {
        p->setPen(s.primary);
        drawLine(p, m_headingText, f.heading, index.data(Qt::DisplayRole).toString(),
                 r.adjusted(kPad, 14, -kPad, -4), true);
        p->restore();
        return;
    }
    if (kind == ActivityItem::Kind::more) {
        // Each early return needs its own restore to match the save above.
        p->restore();
        return; // the button is a widget of its own
    }
    if (option.state & QStyle::State_MouseOver)
        p->fillRect(r, withAlpha(s.onSurface, 0.04));
    const int tw = textWidth(r.width());
    const QStringList lines = titleLines(index.data(Qt::DisplayRole).toString(), tw);
    const int textHeight = int(lines.size()) * f.titleSpacing + 2 + f.subtitleSpacing;
    // The text block is centred in the row: 46 px of text in a 66 px row starts 10 px down,
    // matching the padding in `entryHeight()`.
    int y = r.top() + (r.height() - textHeight) / 2;
    p->drawPixmap(QPointF(r.left() + kPad, r.center().y() - kIcon / 2.0),
                  iconPixmap(ActivityIcon(index.data(ActivityModel::IconRole).toInt()), s.onSurfaceVariant,
                             p->device()->devicePixelRatioF()));
    const int x = r.left() + kPad + kIcon + kPad;
    p->setPen(s.onSurface);
    for (const QString& line : lines) {
        drawLine(p, m_titleText, f.title, line, QRect(x, y, tw, f.titleSpacing), false);
        y += f.titleSpacing;
    }
    y += 2;
    p->setPen(s.onSurfaceVariant);
    drawLine(p, m_subtitleText, f.subtitle, index.data(ActivityModel::SubtitleRole).toString(),
             QRect(x, y, tw, f.subtitleSpacing), true);
    const bool offered = index.data(ActivityModel::UndoRole).toBool();
    if (offered) {
        const QRect undo = undoRect(r);
        const QString label = QStringLiteral("Undo");
        const int labelWidth = QFontMetrics(f.label).horizontalAdvance(label);
        p->setPen(s.primary);
        // `drawLine()` starts at the left of its box, so the box itself is centred: a 36 px label
        // in the 72 px button starts 18 px in.
        drawLine(
            p, m_labelText, f.label, label,
            QRect(undo.left() + (undo.width() - labelWidth) / 2, undo.top(), labelWidth + 1, undo.height()),
            false);
    }
    const auto* list = qobject_cast<const ActivityList*>(parent());
    if (list && list->keyboardFocus() && index.row() == list->focusedRow()) {
        p->setRenderHint(QPainter::Antialiasing);
        p->setPen(QPen(s.primary, 2));
        p->setBrush(Qt::NoBrush);
        // The ring goes round Undo when it is offered, as that is what Return or Space will
        // trigger, and round the whole row otherwise. The Undo ring is 34 px high, so a radius of
        // 17 rounds its ends fully.
        const QRectF ring =
            offered ? QRectF(undoRect(r)).adjusted(4, 1, -4, -1) : QRectF(r).adjusted(3, 2, -3, -2);
        p->drawRoundedRect(ring, offered ? 17 : 8, offered ? 17 : 8);
    }
    p->restore();
}

// ---- View

ActivityList::ActivityList(QWidget* parent)
    : QListView(parent)
    , m_model(new ActivityModel(this))
    , m_delegate(new ActivityDelegate(this)) {
    setObjectName(QStringLiteral("activityList"));
    setModel(m_model);
    setItemDelegate(m_delegate);
    // Nothing is ever selected; the current index alone marks the focused row.
    setSelectionMode(QAbstractItemView::NoSelection);
    setFocusPolicy(Qt::StrongFocus);
    setAccessibleName(QStringLiteral("Activity"));
    setFrameShape(QFrame::NoFrame);
    // `measureShown()` corrects the scroll bar by pixel distances, which needs scrolling by pixel.
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Without tracking, moves with no button held would not arrive and the cursor could not change
    // over Undo.
    setMouseTracking(true);
    setResizeMode(QListView::Adjust);
    viewport()->setAutoFillBackground(false);
    setStyleSheet(QStringLiteral("QListView { background: transparent; }"));
}

// The rectangle is in viewport coordinates, and null when the entry has no row or no offer.
QRect ActivityList::undoRectOf(const QString& entryId) const {
    const int row = m_model->rowOf(entryId);
    if (row < 0 || !m_model->undoOffered(entryId))
        return {};
    return ActivityDelegate::undoRect(visualRect(m_model->index(row)));
}

// Looks for the next entry beyond `from`, not counting `from` itself, so -1 and the item count are
// valid starts for finding the first and the last. `step` must be 1 or -1. Returns -1 when there
// is none.
int ActivityList::entryRowFrom(int from, int step) const {
    const QList<ActivityItem>& items = m_model->items();
    for (int i = from + step; i >= 0 && i < items.size(); i += step) {
        if (items[i].kind == ActivityItem::Kind::entry)
            return i;
    }
    return -1;
}

int ActivityList::focusedRow() const {
    // The current index may be missing or stand on a heading or the "more" row; none of these
    // counts as focused.
    const int row = currentIndex().row();
    const QList<ActivityItem>& items = m_model->items();
    return row >= 0 && row < items.size() && items[row].kind == ActivityItem::Kind::entry ? row : -1;
}

void ActivityList::setFocusedRow(int row) {
    setCurrentIndex(m_model->index(row));
    scrollTo(m_model->index(row));
    // Rows measured on the way in may have pushed it out again.
    scrollTo(m_model->index(row));
    viewport()->update();
}

bool ActivityList::event(QEvent* event) {
    // The rows' keys win over the window's shortcuts while the list has the focus.
    if (claimsPlainKey(event, {Qt::Key_Up, Qt::Key_Down, Qt::Key_Return, Qt::Key_Enter, Qt::Key_Space}))
        return true;
    return QListView::event(event);
}

void ActivityList::keyPressEvent(QKeyEvent* event) {
    // Keys with a modifier are left to the base class; the keypad flag is ignored so that the
    // keypad's Enter and arrows work too.
    if ((event->modifiers() & ~Qt::KeypadModifier) != Qt::NoModifier) {
        QListView::keyPressEvent(event);
        return;
    }
    const int row = focusedRow();
    switch (event->key()) {
    case Qt::Key_Up:
    case Qt::Key_Down: {
        const int step = event->key() == Qt::Key_Down ? 1 : -1;
        m_keyboardFocus = true;
        // With no focused entry, Down starts before the first row and Up starts after the last.
        const int next = entryRowFrom(row < 0 ? (step > 0 ? -1 : int(m_model->items().size())) : row, step);
        if (next >= 0) {
            setFocusedRow(next);
        } else if (step > 0) {
            // Past the last entry: "Show older", when the list ends with it.
            const int more = m_model->rowOf(QStringLiteral("more"));
            if (QWidget* holder = more >= 0 ? indexWidget(m_model->index(more)) : nullptr) {
                if (auto* button = holder->findChild<QAbstractButton*>()) {
                    scrollTo(m_model->index(more));
                    button->setFocus(Qt::TabFocusReason);
                }
            }
        }
        viewport()->update();
        break;
    }
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Space:
        // A held key asks for Undo once. The key is consumed even when the row has no offer.
        if (row >= 0 && !event->isAutoRepeat() && m_model->index(row).data(ActivityModel::UndoRole).toBool())
            Q_EMIT undoRequested(m_model->items()[row].key);
        break;
    default:
        QListView::keyPressEvent(event);
        return;
    }
    event->accept();
}

void ActivityList::focusInEvent(QFocusEvent* event) {
    QListView::focusInEvent(event);
    const Qt::FocusReason reason = event->reason();
    // Tab turns the ring on and a mouse click turns it off; other reasons, such as the window
    // becoming active again, keep what was there.
    m_keyboardFocus = reason == Qt::TabFocusReason || reason == Qt::BacktabFocusReason ||
                      (m_keyboardFocus && reason != Qt::MouseFocusReason);
    if (m_keyboardFocus && focusedRow() < 0) {
        // The first entry in view, so that the focus does not jump the list back to its top.
        const QModelIndex shown = indexAt(QPoint(1, 1));
        // One row back, because `entryRowFrom()` skips its start: with row 5 on top the search
        // begins at 5 itself.
        int first = shown.isValid() ? shown.row() - 1 : -1;
        first = entryRowFrom(first, 1);
        if (first >= 0)
            setFocusedRow(first);
    }
    viewport()->update();
}

void ActivityList::focusOutEvent(QFocusEvent* event) {
    QListView::focusOutEvent(event);
    // Repaints without the ring. `m_keyboardFocus` is left alone, so `focusInEvent()` can bring
    // the ring back when the window returns.
    viewport()->update();
}

void ActivityList::doItemsLayout() {
    QListView::doItemsLayout();
    measureShown();
}

void ActivityList::measureShown() {
    // Setting the scroll bar below leads back here through `scrollContentsBy()`; the flag stops
    // that nested run.
    if (m_measuring || m_model->rowCount() == 0)
        return;
    m_measuring = true;
    // Rows measured now only grow or shrink downwards; the first row in view that was measured
    // before stays where it is, so that rows coming in from above do not push the view.
    for (int pass = 0; pass < 3; ++pass) {
        const int bottom = viewport()->height();
        const QModelIndex top = indexAt(QPoint(1, 1));
        int anchor = -1;
        int anchorTop = 0;
        bool changed = false;
        for (int row = top.isValid() ? top.row() : 0; row < m_model->rowCount(); ++row) {
            const QModelIndex at = m_model->index(row);
            const QRect r = visualRect(at);
            if (r.top() >= bottom)
                break;
            if (const auto height = m_delegate->measure(at)) {
                // A row measured at the height it was laid out with needs no new layout.
                changed = changed || *height != r.height();
            } else if (anchor < 0) {
                anchor = row;
                anchorTop = r.top();
            }
        }
        if (!changed)
            break;
        QListView::doItemsLayout();
        if (anchor >= 0) {
            // If a row above the anchor grows from 66 to 90 px, the anchor drops from 100 to 124;
            // scrolling 24 px further puts it back at 100. Without an anchor the scroll value is
            // left as it is.
            if (const int moved = visualRect(m_model->index(anchor)).top() - anchorTop; moved != 0)
                verticalScrollBar()->setValue(verticalScrollBar()->value() + moved);
        }
    }
    m_measuring = false;
}

void ActivityList::resizeEvent(QResizeEvent* event) {
    QListView::resizeEvent(event);
    Q_EMIT viewMoved();
}

void ActivityList::scrollContentsBy(int dx, int dy) {
    QListView::scrollContentsBy(dx, dy);
    if (dy != 0) {
        // Measured before the signal, so listeners asking for `undoRectOf()` get the settled
        // places.
        measureShown();
        Q_EMIT viewMoved();
    }
}

void ActivityList::mouseReleaseEvent(QMouseEvent* event) {
    QListView::mouseReleaseEvent(event);
    if (event->button() != Qt::LeftButton)
        return;
    const QModelIndex at = indexAt(event->position().toPoint());
    // Below the last row the index is invalid and its Undo role reads as false.
    if (!at.data(ActivityModel::UndoRole).toBool())
        return;
    if (ActivityDelegate::undoRect(visualRect(at)).contains(event->position().toPoint()))
        Q_EMIT undoRequested(at.data(ActivityModel::KeyRole).toString());
}

void ActivityList::mouseMoveEvent(QMouseEvent* event) {
    QListView::mouseMoveEvent(event);
    // The same test as for a click, so the hand cursor shows exactly where a release would ask for
    // Undo.
    const QModelIndex at = indexAt(event->position().toPoint());
    const bool onUndo = at.data(ActivityModel::UndoRole).toBool() &&
                        ActivityDelegate::undoRect(visualRect(at)).contains(event->position().toPoint());
    viewport()->setCursor(onUndo ? Qt::PointingHandCursor : Qt::ArrowCursor);
}

} // namespace kelvarin
