/*
 * Draws one week as seven day cells between two arrow buttons and turns input into the owner's
 * callbacks. Taps, keys and arrows all pass through one `select` closure that queues `onSelect`,
 * while a drop reaches `onDrop` through the cell's drop target. The selected day, the counts and
 * the rest of the fields are fixed at construction; hover is the one thing a cell changes later.
 */
#include "ui/screens/week_strip.h"

#include "core/date_parser.h"
#include "ui/kit/date_text.h"
#include "ui/kit/icons.h"
#include "ui/kit/task_drop_target.h"
#include "ui/screens/date_lists.h"
#include "ui/screens/screen.h"
#include "ui/theme.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QToolButton>

namespace kelvarin {

WeekDayCell::WeekDayCell(QWidget* parent, QDate day, bool selected, bool today, int count,
                         std::function<void()> onTap, std::function<void(const QString& taskId)> onDrop)
    : QWidget(parent)
    , m_day(day)
    , m_selected(selected)
    , m_today(today)
    , m_count(count)
    , m_onTap(std::move(onTap)) {
    setObjectName(QStringLiteral("day-") + formatDate(day));
    setAccessibleName(shortWeekday(day.dayOfWeek()) + QLatin1Char(' ') + QString::number(day.day()));
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    auto* target = new TaskDropTarget(this, std::move(onDrop));
    connect(target, &TaskDropTarget::hoverChanged, this, [this](bool hovered) {
        m_hovered = hovered;
        update();
    });
}

// The height is fixed at 58 by the size policy; the width is only a wish, as the cells share the
// row equally.
QSize WeekDayCell::sizeHint() const {
    return {44, 58};
}

void WeekDayCell::paintEvent(QPaintEvent*) {
    const ColorScheme& s = currentScheme();
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // The inset keeps the 2 px focus ring, which reaches 1 px outside its path, within the widget.
    // A 44 by 58 cell gets a 39 by 53 box.
    const QRectF box = QRectF(rect()).adjusted(2.5, 2.5, -2.5, -2.5);
    QPainterPath shape;
    shape.addRoundedRect(box, 10, 10);
    // Hover wins over selection, so a selected day also shows that it would take the drop.
    if (m_hovered)
        p.fillPath(shape, s.primaryContainer.isValid() ? s.primaryContainer : s.primary);
    else if (m_selected)
        p.fillPath(shape, s.primary);
    if (m_today && !m_selected) {
        p.setPen(QPen(s.primary, 1));
        p.drawPath(shape);
    }
    // The light-on-primary colours fit only the selection's fill; a hovered cell goes back to the
    // ordinary ones.
    const bool filled = m_selected && !m_hovered;
    QFont small = font();
    small.setPixelSize(11);
    QFont bold = font();
    bold.setBold(true);
    const int abbrH = QFontMetrics(small).height();
    const int numH = QFontMetrics(bold).height();
    // The 8 px hold the dot (1.5 above it, 5 for itself) and are kept without one too, so the
    // numbers line up across the week. With text heights 13 and 19 in a 58 px cell, the total is
    // 40, the weekday starts at 9, the number at 22 and the dot at 42.5.
    const int total = abbrH + numH + 8;
    int y = (height() - total) / 2;
    p.setFont(small);
    p.setPen(filled ? s.onPrimary : s.outline);
    p.drawText(QRect(0, y, width(), abbrH), Qt::AlignCenter, shortWeekday(m_day.dayOfWeek()));
    y += abbrH;
    p.setFont(bold);
    p.setPen(filled ? s.onPrimary : s.onSurface);
    p.drawText(QRect(0, y, width(), numH), Qt::AlignCenter, QString::number(m_day.day()));
    y += numH;
    if (m_count > 0) {
        p.setPen(Qt::NoPen);
        p.setBrush(filled ? s.onPrimary : s.primary);
        p.drawEllipse(QRectF(width() / 2.0 - 2.5, y + 1.5, 5, 5));
    }
    if (hasKeyboardFocus(this)) {
        p.setPen(QPen(s.primary, 2));
        // The dot may have left a brush set, which would fill the whole cell.
        p.setBrush(Qt::NoBrush);
        p.drawPath(shape);
    }
}

void WeekDayCell::mouseReleaseEvent(QMouseEvent* event) {
    // The release comes to the cell that was pressed even when the pointer has left it, so sliding
    // off cancels the tap.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) && m_onTap)
        m_onTap();
}

void WeekDayCell::keyPressEvent(QKeyEvent* event) {
    if ((event->key() == Qt::Key_Space || event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) &&
        m_onTap) {
        m_onTap();
        return;
    }
    // Other keys go on to the base class, as does an activating key when there is no tap callback.
    QWidget::keyPressEvent(event);
}

WeekStrip::WeekStrip(QWidget* parent, WeekStripFields fields)
    : QWidget(parent)
    , m_fields(std::move(fields)) {
    setObjectName(QStringLiteral("weekStrip"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(4, 4, 4, 4);
    row->setSpacing(2);
    // The callbacks may replace this strip: they run from the event loop, never inside it.
    auto select = [this](QDate day) {
        // The queued call holds its own copy of the callback and the day. With the strip as its
        // context, Qt drops the call if the strip is destroyed first.
        auto onSelect = m_fields.onSelect;
        if (onSelect)
            QMetaObject::invokeMethod(
                this, [onSelect, day] { onSelect(day); }, Qt::QueuedConnection);
    };
    QToolButton* previous = new IconButton(Icon::chevronLeft, QStringLiteral("Previous week"), this);
    // A step of seven days keeps the weekday: from Tuesday the 10th to Tuesday the 3rd.
    connect(previous, &QToolButton::clicked, this, [this, select] { select(m_fields.selected.addDays(-7)); });
    row->addWidget(previous);
    const QDate first = weekStripStart(m_fields.selected, m_fields.weekStart);
    for (int i = 0; i < 7; ++i) {
        const QDate d = first.addDays(i);
        // `counts` is looked up by `formatDate()`, so the owner must key it the same way; a day
        // without a key counts 0 and gets no dot.
        auto* cell = new WeekDayCell(
            this, d, d == m_fields.selected, d == m_fields.today, m_fields.counts.value(formatDate(d)),
            [select, d] { select(d); },
            [onDrop = m_fields.onDrop, d](const QString& taskId) {
                if (onDrop)
                    onDrop(taskId, d);
            });
        m_cells.append(cell);
        row->addWidget(cell, 1);
    }
    QToolButton* next = new IconButton(Icon::chevronRight, QStringLiteral("Next week"), this);
    connect(next, &QToolButton::clicked, this, [this, select] { select(m_fields.selected.addDays(7)); });
    row->addWidget(next);
}

} // namespace kelvarin
