/*
 * Provides the frame of a settings page, the helpers that build its parts, and a layout that wraps
 * its items. Colours work through dynamic properties: the helpers record a tone or an icon on the
 * widget and toneOne() turns that record into a style sheet, pixmap or icon. When the palette
 * changes, the page walks its widgets through applyTones() and repeats that step from the same
 * records. A helper must therefore set its properties before it calls toneOne().
 */
#include "ui/settings/service_page.h"

#include "ui/kit/icons.h"
#include "ui/kit/nav_stack.h"
#include "ui/kit/widgets.h"

#include <QApplication>
#include <QEvent>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QProgressBar>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>

#include <cmath>

namespace kelvarin {

namespace {

// Names of the dynamic properties that hold a widget's tone, icon, icon size and spinner step.
// They live on the widget itself, so nothing has to be registered or cleaned up when it is
// deleted.
const char* kTone = "pageTone";
const char* kIcon = "pageIcon";
const char* kIconSize = "pageIconSize";
const char* kSpinner = "pageSpinner";

// A transparent pixmap measured in logical pixels: size 18 at a ratio of 1.5 gives 27 by 27 device
// pixels, while painters still draw in an 18 by 18 space. Without an application object the ratio
// is 1.
QPixmap canvas(int size) {
    const qreal ratio = qGuiApp ? qGuiApp->devicePixelRatio() : 1.0;
    QPixmap pixmap(int(size * ratio), int(size * ratio));
    pixmap.setDevicePixelRatio(ratio);
    pixmap.fill(Qt::transparent);
    return pixmap;
}

QIcon spinnerIcon(const QColor& color, int step) {
    QPixmap pixmap = canvas(18);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(color, 2.0, Qt::SolidLine, Qt::RoundCap));
    // Angles are in sixteenths of a degree and negative ones run clockwise. Each step turns the
    // three-quarter arc by 30 degrees, so step 3 starts at -90, the bottom of the circle, and 12
    // steps make a full turn.
    p.drawArc(QRectF(2.5, 2.5, 13, 13), -step * 30 * 16, 270 * 16);
    return QIcon(pixmap);
}

// Applies what the properties record; a widget with neither tone nor icon is left alone. Safe to
// repeat, which applyTones() relies on. Setting a style sheet replaces the widget's whole previous
// sheet, so a toned widget should not carry one of its own.
void toneOne(QWidget* w) {
    const QVariant tone = w->property(kTone);
    const QVariant icon = w->property(kIcon);
    if (!tone.isValid() && !icon.isValid())
        return;
    const Tone t = tone.isValid() ? Tone(tone.toInt()) : Tone::normal;
    if (tone.isValid()) {
        const QString color = toneColor(t).name(QColor::HexArgb);
        // Push buttons get a sheet for the error tone only; any other tone clears it, which lets a
        // button return from error to its usual look.
        if (qobject_cast<QPushButton*>(w))
            w->setStyleSheet(t == Tone::error
                                 ? QStringLiteral("QPushButton { color: %1; border-color: %1; }").arg(color)
                                 : QString());
        else if (t != Tone::normal)
            w->setStyleSheet(QStringLiteral("color: %1;").arg(color));
    }
    if (!icon.isValid())
        return;
    const int size = w->property(kIconSize).isValid() ? w->property(kIconSize).toInt() : 18;
    if (auto* label = qobject_cast<QLabel*>(w)) {
        label->setPixmap(pageIcon(PageIcon(icon.toInt()), toneColor(t), size).pixmap(size, size));
        return;
    }
    if (auto* b = qobject_cast<QAbstractButton*>(w)) {
        // While the button spins, its icon belongs to the timer in setSpinning(); a palette change
        // must not overwrite the current frame.
        if (b->property(kSpinner).isValid())
            return;
        QColor c = toneColor(t);
        // A normal tone on a button means the colour that suits its kind: onPrimary on a filled
        // one, primary on the others.
        if (t == Tone::normal) {
            const bool filled = b->property("kind").toString() == QLatin1String("filled");
            c = toneColor(filled ? Tone::onPrimary : Tone::primary);
        }
        b->setIcon(pageIcon(PageIcon(icon.toInt()), c, size));
    }
}

// Shortens labels again whenever their width or font changes. It keeps no state of its own, so one
// instance serves all labels.
class Elider : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    // Always cuts from the "fullText" property and not from the visible text, so a label that
    // grows gets its words back. A plain setText() on such a label is therefore undone at the next
    // resize; call elide() again to change the text.
    static void fit(QLabel* label) {
        const QString full = label->property("fullText").toString();
        label->setText(label->fontMetrics().elidedText(full, Qt::ElideRight, std::max(label->width(), 24)));
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Resize || event->type() == QEvent::FontChange)
            if (auto* label = qobject_cast<QLabel*>(watched))
                fit(label);
        // The event is passed on, so the label still handles its own resize or font change.
        return QObject::eventFilter(watched, event);
    }
};

} // namespace

QIcon pageIcon(PageIcon icon, const QColor& color, int size) {
    return makeIcon(icon, color, size);
}

QColor toneColor(Tone tone) {
    const ColorScheme& s = currentScheme();
    switch (tone) {
    case Tone::normal:
        return s.onSurface;
    case Tone::error:
        return s.error;
    case Tone::outline:
        return s.outline;
    case Tone::muted:
        return s.onSurfaceVariant;
    case Tone::green:
        return QColor::fromRgba(0xFF058527); // only icons wear it
    case Tone::primary:
        return s.primary;
    case Tone::onPrimary:
        return s.onPrimary;
    }
    // Reached only by a value outside the enumerators, which is possible because tones are stored
    // as plain integers.
    return s.onSurface;
}

// ---- The page

ServicePage::ServicePage(QWidget* parent, const QString& title)
    : QWidget(parent) {
    // The accessible name repeats the title; setTitle() keeps the two equal.
    setAccessibleName(title);
    m_layout = new QVBoxLayout(this);
    m_layout->setContentsMargins(0, 0, 0, 0);
    m_layout->setSpacing(0);
    auto* bar = new QWidget(this);
    bar->setObjectName(QStringLiteral("appBar"));
    auto* row = new QHBoxLayout(bar);
    row->setContentsMargins(4, 4, 8, 4);
    row->setSpacing(4);
    auto* back = new BackButton(bar);
    back->setFixedSize(40, 40);
    row->addWidget(back);
    m_title = new QLabel(title, bar);
    m_title->setObjectName(QStringLiteral("pageTitle"));
    // Plain text shows markup characters in a title literally instead of interpreting them.
    m_title->setTextFormat(Qt::PlainText);
    setTextStyle(m_title, TextStyle::titleLarge);
    row->addWidget(m_title, 1);
    m_layout->addWidget(bar);
}

void ServicePage::setTitle(const QString& title) {
    m_title->setText(title);
    setAccessibleName(title);
}

QString ServicePage::title() const {
    return m_title->text();
}

// The old body is hidden at once but deleted only when control returns to the event loop, so a
// handler running inside it may replace it. Do not pass the current body again, as it would be
// scheduled for deletion. Null leaves just the bar.
void ServicePage::setBody(QWidget* body) {
    if (m_body) {
        m_layout->removeWidget(m_body);
        m_body->hide();
        m_body->deleteLater();
    }
    m_body = body;
    if (body)
        m_layout->addWidget(body, 1);
}

// Icons are drawn in a fixed colour and toned sheets name one, so neither follows a new palette
// unless applied again.
void ServicePage::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() == QEvent::PaletteChange)
        page_ui::applyTones(this);
}

// ---- Parts

namespace page_ui {

// `column` must not be null; it receives the layout of the inner widget, which owns it. The inner
// widget follows the width of the viewport, so content has to wrap or shrink instead of scrolling
// sideways.
QScrollArea* scrollingColumn(QWidget* parent, QVBoxLayout** column) {
    auto* area = new QScrollArea(parent);
    area->setWidgetResizable(true);
    area->setFrameShape(QFrame::NoFrame);
    area->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* inner = new QWidget(area);
    auto* layout = new QVBoxLayout(inner);
    layout->setContentsMargins(24, 16, 24, 24);
    layout->setSpacing(12);
    area->setWidget(inner);
    *column = layout;
    return area;
}

QWidget* centredText(QWidget* parent, const QString& message) {
    auto* box = new QWidget(parent);
    auto* layout = new QVBoxLayout(box);
    layout->setContentsMargins(32, 32, 32, 32);
    QLabel* label = text(box, message, TextStyle::bodyLarge);
    label->setAlignment(Qt::AlignCenter);
    // Equal stretches above and below keep the message in the vertical middle.
    layout->addStretch(1);
    layout->addWidget(label);
    layout->addStretch(1);
    return box;
}

QLabel* text(QWidget* parent, const QString& content, TextStyle style, Tone tone) {
    auto* label = new QLabel(content, parent);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    label->setTextInteractionFlags(Qt::NoTextInteraction);
    setTextStyle(label, style);
    // A normal tone is not recorded, so applyTones() passes over such a label and it gets no
    // colour sheet.
    if (tone != Tone::normal)
        setTone(label, tone);
    return label;
}

QLabel* note(QWidget* parent, const QString& content) {
    QLabel* label = text(parent, content, TextStyle::bodySmall, Tone::outline);
    QFont f = label->font();
    // Set last, so that it overrides the size left by the text style.
    f.setPixelSize(12);
    label->setFont(f);
    return label;
}

void setTone(QWidget* widget, Tone tone) {
    widget->setProperty(kTone, int(tone));
    toneOne(widget);
}

// The kind is stored before toneOne() runs, because the icon colour depends on it. A kind other
// than filled or text sets no "kind" property.
QPushButton* button(QWidget* parent, const QString& label, ButtonKind kind, std::optional<PageIcon> icon,
                    Tone tone) {
    auto* b = new QPushButton(label, parent);
    b->setAccessibleName(label);
    if (kind == ButtonKind::filled)
        b->setProperty("kind", QStringLiteral("filled"));
    else if (kind == ButtonKind::text)
        b->setProperty("kind", QStringLiteral("text"));
    // Keeps Enter in a dialog from pressing this button merely because it has the focus.
    b->setAutoDefault(false);
    b->setCursor(Qt::PointingHandCursor);
    if (icon) {
        b->setProperty(kIcon, int(*icon));
        b->setIconSize(QSize(18, 18));
    }
    if (tone != Tone::normal)
        b->setProperty(kTone, int(tone));
    toneOne(b);
    return b;
}

QToolButton* iconButton(QWidget* parent, PageIcon icon, const QString& tooltip, Tone tone) {
    auto* b = new QToolButton(parent);
    b->setToolTip(tooltip);
    // The button has no text, so the tooltip also serves as its name for assistive tools.
    b->setAccessibleName(tooltip);
    b->setAutoRaise(true);
    b->setFixedSize(40, 40);
    b->setIconSize(QSize(22, 22));
    b->setProperty(kIconSize, 22);
    b->setProperty(kIcon, int(icon));
    b->setProperty(kTone, int(tone));
    b->setCursor(Qt::PointingHandCursor);
    toneOne(b);
    return b;
}

void setIcon(QAbstractButton* b, PageIcon icon) {
    b->setProperty(kIcon, int(icon));
    toneOne(b);
}

// The child timer named "spinner" is the state: it exists exactly while the button spins, so
// repeating a call with the same `busy` changes nothing.
void setSpinning(QAbstractButton* b, bool busy) {
    auto* timer = b->findChild<QTimer*>(QStringLiteral("spinner"));
    if (!busy) {
        if (timer) {
            // Must be cleared before toneOne(), which otherwise skips the icon of a spinning
            // button and would leave the last frame in place.
            b->setProperty(kSpinner, QVariant());
            delete timer;
            toneOne(b);
        }
        return;
    }
    if (timer)
        return;
    b->setProperty(kSpinner, 0);
    timer = new QTimer(b);
    timer->setObjectName(QStringLiteral("spinner"));
    timer->setInterval(80);
    const bool filled = b->property("kind").toString() == QLatin1String("filled");
    // Draws the current step and stores the next, 11 being followed by 0. At 80 ms a step, a turn
    // takes 960 ms. The kind is read once, but the enabled state and the colours are read for each
    // frame.
    auto draw = [b, filled] {
        const int step = b->property(kSpinner).toInt();
        b->setProperty(kSpinner, (step + 1) % 12);
        // A disabled filled button shows its text in the muted colour.
        const QColor c = filled && !b->isEnabled() ? withAlpha(currentScheme().onSurface, 0.38)
                                                   : toneColor(filled ? Tone::onPrimary : Tone::primary);
        b->setIcon(spinnerIcon(c, step));
    };
    QObject::connect(timer, &QTimer::timeout, b, draw);
    // Draws the first frame now instead of after the first interval.
    draw();
    timer->start();
}

QProgressBar* thinProgress(QWidget* parent) {
    auto* bar = new QProgressBar(parent);
    // An empty range makes Qt show a busy indicator without a percentage.
    bar->setRange(0, 0);
    bar->setTextVisible(false);
    bar->setFixedHeight(4);
    bar->setAccessibleName(QStringLiteral("Loading"));
    return bar;
}

QFrame* card(QWidget* parent, QVBoxLayout** inner) {
    auto* frame = new QFrame(parent);
    frame->setProperty("role", QStringLiteral("card"));
    // The selector names the role, so plain frames inside the card do not pick up the rounded
    // corners.
    frame->setStyleSheet(QStringLiteral("QFrame[role=\"card\"] { border-radius: 12px; }"));
    auto* layout = new QVBoxLayout(frame);
    layout->setContentsMargins(16, 16, 16, 16);
    layout->setSpacing(6);
    *inner = layout;
    return frame;
}

QFrame* divider(QWidget* parent) {
    auto* line = new QFrame(parent);
    line->setProperty("role", QStringLiteral("divider"));
    line->setFixedHeight(1);
    return line;
}

// The label is fixed to the icon's size, and the size is stored with it so that a later repaint
// does not fall back to 18.
void setRowIcon(QLabel* label, PageIcon icon, Tone tone, int size) {
    label->setFixedSize(size, size);
    label->setProperty(kIconSize, size);
    label->setProperty(kIcon, int(icon));
    label->setProperty(kTone, int(tone));
    toneOne(label);
}

ListRow listRow(QWidget* parent, PageIcon icon, Tone iconTone, const QString& title,
                const QString& subtitle) {
    ListRow r;
    r.row = new QWidget(parent);
    auto* line = new QHBoxLayout(r.row);
    line->setContentsMargins(0, 6, 0, 6);
    line->setSpacing(16);
    r.icon = new QLabel(r.row);
    setRowIcon(r.icon, icon, iconTone);
    line->addWidget(r.icon, 0, Qt::AlignVCenter);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    r.title = text(r.row, title, TextStyle::bodyLarge);
    r.subtitle = text(r.row, subtitle, TextStyle::bodyMedium, Tone::muted);
    texts->addWidget(r.title);
    texts->addWidget(r.subtitle);
    line->addLayout(texts, 1);
    // Left empty for the caller's controls; the stretch on the text column pushes them to the
    // right edge.
    r.trailing = new QHBoxLayout;
    r.trailing->setSpacing(0);
    line->addLayout(r.trailing);
    return r;
}

// The label must hold its full text on entry, because that text is what gets stored. The shared
// filter belongs to the application object, so one has to exist before the first call.
void elide(QLabel* label) {
    static Elider* elider = new Elider(qApp);
    const QString full = label->text();
    label->setProperty("fullText", full);
    label->setAccessibleName(full);
    label->setToolTip(plainTextToolTip(full));
    label->setWordWrap(false);
    // Ignoring the width hint lets the layout make the label narrower than its text, and keeps the
    // shortened text from influencing the width in turn.
    label->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    label->setMinimumWidth(24);
    label->installEventFilter(elider);
    Elider::fit(label);
}

// Covers the root and its descendants at any depth; widgets without a recorded tone or icon cost
// only the property lookup.
void applyTones(QWidget* root) {
    toneOne(root);
    for (QWidget* w : root->findChildren<QWidget*>())
        toneOne(w);
}

} // namespace page_ui

// ---- Wrapping row

WrapLayout::WrapLayout(QWidget* parent, int spacing)
    : QLayout(parent)
    , m_spacing(spacing) {
    // arrange() fills the given rectangle to its edges and does not look at margins, so they are
    // set to zero here.
    setContentsMargins(0, 0, 0, 0);
}

// A layout owns its items. takeAt(0) returns null once the list is empty, which ends the loop.
WrapLayout::~WrapLayout() {
    while (QLayoutItem* item = takeAt(0))
        delete item;
}

void WrapLayout::addItem(QLayoutItem* item) {
    m_items.append(item);
}

int WrapLayout::count() const {
    return int(m_items.size());
}

// Null for an index out of range is how Qt's layout code detects the end of the items.
QLayoutItem* WrapLayout::itemAt(int index) const {
    return index >= 0 && index < m_items.size() ? m_items[index] : nullptr;
}

QLayoutItem* WrapLayout::takeAt(int index) {
    return index >= 0 && index < m_items.size() ? m_items.takeAt(index) : nullptr;
}

// A trial run of arrange() that moves nothing, so the height reported always matches the one
// setGeometry() will use.
int WrapLayout::heightForWidth(int width) const {
    return arrange(QRect(0, 0, width, 0), false);
}

void WrapLayout::setGeometry(const QRect& rect) {
    QLayout::setGeometry(rect);
    arrange(rect, true);
}

// The size of all items on a single line: two chips 40 and 50 wide with spacing 8 ask for 98.
// Hidden items count neither in width nor in spacing.
QSize WrapLayout::sizeHint() const {
    QSize size;
    for (QLayoutItem* item : m_items) {
        if (item->isEmpty())
            continue;
        size.setWidth(size.width() + item->sizeHint().width() + (size.width() > 0 ? m_spacing : 0));
        size.setHeight(std::max(size.height(), item->sizeHint().height()));
    }
    return size;
}

// As wide as the widest minimum, because at worst every item stands on its own line.
QSize WrapLayout::minimumSize() const {
    QSize size;
    for (QLayoutItem* item : m_items)
        size = size.expandedTo(item->minimumSize());
    return size;
}

// Places items from left to right and returns the height used. With width 100, spacing 8 and three
// items of 40 by 30, the first two start at 0 and 48; the third would span 96 to 136, so it moves
// to y = 38 and the height is 68.
int WrapLayout::arrange(const QRect& rect, bool apply) const {
    int x = rect.x();
    int y = rect.y();
    int lineHeight = 0;
    for (QLayoutItem* item : m_items) {
        if (item->isEmpty())
            continue;
        const QSize hint = item->sizeHint();
        // The first item of a line never wraps, so one wider than the rectangle gets its own line
        // and is cut to the width below, with no empty line before it. QRect::right() is x + width
        // - 1, hence the + 1.
        if (x > rect.x() && x + hint.width() > rect.right() + 1) {
            x = rect.x();
            y += lineHeight + m_spacing;
            lineHeight = 0;
        }
        if (apply)
            item->setGeometry(
                QRect(QPoint(x, y), QSize(std::min(hint.width(), rect.width()), hint.height())));
        x += hint.width() + m_spacing;
        lineHeight = std::max(lineHeight, hint.height());
    }
    return y + lineHeight - rect.y();
}

} // namespace kelvarin

#include "service_page.moc"
