/*
 * Builds the widgets that settings pages are put together from and keeps their colours in step
 * with the theme. A row makes all its labels and icons once; its setters then change only text,
 * visibility or colour, so a page can render repeatedly without rebuilding. Mouse and keyboard
 * both end in the one stored tap action, and a row without one is not focusable. Palette and style
 * changes lead to a recolour that skips a colour already in place. The page puts a fixed title bar
 * over a scrolling column, which its user fills.
 */
#include "ui/settings/settings_rows.h"

#include "ui/kit/icons.h"
#include "ui/kit/nav_stack.h"
#include "ui/kit/theme_follow.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QScrollBar>
#include <QToolButton>
#include <QVBoxLayout>

#include <cmath>

namespace kelvarin {

// ---- Heading

Heading::Heading(const QString& text, QWidget* parent)
    : QLabel(text.toUpper(), parent) {
    setTextFormat(Qt::PlainText);
    // The name keeps the text as it was given: "Backup" is drawn as "BACKUP" but announced as
    // "Backup".
    setAccessibleName(text);
    setContentsMargins(16, 20, 16, 6);
    setTextStyle(this, TextStyle::labelSmall);
    // Read after the text style was set, so that the heavier weight is added to that style's font.
    QFont f = font();
    f.setWeight(QFont::DemiBold);
    setFont(f);
    recolour();
}

void Heading::changeEvent(QEvent* event) {
    QLabel::changeEvent(event);
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::StyleChange)
        recolour();
}

// setPalette() sends a PaletteChange, which comes back here through changeEvent(). The second pass
// finds the colour already in place and returns; without that test the two would call each other
// without end.
void Heading::recolour() {
    const QColor want = currentScheme().primary;
    QPalette p = palette();
    if (p.color(QPalette::WindowText) == want)
        return;
    p.setColor(QPalette::WindowText, want);
    setPalette(p);
}

// ---- SettingsRow

SettingsRow::SettingsRow(QWidget* parent, RowIcon icon, const QString& title, const QString& subtitle,
                         bool chevron)
    : QFrame(parent) {
    setObjectName(QStringLiteral("settingsRow"));
    setMinimumHeight(48);
    // From left to right: icon, title over subtitle, trailing text, chevron. All are made even
    // when they start hidden, so the setters never meet a null pointer.
    m_row = new QHBoxLayout(this);
    m_row->setContentsMargins(16, 8, 12, 8);
    m_row->setSpacing(16);
    m_icon = new IconView(icon, 24, this);
    // A row without an icon keeps the icon's column, so that every row's text starts alike.
    QSizePolicy keep = m_icon->sizePolicy();
    keep.setRetainSizeWhenHidden(true);
    m_icon->setSizePolicy(keep);
    m_icon->setVisible(icon != RowIcon::none);
    m_row->addWidget(m_icon, 0, Qt::AlignVCenter);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    m_title = new QLabel(title, this);
    m_title->setTextFormat(Qt::PlainText);
    m_title->setWordWrap(true);
    setTextStyle(m_title, TextStyle::bodyLarge);
    texts->addWidget(m_title);
    m_subtitle = new QLabel(subtitle, this);
    m_subtitle->setTextFormat(Qt::PlainText);
    m_subtitle->setWordWrap(true);
    m_subtitle->setProperty("muted", true);
    setTextStyle(m_subtitle, TextStyle::bodyMedium);
    m_subtitle->setVisible(!subtitle.isEmpty());
    texts->addWidget(m_subtitle);
    // The stretch gives the texts all spare width, which pushes whatever follows to the row's end.
    m_row->addLayout(texts, 1);
    m_trailingText = new QLabel(this);
    m_trailingText->setTextFormat(Qt::PlainText);
    m_trailingText->setProperty("muted", true);
    setTextStyle(m_trailingText, TextStyle::bodyMedium);
    m_trailingText->hide();
    m_row->addWidget(m_trailingText, 0, Qt::AlignVCenter);
    m_chevron = new IconView(RowIcon::chevronRight, 20, this);
    m_row->addWidget(m_chevron, 0, Qt::AlignVCenter);
    setChevron(chevron);
    setAccessibleName(title);
}

// The accessible name must follow the title, as rows may be made with an empty title and get
// theirs later.
void SettingsRow::setTitle(const QString& title) {
    if (m_title->text() != title) {
        m_title->setText(title);
        setAccessibleName(title);
    }
}

void SettingsRow::setSubtitle(const QString& subtitle) {
    if (m_subtitle->text() != subtitle)
        m_subtitle->setText(subtitle);
    m_subtitle->setVisible(!subtitle.isEmpty());
    setAccessibleDescription(subtitle);
}

// Switching to `none` hides the icon but leaves its column, because the size policy set in the
// constructor keeps the space.
void SettingsRow::setIcon(RowIcon icon) {
    m_icon->setIcon(icon);
    m_icon->setVisible(icon != RowIcon::none);
}

// Clears a colour set by setIconColor() before giving the icon its role. The accent is kept in
// m_accent, since recolour() needs it again at each theme change.
void SettingsRow::setAccent(std::optional<SchemeColor> color) {
    m_accent = color;
    m_icon->setColor(std::nullopt);
    m_icon->setRole(color.value_or(nullptr));
    recolour();
}

// Touches the icon alone; the title keeps its colour, and the next setAccent() drops this one.
void SettingsRow::setIconColor(const std::optional<QColor>& color) {
    m_icon->setColor(color);
}

void SettingsRow::setTrailingText(const QString& text) {
    if (m_trailingText->text() != text)
        m_trailingText->setText(text);
    m_trailingText->setVisible(!text.isEmpty());
}

// The row becomes the widget's parent and so its owner; null is not allowed. The widget goes in
// just before the chevron: with the icon at 0, the texts at 1, the trailing text at 2 and the
// chevron at 3, the first one lands at 3 and moves the chevron to 4. A second one lands at 4,
// after the first.
void SettingsRow::setTrailing(QWidget* widget) {
    widget->setParent(this);
    m_row->insertWidget(m_row->indexOf(m_chevron), widget, 0, Qt::AlignVCenter);
}

void SettingsRow::setChevron(bool on) {
    m_chevron->setVisible(on);
}

// An empty function turns the row back into plain text. The focus policy matters for the keyboard:
// without focus, Enter and Space would not reach keyPressEvent().
void SettingsRow::setOnTap(std::function<void()> onTap) {
    m_onTap = std::move(onTap);
    const bool tappable = bool(m_onTap);
    setFocusPolicy(tappable ? Qt::StrongFocus : Qt::NoFocus);
    setCursor(tappable ? Qt::PointingHandCursor : Qt::ArrowCursor);
    setProperty("tappable", tappable);
}

QString SettingsRow::title() const {
    return m_title->text();
}

// isVisibleTo() asks whether the label would show if the row did. Plain isVisible() would be false
// for each label while the page itself is not on screen.
QString SettingsRow::subtitle() const {
    return m_subtitle->isVisibleTo(this) ? m_subtitle->text() : QString();
}

QString SettingsRow::trailingText() const {
    return m_trailingText->isVisibleTo(this) ? m_trailingText->text() : QString();
}

bool SettingsRow::hasChevron() const {
    return m_chevron->isVisibleTo(this);
}

void SettingsRow::tap() {
    if (m_onTap)
        m_onTap();
}

// Acts on release, and only inside the row, so a press can be called off by dragging away. A
// button placed at the end takes its own clicks, which then do not run the row's action.
void SettingsRow::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) && m_onTap) {
        tap();
        return;
    }
    QFrame::mouseReleaseEvent(event);
}

// Other keys, and all keys on a row without an action, go to the base class, which lets them pass
// on to the parent.
void SettingsRow::keyPressEvent(QKeyEvent* event) {
    if (m_onTap &&
        (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter || event->key() == Qt::Key_Space)) {
        tap();
        return;
    }
    QFrame::keyPressEvent(event);
}

void SettingsRow::changeEvent(QEvent* event) {
    QFrame::changeEvent(event);
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::StyleChange)
        recolour();
}

// The title carries a palette entry of its own, so it does not take over the row's text colour by
// itself. Without an accent that colour is copied here, which also undoes an earlier accent.
void SettingsRow::recolour() {
    if (m_accent) {
        setThemedColor(m_title, QPalette::WindowText, *m_accent);
        return;
    }
    QPalette p = m_title->palette();
    const QColor want = palette().color(QPalette::WindowText);
    if (p.color(QPalette::WindowText) == want)
        return;
    p.setColor(QPalette::WindowText, want);
    m_title->setPalette(p);
}

// ---- SettingsPage

SettingsPage::SettingsPage(QWidget* parent, const QString& title)
    : QWidget(parent) {
    setAccessibleName(title);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    auto* bar = new QWidget(this);
    bar->setObjectName(QStringLiteral("appBar"));
    auto* barLayout = new QHBoxLayout(bar);
    barLayout->setContentsMargins(8, 8, 16, 8);
    barLayout->setSpacing(4);
    auto* back = new BackButton(bar);
    back->setFixedSize(40, 40);
    barLayout->addWidget(back);
    auto* heading = new QLabel(title, bar);
    heading->setObjectName(QStringLiteral("pageTitle"));
    heading->setTextFormat(Qt::PlainText);
    setTextStyle(heading, TextStyle::titleLarge);
    // Where the screens' titles stand, with and without the arrow: over the rows' text
    // when the page is the pane's first.
    heading->setContentsMargins(8, 0, 0, 0);
    barLayout->addWidget(heading, 1);
    layout->addWidget(bar);

    m_area = new QScrollArea(this);
    // The column takes the width of the view, so long texts wrap instead of running out sideways.
    m_area->setWidgetResizable(true);
    m_area->setFrameShape(QFrame::NoFrame);
    m_columnWidget = new QWidget(m_area);
    m_columnWidget->setObjectName(QStringLiteral("settingsColumn"));
    m_column = new QVBoxLayout(m_columnWidget);
    m_column->setContentsMargins(0, 0, 0, 24);
    m_column->setSpacing(0);
    m_area->setWidget(m_columnWidget);
    // The line under the title shows only while rows have scrolled up under it.
    auto* divider = new QFrame(this);
    divider->setObjectName(QStringLiteral("titleDivider"));
    divider->setProperty("role", QStringLiteral("divider"));
    divider->setFixedHeight(1);
    QSizePolicy keep = divider->sizePolicy();
    keep.setRetainSizeWhenHidden(true); // the rows do not move when it comes
    divider->setSizePolicy(keep);
    divider->hide();
    // Added before the scroll area, which places the line between the bar and the rows and keeps
    // it from scrolling.
    layout->addWidget(divider);
    layout->addWidget(m_area, 1);
    // The divider is the connection's context object, so the handler ends with it. At the very top
    // the value is 0 and the line stays hidden.
    connect(m_area->verticalScrollBar(), &QScrollBar::valueChanged, divider,
            [divider](int value) { divider->setVisible(value > 0); });
}

// Ownership goes to `parent`; the caller still has to add the label to a layout.
QLabel* textLabel(const QString& text, QWidget* parent, TextStyle style) {
    auto* label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    setTextStyle(label, style);
    return label;
}

} // namespace kelvarin
