/*
 * Lays dialogs, sheets and menus over one surface widget, along with a timed message bar near its
 * bottom. OverlayHost::open wraps the content in an Overlay that covers the surface, places its
 * card, stacks it and moves the focus in. The Overlay holds clicks, keys and Tab until dismiss or
 * finish; both end in close, whose closed signal makes the host drop it and hand the focus back.
 * Each time a card is placed, the placed signal lets the host move the bar clear of it. Size
 * changes in the content climb up as LayoutRequest events, so a card is refitted without its owner
 * asking.
 */
#include "ui/kit/overlay_host.h"

#include "ui/kit/focus_order.h"
#include "ui/theme.h"

#include <QAbstractButton>
#include <QApplication>
#include <QGraphicsDropShadowEffect>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>

namespace kelvarin {

namespace {

// Focusable widgets inside `root`, in focus-chain (reading) order.
QList<QWidget*> focusables(QWidget* root) {
    // The focus chain is a ring through the whole window, so the walk ends when it comes back to
    // root and skips widgets outside it. isVisibleTo(root) asks only about the levels below root,
    // so the answer is right even while root itself is hidden.
    QList<QWidget*> out;
    for (QWidget* w = root->nextInFocusChain(); w && w != root; w = w->nextInFocusChain()) {
        if (root->isAncestorOf(w) && (w->focusPolicy() & Qt::TabFocus) && w->isEnabled() &&
            w->isVisibleTo(root))
            out.append(w);
    }
    return out;
}

// A dialog's or sheet's content in a scroll area of its own: taller than the window, it scrolls
// inside the card instead of running off the edge. It asks for the content's whole size, and
// the content always gets the viewport's width (never its own minimum, so that a dialog's
// button row still stacks in a narrow card).
class CardScroll : public QScrollArea {
    Q_OBJECT
public:
    explicit CardScroll(QWidget* content, QWidget* parent)
        : QScrollArea(parent) {
        setObjectName(QStringLiteral("cardScroll"));
        setFrameShape(QFrame::NoFrame);
        // The content is sized by fit() alone; a resizable widget would be resized by the scroll
        // area as well.
        setWidgetResizable(false);
        setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        setFocusPolicy(Qt::NoFocus);
        setWidget(content);
        // These come after setWidget, which turns the content's background filling on. Without
        // them the card's own background would be painted over.
        viewport()->setAutoFillBackground(false);
        content->setAutoFillBackground(false);
        content->installEventFilter(this);
        viewport()->installEventFilter(this);
    }
    // QScrollArea caps its own size hint, which would make a long dialog scroll even in a window
    // with room for all of it.
    [[nodiscard]] QSize sizeHint() const override { return widget() ? widget()->sizeHint() : QSize(); }
    // A zero minimum lets the overlay make the card shorter than its content, which is when
    // scrolling starts.
    [[nodiscard]] QSize minimumSizeHint() const override { return {0, 0}; }
    [[nodiscard]] bool hasHeightForWidth() const override {
        return widget() && widget()->hasHeightForWidth();
    }
    [[nodiscard]] int heightForWidth(int width) const override {
        return widget() ? widget()->heightForWidth(width) : 0;
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == widget() && event->type() == QEvent::LayoutRequest) {
            // The content changed its size: the card asks again, and the content is fitted.
            updateGeometry();
            fit();
        } else if (watched == viewport() && event->type() == QEvent::Resize) {
            fit();
        }
        // The base class watches the content too, to keep its scroll range right, so events are
        // passed on.
        return QScrollArea::eventFilter(watched, event);
    }

private:
    [[nodiscard]] int contentHeight(int width) const {
        QWidget* content = widget();
        return content->hasHeightForWidth() ? content->heightForWidth(width) : content->sizeHint().height();
    }

    // The scroll bar is decided from the content at the card's full width: left to "as needed",
    // a bar shown once (say while the card was still being placed) narrows the content, which
    // then wraps, grows taller and keeps the bar, and the card clips its own buttons.
    void fit() {
        QWidget* content = widget();
        if (!content)
            return;
        // Example: content 700 high at the full width in a card 600 high needs the bar. With a bar
        // 10 wide, a width of 512 becomes 502, and the height is measured again there, since the
        // narrower text may wrap into more lines.
        const int full = width();
        const bool scrolls = contentHeight(full) > height();
        const auto policy = scrolls ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAlwaysOff;
        if (verticalScrollBarPolicy() != policy)
            setVerticalScrollBarPolicy(policy);
        const int w = scrolls ? full - verticalScrollBar()->sizeHint().width() : full;
        // The content is at least as tall as the card, so a short one still fills it.
        const QSize size(w, std::max(contentHeight(w), height()));
        if (content->size() != size)
            content->resize(size);
    }
};

} // namespace

// ---- Overlay

Overlay::Overlay(Kind kind, QWidget* content, QWidget* surface)
    : QWidget(surface)
    , m_kind(kind)
    , m_frame(new QFrame(this))
    , m_content(content) {
    // Qt paints no background here, so the page behind stays visible under the scrim that
    // paintEvent draws.
    setAttribute(Qt::WA_NoSystemBackground);
    // This keeps Tab and clicks from focusing the overlay itself. open() can still focus it by a
    // direct call when nothing inside takes the focus.
    setFocusPolicy(Qt::NoFocus);
    m_maxWidth = kind == Kind::Menu ? 320 : kind == Kind::Sheet ? 640 : 560;
    m_frame->setProperty("role", kind == Kind::Menu    ? QStringLiteral("menu")
                                 : kind == Kind::Sheet ? QStringLiteral("sheet")
                                                       : QStringLiteral("card"));
    m_frame->setAutoFillBackground(false);
    auto* layout = new QVBoxLayout(m_frame);
    layout->setContentsMargins(0, 0, 0, 0);
    // A menu's content sits in the frame directly, without a scroll area; the other kinds are
    // wrapped in a CardScroll.
    if (kind == Kind::Menu) {
        content->setParent(m_frame);
        layout->addWidget(content);
    } else {
        layout->addWidget(new CardScroll(content, m_frame));
    }
    if (kind == Kind::Menu) {
        // The page is not dimmed behind a menu: a shadow lifts it off what it covers.
        auto* shadow = new QGraphicsDropShadowEffect(m_frame);
        shadow->setBlurRadius(16);
        shadow->setOffset(0, 3);
        shadow->setColor(withAlpha(QColor(Qt::black), 0.3));
        m_frame->setGraphicsEffect(shadow);
    }
    // The frame is watched for layout requests and the overlay itself for shortcut overrides;
    // eventFilter tells them apart by the watched object.
    m_frame->installEventFilter(this);
    installEventFilter(this);
    setGeometry(surface->rect());
}

void Overlay::setDefaultButton(QPushButton* button) {
    m_default = button;
}

void Overlay::setAnchor(const QRect& anchor) {
    // The anchor is in the overlay's coordinates. These match the surface's, because the overlay
    // covers the surface from its top left corner.
    m_anchor = anchor;
    place();
}

void Overlay::setMaximumCardWidth(int width) {
    m_maxWidth = width;
    place();
}

void Overlay::setMinimumCardWidth(int width) {
    m_minWidth = width;
    // The upper limit is raised along with the lower one, or arrange() would cut the wanted width
    // back to the old maximum.
    m_maxWidth = std::max(m_maxWidth, width);
    place();
}

void Overlay::place() {
    // The card is in its new place before the signal goes out, because the host reads the frame's
    // geometry to move the bar.
    arrange();
    Q_EMIT placed();
}

void Overlay::arrange() {
    const QRect area = rect();
    const int margin = m_kind == Kind::Menu ? 8 : 24;
    // Example for a dialog: a window 1000 wide allows 560, so a card asking for 400 gets 400. A
    // window 300 wide allows only 252; the lower bound of 280 then drops to 252 as well, because
    // std::clamp needs its bounds in order.
    const int maxW = std::max(120, std::min(m_maxWidth, area.width() - 2 * margin));
    const int minW = m_kind == Kind::Menu ? 112 : 280;
    const int w = std::clamp(std::max(m_frame->sizeHint().width(), m_minWidth), std::min(minW, maxW), maxW);
    int h = m_frame->hasHeightForWidth() ? m_frame->heightForWidth(w) : m_frame->sizeHint().height();
    if (m_kind == Kind::Sheet) {
        // A sheet uses the window's full width up to its maximum, without side margins, and stands
        // on the bottom edge. Its height stops at nine tenths of the window: 720 of 800.
        const int sheetW = std::min(m_maxWidth, area.width());
        h = m_frame->hasHeightForWidth() ? m_frame->heightForWidth(sheetW) : m_frame->sizeHint().height();
        h = std::min(h, area.height() * 9 / 10);
        m_frame->setGeometry((area.width() - sheetW) / 2, area.height() - h, sheetW, h);
        return;
    }
    h = std::min(h, area.height() - 2 * margin);
    if (m_kind == Kind::Dialog) {
        m_frame->setGeometry((area.width() - w) / 2, (area.height() - h) / 2, w, h);
        return;
    }
    // A menu opens below its anchor, or above it when there is no room below.
    QPoint at = m_anchor.isNull() ? area.center() : m_anchor.bottomLeft() + QPoint(0, 1);
    // Example: the window is 600 high, so the limit is 599 - 8 = 591. Under an anchor spanning 470
    // to 500, a menu 120 high would start at 501 and reach 621, so it opens at 470 - 120 - 1 = 349
    // instead.
    if (at.y() + h > area.bottom() - margin && !m_anchor.isNull())
        at.setY(std::max(margin, m_anchor.top() - h - 1));
    // The inner max keeps the upper bound from falling below the margin when the window is smaller
    // than the menu.
    at.setX(std::clamp(at.x(), margin, std::max(margin, area.width() - w - margin)));
    at.setY(std::clamp(at.y(), margin, std::max(margin, area.height() - h - margin)));
    m_frame->setGeometry(QRect(at, QSize(w, h)));
}

void Overlay::dismiss() {
    close(true);
}
void Overlay::finish() {
    close(false);
}

void Overlay::close(bool dismissedByUser) {
    // Handlers of the signals below may call dismiss() or finish() again; only the first call
    // counts. The flag is set before anything is emitted, so the host's top() already skips this
    // overlay.
    if (m_closing)
        return;
    m_closing = true;
    hide();
    // A user's dismissal is announced before closed, so listeners can tell it from finish(), which
    // emits closed alone.
    if (dismissedByUser)
        Q_EMIT dismissed();
    Q_EMIT closed();
    // Deferred, since close() is often reached from this overlay's own mouse or key handler.
    deleteLater();
}

void Overlay::paintEvent(QPaintEvent*) {
    if (m_kind == Kind::Menu)
        return;
    QPainter p(this);
    p.fillRect(rect(), withAlpha(currentScheme().scrim, 0.32));
}

void Overlay::mousePressEvent(QMouseEvent* event) {
    // Every press is accepted, so the page behind never gets it; one outside the card, with
    // whatever mouse button, also dismisses.
    event->accept();
    if (!m_frame->geometry().contains(event->position().toPoint()))
        dismiss();
}

void Overlay::keyPressEvent(QKeyEvent* event) {
    switch (event->key()) {
    case Qt::Key_Escape:
        event->accept();
        dismiss();
        return;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        // A focused button is pressed, as Space would: Enter on "Cancel" cancels.
        if (auto* focused = qobject_cast<QAbstractButton*>(QApplication::focusWidget());
            focused && isAncestorOf(focused) && focused->isEnabled() && m_kind != Kind::Menu) {
            event->accept();
            // A held Enter key is swallowed but does not press the button again and again.
            if (!event->isAutoRepeat())
                focused->click();
            return;
        }
        // Reached when no usable button inside has the focus, for example from a text field. Menus
        // skip this and the case above.
        if (m_default && m_default->isEnabled() && m_default->isVisible() && m_kind != Kind::Menu) {
            event->accept();
            m_default->click();
            return;
        }
        // Our buttons are not auto-default, so a focused one ignores Enter and it lands here: in
        // a menu, or a list without a default action, Enter picks the focused row.
        if (auto* focused = qobject_cast<QPushButton*>(QApplication::focusWidget());
            (m_kind == Kind::Menu || !m_default) && focused && isAncestorOf(focused) &&
            focused->isEnabled()) {
            event->accept();
            focused->click();
            return;
        }
        break;
    case Qt::Key_Down:
    case Qt::Key_Up:
        if (m_kind == Kind::Menu) {
            event->accept();
            // Arrow keys in a menu move as Tab does, wrapping at both ends.
            focusNextPrevChild(event->key() == Qt::Key_Down);
            return;
        }
        break;
    default:
        break;
    }
    // Keys stop here: the page behind never hears them.
    event->accept();
}

bool Overlay::focusNextPrevChild(bool next) {
    const QList<QWidget*> list = focusables(this);
    // Returning true even with nothing to focus keeps Tab from leaving for the page behind.
    if (list.isEmpty())
        return true;
    int i = int(list.indexOf(QApplication::focusWidget()));
    // The size is added before the remainder so that stepping back from the first wraps: with
    // three entries, (0 - 1 + 3) % 3 = 2. When the focus is on none of them, forward starts at the
    // first and backward at the last.
    i = i < 0 ? (next ? 0 : int(list.size()) - 1)
              : (i + (next ? 1 : -1) + int(list.size())) % int(list.size());
    list[i]->setFocus(next ? Qt::TabFocusReason : Qt::BacktabFocusReason);
    // Menus have no CardScroll, so this does nothing there.
    if (auto* scroll = m_frame->findChild<CardScroll*>())
        scroll->ensureWidgetVisible(list[i]);
    return true;
}

bool Overlay::eventFilter(QObject* watched, QEvent* event) {
    // The filter sees the request before the frame does, so placing waits for the event loop, when
    // the frame's layout has taken in the new sizes.
    if (watched == m_frame && event->type() == QEvent::LayoutRequest)
        QTimer::singleShot(0, this, [this] { place(); });
    // The arrow keys belong to what has the focus in the overlay: no shortcut of the page
    // behind (the calendar's period steps) takes them.
    if (watched == this && event->type() == QEvent::ShortcutOverride) {
        auto* key = static_cast<QKeyEvent*>(event);
        const int k = key->key();
        // Arrow keys may carry the keypad modifier, so it is left out of the check; with Ctrl,
        // Shift or Alt the key stays free for shortcuts.
        if ((key->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier &&
            (k == Qt::Key_Left || k == Qt::Key_Right || k == Qt::Key_Up || k == Qt::Key_Down)) {
            event->accept();
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

// ---- OverlayHost

OverlayHost::OverlayHost(QWidget* surface)
    : QObject(surface)
    , m_surface(surface)
    , m_barTimer(new QTimer(this)) {
    m_barTimer->setSingleShot(true);
    connect(m_barTimer, &QTimer::timeout, this, &OverlayHost::hideBar);
    surface->installEventFilter(this);
}

OverlayHost::~OverlayHost() = default;

OverlayHost* OverlayHost::of(const QWidget* widget) {
    // Climbs from the widget and takes the first ancestor with a host as direct child. Overlays
    // are children of the surface, so content inside one finds the same host.
    for (auto* w = const_cast<QWidget*>(widget); w; w = w->parentWidget()) {
        if (auto* host = w->findChild<OverlayHost*>(QString(), Qt::FindDirectChildrenOnly))
            return host;
    }
    return nullptr;
}

Overlay* OverlayHost::open(Overlay::Kind kind, QWidget* content) {
    // Saved only when the first overlay opens; further ones leave it alone, so the last to close
    // leads back to the page and not into an overlay that has gone.
    if (!top()) {
        m_focusBefore = QApplication::focusWidget();
        m_placeBefore = focusPlaceIn(m_surface);
    }
    // What had the focus in the overlay below (a drop-down that opened a menu) gets it back.
    const QPointer<QWidget> opener = top() ? QApplication::focusWidget() : nullptr;
    auto* overlay = new Overlay(kind, content, m_surface);
    m_overlays.append(overlay);
    connect(overlay, &Overlay::placed, this, &OverlayHost::placeBar);
    connect(overlay, &Overlay::closed, this, [this, overlay, opener] {
        // The overlay leaves the list before the bar is placed and the focus is chosen, so neither
        // counts it any more. Entries whose overlay was deleted some other way are cleared out
        // too.
        m_overlays.removeAll(overlay);
        m_overlays.removeAll(nullptr);
        placeBar();
        if (Overlay* t = top()) {
            const auto list = focusables(t);
            // The opener gets the focus only if it is still usable inside the overlay that is now
            // on top.
            if (opener && list.contains(opener.data()))
                opener->setFocus(Qt::OtherFocusReason);
            else if (!list.isEmpty())
                list.first()->setFocus(Qt::OtherFocusReason);
        } else if (m_focusBefore) {
            m_focusBefore->setFocus(Qt::OtherFocusReason);
        } else {
            // The opener was rebuilt while the overlay stood (rows a sync pull changed): its
            // successor at the same place takes the focus.
            restoreFocusPlace(m_surface, m_placeBefore);
        }
        Q_EMIT overlaysChanged();
    });
    // Shown before the focus is set, because a hidden widget cannot take it at once.
    overlay->show();
    overlay->place();
    restack();
    const auto list = focusables(overlay);
    if (!list.isEmpty())
        list.first()->setFocus(Qt::PopupFocusReason);
    else
        overlay->setFocus(Qt::PopupFocusReason);
    Q_EMIT overlaysChanged();
    return overlay;
}

QList<Overlay*> OverlayHost::overlays() const {
    QList<Overlay*> out;
    for (const auto& o : m_overlays) {
        // An overlay that is closing still exists until the event loop deletes it, but it no
        // longer counts as open.
        if (o && !o->isClosing())
            out.append(o);
    }
    return out;
}

Overlay* OverlayHost::top() const {
    const auto list = overlays();
    return list.isEmpty() ? nullptr : list.last();
}

bool OverlayHost::dismissTop() {
    Overlay* t = top();
    if (!t)
        return false;
    t->dismiss();
    return true;
}

void OverlayHost::showBar(const QString& text, int ms, const QString& actionLabel,
                          std::function<void()> onAction) {
    if (m_bar) {
        // The replaced bar goes at once, its action with it.
        m_bar->hide();
        m_bar->deleteLater();
    }
    auto* bar = new QFrame(m_surface);
    bar->setProperty("role", QStringLiteral("bar"));
    bar->setAttribute(Qt::WA_StyledBackground);
    auto* row = new QHBoxLayout(bar);
    row->setContentsMargins(16, 6, 8, 6);
    m_barLabel = new QLabel(text, bar);
    // Plain text, so that markup characters in a message appear as typed.
    m_barLabel->setTextFormat(Qt::PlainText);
    m_barLabel->setWordWrap(true);
    m_barLabel->setAccessibleName(text);
    setTextStyle(m_barLabel, TextStyle::bodyMedium);
    row->addWidget(m_barLabel, 1);
    m_barAction = nullptr;
    if (!actionLabel.isEmpty()) {
        auto* button = new QPushButton(actionLabel, bar);
        button->setProperty("kind", QStringLiteral("text"));
        button->setAccessibleName(actionLabel);
        if (actionLabel == QLatin1String("Undo"))
            button->setToolTip(QStringLiteral("Undo (Ctrl+Z)"));
        // Reached by Tab only: a click does not pull the focus away from what the user was working
        // in.
        button->setFocusPolicy(Qt::TabFocus);
        connect(button, &QPushButton::clicked, this, [this, bar, onAction = std::move(onAction)] {
            // A replaced bar lives on until the event loop deletes it; its button must not act on
            // the bar that took its place.
            if (bar != m_bar)
                return;
            // The bar goes before the action runs, so a new bar shown by the action is not hidden
            // again here.
            hideBar();
            if (onAction)
                onAction();
        });
        row->addWidget(button);
        m_barAction = button;
    } else {
        row->setContentsMargins(16, 14, 16, 14);
    }
    // Set before placing and stacking, since both work on m_bar.
    m_bar = bar;
    bar->show();
    placeBar();
    restack();
    // Starting the timer again drops what was left of the previous bar's time, so the new one gets
    // its full span.
    m_barTimer->start(ms);
    Q_EMIT barShown(text);
}

void OverlayHost::hideBar() {
    // Also reached from the action button, so a pending timeout must not hide a later bar early.
    m_barTimer->stop();
    if (m_bar) {
        m_bar->hide();
        m_bar->deleteLater();
    }
    m_bar = nullptr;
    m_barAction = nullptr;
    m_barLabel = nullptr;
}

QString OverlayHost::barText() const {
    return m_bar && m_barLabel ? m_barLabel->text() : QString();
}

QPushButton* OverlayHost::barAction() const {
    return m_bar ? m_barAction.data() : nullptr;
}

void OverlayHost::keepAbove(QWidget* layer) {
    // A layer given again moves to the end of the list and so becomes the topmost.
    m_above.removeAll(layer);
    m_above.append(layer);
    restack();
}

void OverlayHost::restack() {
    // Each raise puts a widget above all its siblings, so the calls run from bottom to top: the
    // bar if it goes under, overlays from oldest to newest, the bar if it goes over, then the
    // layers from keepAbove.
    if (m_bar && m_barUnder)
        m_bar->raise();
    for (const auto& o : m_overlays) {
        if (o)
            o->raise();
    }
    if (m_bar && !m_barUnder)
        m_bar->raise();
    for (const auto& w : m_above) {
        if (w)
            w->raise();
    }
}

void OverlayHost::placeBar() {
    if (!m_bar)
        return;
    const QRect area = m_surface->rect();
    QRect across = area;
    // The bar centres on this area only while it is visible and inside the surface. Below 224 wide
    // the whole surface is used, since 224 less the 24 of margin is just the bar's minimum of 200.
    if (m_barArea && m_barArea->isVisible() && m_surface->isAncestorOf(m_barArea)) {
        const QRect content(m_barArea->mapTo(m_surface, QPoint()), m_barArea->size());
        if (content.width() >= 224)
            across = content & area;
    }
    // Example: 1000 across gives the maximum of 560, while 400 gives 376.
    const int w = std::max(200, std::min(560, across.width() - 24));
    const int h = m_bar->hasHeightForWidth() ? m_bar->heightForWidth(w) : m_bar->sizeHint().height();
    const QRect bottom(across.left() + (across.width() - w) / 2, area.height() - h - 16, w, h);
    QList<QRect> cards;
    for (Overlay* o : overlays())
        cards.append(o->frame()->geometry().translated(o->pos()));
    // Up above each card it meets (a sheet along the bottom), as long as it stays in the window.
    QRect place = bottom;
    bool free = false;
    // Each hit moves the bar wholly above that card, so no card is hit twice and one round more
    // than there are cards is enough. Example: a bar 48 high meets a sheet whose top is at 400;
    // its bottom moves to 392, its top to 345. A sheet starting at 40 would push it out of the
    // window, so the loop ends with no free place.
    for (int round = 0; round <= cards.size() && place.top() >= 8; ++round) {
        const auto hit = std::find_if(cards.begin(), cards.end(),
                                      [&](const QRect& card) { return card.intersects(place); });
        if (hit == cards.end()) {
            free = true;
            break;
        }
        place.moveBottom(hit->top() - 8);
    }
    // With no free place the bar returns to the bottom and goes beneath the overlays, so it does
    // not cover a card's buttons.
    const bool under = !free;
    m_bar->setGeometry(under ? bottom : place);
    // Restacked only on a change, since cards are placed far more often than the bar switches
    // sides.
    if (under != m_barUnder) {
        m_barUnder = under;
        restack();
    }
}

void OverlayHost::setBarArea(QWidget* area) {
    if (area == m_barArea)
        return;
    if (m_barArea)
        m_barArea->removeEventFilter(this);
    m_barArea = area;
    if (area)
        area->installEventFilter(this);
    placeBar();
}

bool OverlayHost::eventFilter(QObject* watched, QEvent* event) {
    // When the area is the surface itself, its events go to the branch below, which also resizes
    // the overlays.
    if (watched == m_barArea && watched != m_surface) {
        const QEvent::Type type = event->type();
        if (type == QEvent::Resize || type == QEvent::Move || type == QEvent::Show || type == QEvent::Hide)
            placeBar();
        return QObject::eventFilter(watched, event);
    }
    if (watched == m_surface && event->type() == QEvent::Resize) {
        // Overlays are in no layout, so they are made to follow the surface by hand.
        for (const auto& o : m_overlays) {
            if (o) {
                o->setGeometry(m_surface->rect());
                o->place();
            }
        }
        // Needed even though each placed overlay moves the bar, because there may be no overlay
        // open.
        placeBar();
    }
    return QObject::eventFilter(watched, event);
}

// ---- DialogCard

DialogCard::DialogCard(const QString& title, QWidget* parent)
    : QWidget(parent) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 24, 24, 20);
    layout->setSpacing(16);
    if (!title.isEmpty()) {
        auto* heading = new QLabel(title, this);
        heading->setTextFormat(Qt::PlainText);
        heading->setWordWrap(true);
        setTextStyle(heading, TextStyle::headlineSmall);
        layout->addWidget(heading);
        setAccessibleName(title);
    }
    // An empty column between heading and buttons for the dialog's own content.
    m_body = new QVBoxLayout;
    m_body->setSpacing(8);
    layout->addLayout(m_body);
    m_buttons = new QWidget(this);
    auto* row = new QHBoxLayout(m_buttons);
    row->setContentsMargins(0, 8, 0, 0);
    row->setSpacing(8);
    row->addStretch(1);
    layout->addWidget(m_buttons);
}

QPushButton* DialogCard::addButton(const QString& text, bool filled) {
    auto* button = new QPushButton(text, m_buttons);
    button->setProperty("kind", filled ? QStringLiteral("filled") : QStringLiteral("text"));
    button->setAccessibleName(text);
    button->setAutoDefault(true);
    m_buttons->layout()->addWidget(button);
    // Once the row is stacked its stretch works downwards, so this alignment is what keeps the
    // buttons at the right edge.
    m_buttons->layout()->setAlignment(button, Qt::AlignRight);
    arrangeButtons();
    return button;
}

void DialogCard::setPreferredWidth(int bodyWidth) {
    m_preferredWidth = bodyWidth;
    // Tells the layouts above that the size hint has changed, which leads to the card being placed
    // again.
    updateGeometry();
}

QSize DialogCard::sizeHint() const {
    QSize hint = QWidget::sizeHint();
    if (m_preferredWidth > 0) {
        const QMargins m = layout()->contentsMargins();
        // The width counts the body only, so the side margins are added: 400 becomes 448. It can
        // widen the card but never makes it narrower than its content asks.
        hint.setWidth(std::max(hint.width(), m_preferredWidth + m.left() + m.right()));
    }
    return hint;
}

void DialogCard::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    arrangeButtons();
}

// Side by side when the row fits the card, else stacked; the overlay places the card
// again when its height changes.
void DialogCard::arrangeButtons() {
    auto* row = static_cast<QBoxLayout*>(m_buttons->layout());
    const auto buttons = m_buttons->findChildren<QPushButton*>(Qt::FindDirectChildrenOnly);
    int needed = 0;
    for (QPushButton* b : buttons)
        needed += b->sizeHint().width();
    // Example: buttons of 90 and 120 need 218 with the gap of 8, and a card 280 wide offers 232,
    // so they stay side by side. A third of 60 makes it 286, and they stack.
    needed += row->spacing() * std::max<qsizetype>(0, buttons.size() - 1);
    const QMargins m = layout()->contentsMargins();
    // Before the card is shown its width says nothing yet, so the row starts side by side; a
    // resize while it is visible measures again.
    const bool fits = !isVisible() || needed <= width() - m.left() - m.right();
    const auto direction = fits ? QBoxLayout::LeftToRight : QBoxLayout::TopToBottom;
    // Setting the direction makes the layout start over, so it is left alone when nothing changes.
    if (row->direction() != direction)
        row->setDirection(direction);
}

} // namespace kelvarin

#include "overlay_host.moc"
