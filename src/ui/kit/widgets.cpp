/*
 * Paints and wires small controls that report the user's clicks, while their own setters for a
 * choice or a state stay silent. The segmented choice and the check and switch rows leave their
 * state in an inner button or button group and read it from there, so there is no second copy to
 * keep in step. Buttons with literal text share a base that measures and paints each "&", and the
 * drop-down builds on it, keeping its own index and applying a menu's answer when it arrives
 * later. Painted parts read the current scheme at each paint, so a repaint is enough to pick up
 * new colours.
 */
#include "ui/kit/widgets.h"

#include "ui/kit/feedback.h"
#include "ui/kit/icons.h"
#include "ui/kit/overlay_host.h"
#include "ui/theme.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QPointer>
#include <QSignalBlocker>
#include <QStyleOptionButton>
#include <QStylePainter>
#include <QVBoxLayout>

#include <algorithm>

namespace kelvarin {

QString plainTextToolTip(const QString& text) {
    // Escaping comes before the tag is added, so a "<" in the text is shown and only the outer
    // span acts as markup.
    return QStringLiteral("<span>") + text.toHtmlEscaped() + QStringLiteral("</span>");
}

PlainTextButton::PlainTextButton(const QString& text, QWidget* parent)
    : QPushButton(text, parent) {}

// Compares the width of the raw text with the width Qt measures when "&" marks a mnemonic. For
// "R&D" the second reading measures "RD", so the result is about the width of one "&". Text
// without "&" needs no extra room.
int PlainTextButton::hiddenWidth() const {
    const QString t = text();
    if (!t.contains(u'&'))
        return 0;
    const QFontMetrics fm = fontMetrics();
    return std::max(0, fm.horizontalAdvance(t) - fm.size(Qt::TextShowMnemonic, t).width());
}

QSize PlainTextButton::sizeHint() const {
    // The base class measures the mnemonic reading, so without this addition a text with "&" would
    // be cut off.
    return QPushButton::sizeHint() + QSize(hiddenWidth(), 0);
}

QSize PlainTextButton::minimumSizeHint() const {
    return QPushButton::minimumSizeHint() + QSize(hiddenWidth(), 0);
}

// Returning true ends the handling here; the base class would answer the shortcut by clicking or
// focusing the button.
bool PlainTextButton::event(QEvent* event) {
    // The only shortcut such a button has is the mnemonic Qt takes from an "&".
    if (event->type() == QEvent::Shortcut)
        return true;
    return QPushButton::event(event);
}

void PlainTextButton::paintEvent(QPaintEvent*) {
    QStylePainter p(this);
    QStyleOptionButton option;
    initStyleOption(&option);
    // The doubling is done in the style option alone: the style draws "R&&D" as "R&D", while
    // `text()` keeps its single "&".
    option.text.replace(QLatin1Char('&'), QStringLiteral("&&"));
    p.drawControl(QStyle::CE_PushButton, option);
}

Chip::Chip(const QString& text, QWidget* parent, bool checkable)
    : PlainTextButton(text, parent) {
    setProperty("kind", QStringLiteral("chip"));
    setCheckable(checkable);
    setAccessibleName(text);
}

RemovableChip::RemovableChip(const QString& text, const QIcon& icon, QWidget* parent)
    : QFrame(parent)
    , m_text(text) {
    setProperty("kind", QStringLiteral("chip"));
    setAccessibleName(text);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(icon.isNull() ? 12 : 8, 0, 4, 0);
    row->setSpacing(6);
    if (!icon.isNull()) {
        auto* glyph = new QLabel(this);
        glyph->setPixmap(icon.pixmap(18, 18));
        row->addWidget(glyph);
    }
    auto* label = new QLabel(text, this);
    // Keeps a text such as "<b>" from being read as markup.
    label->setTextFormat(Qt::PlainText);
    row->addWidget(label);
    auto* remove = new IconButton(Icon::close, QStringLiteral("Remove"), this, 16);
    remove->setAccessibleName(QStringLiteral("Remove ") + text);
    remove->setProperty("kind", QStringLiteral("chipMark"));
    remove->setMinimumSize(24, 24);
    remove->setFixedSize(24, 24);
    row->addWidget(remove);
    m_remove = remove;
    // As tall as a chip button beside it.
    setFixedHeight(Chip(QStringLiteral("X")).sizeHint().height());
    // The chip only reports the click and stays where it is; taking it away is up to whoever
    // handles `removed`.
    connect(remove, &QAbstractButton::clicked, this, &RemovableChip::removed);
}

SegmentedChoice::SegmentedChoice(const QStringList& labels, int current, QWidget* parent)
    : QWidget(parent)
    , m_group(new QButtonGroup(this)) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    for (int i = 0; i < labels.size(); ++i) {
        auto* b = new QPushButton(labels[i], this);
        b->setProperty("kind", QStringLiteral("segment"));
        // A single label is both first and last, so that case has to be tested before the others
        // to get "only".
        const int last = int(labels.size()) - 1;
        b->setProperty("position", last == 0   ? QStringLiteral("only")
                                   : i == 0    ? QStringLiteral("first")
                                   : i == last ? QStringLiteral("last")
                                               : QStringLiteral("middle"));
        b->setCheckable(true);
        b->setAccessibleName(labels[i]);
        // The id is the button's place in `m_buttons`, which lets the group's checked id serve as
        // the index everywhere else.
        m_group->addButton(b, i);
        m_buttons.append(b);
        row->addWidget(b);
    }
    m_group->setExclusive(true);
    setCurrent(current);
    // `idClicked` follows clicks and not `setChecked`, so `setCurrent` does not raise `changed`. A
    // click on the segment already chosen does raise it again.
    connect(m_group, &QButtonGroup::idClicked, this, &SegmentedChoice::changed);
}

int SegmentedChoice::current() const {
    // Gives -1 while no segment is checked, as after a constructor call with an index out of
    // range.
    return m_group->checkedId();
}

// An index out of range leaves the choice as it was. The exclusive group unchecks the previous
// button by itself; the blocker silences the group only, so the buttons still emit their own
// `toggled`.
void SegmentedChoice::setCurrent(int index) {
    if (index >= 0 && index < m_buttons.size()) {
        QSignalBlocker block(m_group);
        m_buttons[index]->setChecked(true);
    }
}

DropDownField::DropDownField(const QString& label, const QStringList& items, QWidget* parent)
    : PlainTextButton(QString(), parent)
    , m_items(items) {
    setProperty("kind", QStringLiteral("dropDown"));
    setAccessibleName(label);
    // With no items the -1 is refused by `setCurrent`, so the field keeps index -1 and an empty
    // text.
    setCurrent(items.isEmpty() ? -1 : 0);
    connect(this, &QPushButton::clicked, this, &DropDownField::openMenu);
}

void DropDownField::setCurrent(int index) {
    if (index < 0 || index >= m_items.size())
        return;
    m_current = index;
    setText(m_items[index]);
}

void DropDownField::setItems(const QStringList& items) {
    m_items = items;
    // Worked out against the new list: index 2 stays with three items and falls back to 0 with
    // two.
    const int keep = m_current >= 0 && m_current < m_items.size() ? m_current : 0;
    // Cleared first because `setCurrent` refuses every index of an empty list; the field then ends
    // with no choice and no text instead of a stale one.
    m_current = -1;
    setText(QString());
    setCurrent(keep);
    // The width depends on the longest item, so a layout has to ask for the size hint again.
    updateGeometry();
}

QSize DropDownField::sizeHint() const {
    // Wide enough for the longest item, so that choosing one never moves the field.
    const QFontMetrics fm = fontMetrics();
    int widest = 0;
    for (const QString& item : m_items)
        widest = std::max(widest, fm.horizontalAdvance(item));
    const QSize hint = PlainTextButton::sizeHint();
    // The extra 64 pixels hold the chevron, painted inside the last 32, and leave space around the
    // text.
    return {std::max(hint.width(), widest + 64), hint.height()};
}

void DropDownField::paintEvent(QPaintEvent* event) {
    PlainTextButton::paintEvent(event);
    // The base class's painter is gone once its `paintEvent` returns, so a second one can be
    // opened here to draw over the finished button.
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const ColorScheme& s = currentScheme();
    const QColor colour = isEnabled() ? s.onSurfaceVariant : withAlpha(s.onSurface, 0.38);
    // In a field 200 by 40 the icon's square starts at 168, 10 and ends 12 pixels short of the
    // right edge.
    paintIcon(p, Icon::chevronDown, QRectF(width() - 32, (height() - 20) / 2.0, 20, 20), colour);
}

// Opens the menu and returns at once; the choice is applied in the continuation, after the user
// has picked a row. Each row's id is its index written as text, which the continuation reads back
// as a number.
void DropDownField::openMenu() {
    // Every row keeps room for the tick, so that the labels line up.
    QPixmap blank(18, 18);
    blank.fill(Qt::transparent);
    QList<MenuItem> rows;
    for (int i = 0; i < m_items.size(); ++i) {
        MenuItem row{QString::number(i), m_items[i]};
        row.icon = i == m_current ? makeIcon(Icon::check, &ColorScheme::primary, 18) : QIcon(blank);
        rows.append(row);
    }
    const QPointer<DropDownField> self(this);
    QFuture<std::optional<QString>> chosen = kelvarin::showMenu(this, rows);
    if (OverlayHost* host = OverlayHost::of(this);
        host && host->top() && host->top()->kind() == Overlay::Kind::Menu)
        host->top()->setMinimumCardWidth(width());
    std::move(chosen).then(this, [self](const std::optional<QString>& chosen) {
        // No value means that nothing was picked, so the field keeps its item and emits nothing.
        if (!self || !chosen)
            return;
        bool ok = false;
        const int index = chosen->toInt(&ok);
        // `setItems` may have shortened the list while the menu was open, so the index is checked
        // against the list as it is now.
        if (!ok || index < 0 || index >= self->m_items.size())
            return;
        // Set before the signal, so that a slot reading `current()` or `currentText()` sees the
        // new item.
        self->setCurrent(index);
        Q_EMIT self->activated(index);
    });
}

QPushButton* SegmentedChoice::button(int index) const {
    return index >= 0 && index < m_buttons.size() ? m_buttons[index] : nullptr;
}

ToggleSwitch::ToggleSwitch(QWidget* parent)
    : QAbstractButton(parent) {
    setCheckable(true);
    // Focus comes by Tab as well as by click, which the Space key needs to reach the switch.
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::PointingHandCursor);
}

QSize ToggleSwitch::sizeHint() const {
    return {52, 32};
}

void ToggleSwitch::paintEvent(QPaintEvent*) {
    const ColorScheme& s = currentScheme();
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // The outline is 2 pixels wide and centred on this edge, so the inset of 1 keeps it inside the
    // widget.
    const QRectF track = QRectF(rect()).adjusted(1, 1, -1, -1);
    const qreal r = track.height() / 2;
    const bool on = isChecked();
    const qreal opacity = isEnabled() ? 1.0 : 0.38;
    p.setPen(on ? Qt::NoPen : QPen(withAlpha(s.outline, opacity), 2));
    p.setBrush(withAlpha(on ? s.primary : s.surfaceContainerHighest, opacity));
    p.drawRoundedRect(track, r, r);
    // At 52 by 32 the track is 30 high: the knob is 22 across and centred at x 36 when on, 14
    // across and centred at x 16 when off.
    const qreal knob = on ? track.height() - 8 : track.height() - 16;
    const qreal cx = on ? track.right() - r : track.left() + r;
    p.setPen(Qt::NoPen);
    p.setBrush(withAlpha(on ? s.onPrimary : s.outline, opacity));
    p.drawEllipse(QPointF(cx, track.center().y()), knob / 2, knob / 2);
    if (hasKeyboardFocus(this)) {
        p.setBrush(Qt::NoBrush);
        p.setPen(QPen(s.primary, 2));
        p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), r + 1, r + 1);
    }
}

FractionBar::FractionBar(int height, QWidget* parent)
    : QWidget(parent) {
    setFixedHeight(height);
}

void FractionBar::setFraction(double fraction) {
    // Clamped before the comparison, so going from 1.0 to 1.2 counts as no change and causes no
    // repaint.
    fraction = std::clamp(fraction, 0.0, 1.0);
    if (fraction == m_fraction)
        return;
    m_fraction = fraction;
    update();
}

void FractionBar::paintEvent(QPaintEvent*) {
    const ColorScheme& s = currentScheme();
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // Radius 8 at most: a thin bar has fully round ends.
    const qreal r = std::min<qreal>(8, height() / 2.0);
    QPainterPath track;
    track.addRoundedRect(QRectF(rect()), r, r);
    p.fillPath(track, s.surfaceContainerHighest);
    if (m_fraction > 0) {
        QPainterPath fill;
        // A bar 200 wide at 0.25 gets a fill 50 wide, laid over the full track.
        fill.addRoundedRect(QRectF(0, 0, width() * m_fraction, height()), r, r);
        p.fillPath(fill, s.primary);
    }
}

CheckRow::CheckRow(const QString& text, QWidget* parent)
    : QWidget(parent)
    , m_box(new QCheckBox(this)) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);
    // The box has no text of its own, since the label beside it shows the text, so the name must
    // be given here.
    m_box->setAccessibleName(text);
    auto* label = new QLabel(text, this);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    // Keeps the box beside the first line when the text wraps.
    row->addWidget(m_box, 0, Qt::AlignTop);
    row->addWidget(label, 1);
    setCursor(Qt::PointingHandCursor);
}

// Presses of other buttons stay unaccepted and go on to the parent widget.
void CheckRow::mousePressEvent(QMouseEvent* event) {
    // Taking the press makes the release come here too.
    event->setAccepted(event->button() == Qt::LeftButton);
}

void CheckRow::mouseReleaseEvent(QMouseEvent* event) {
    // A release outside the row toggles nothing, so a press can be called off by dragging away.
    // `toggle()` emits the box's `toggled` but not its `clicked`, so code that follows the box
    // should listen to `toggled`.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) &&
        m_box->isEnabled())
        m_box->toggle();
    QWidget::mouseReleaseEvent(event);
}

SwitchRow::SwitchRow(const QString& title, bool on, QWidget* parent, const QString& subtitle)
    : QWidget(parent)
    , m_switch(new ToggleSwitch(this))
    , m_subtitle(new QLabel(subtitle, this)) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(16, 8, 16, 8);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    auto* label = new QLabel(title, this);
    label->setTextFormat(Qt::PlainText);
    setTextStyle(label, TextStyle::bodyLarge);
    texts->addWidget(label);
    m_subtitle->setTextFormat(Qt::PlainText);
    m_subtitle->setWordWrap(true);
    m_subtitle->setProperty("muted", true);
    setTextStyle(m_subtitle, TextStyle::bodyMedium);
    // The label exists even when empty and is only hidden, so `setSubtitle` can show it later
    // without rebuilding the row.
    m_subtitle->setVisible(!subtitle.isEmpty());
    texts->addWidget(m_subtitle);
    row->addLayout(texts, 1);
    row->addWidget(m_switch, 0, Qt::AlignVCenter);
    m_switch->setChecked(on);
    m_switch->setAccessibleName(title);
    if (!subtitle.isEmpty())
        m_switch->setAccessibleDescription(subtitle);
    // `clicked` is emitted for clicks and not for `setChecked`, which keeps changes made by code
    // out of `toggled`.
    connect(m_switch, &QAbstractButton::clicked, this, &SwitchRow::toggled);
}

bool SwitchRow::isOn() const {
    return m_switch->isChecked();
}

void SwitchRow::setOn(bool on) {
    // Silences the switch itself, so code connected directly to the one from `toggle()` hears
    // nothing of this change either.
    QSignalBlocker block(m_switch);
    m_switch->setChecked(on);
}

void SwitchRow::setSubtitle(const QString& subtitle) {
    if (m_subtitle->text() != subtitle)
        m_subtitle->setText(subtitle);
    m_subtitle->setVisible(!subtitle.isEmpty());
    // Set for an empty subtitle too, so that the description of a hidden subtitle is not left
    // behind.
    m_switch->setAccessibleDescription(subtitle);
}

QString SwitchRow::subtitle() const {
    return m_subtitle->text();
}

// Uses `click()` and not `setChecked`, so a click on the texts takes the same path as one on the
// switch and reaches `toggled`. A disabled switch or a release outside the row changes nothing.
void SwitchRow::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) &&
        m_switch->isEnabled())
        m_switch->click();
}

} // namespace kelvarin
