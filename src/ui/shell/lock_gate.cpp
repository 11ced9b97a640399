#include "ui/shell/lock_gate.h"

#include "security/app_lock.h"
#include "ui/theme.h"

#include <QApplication>
#include <QDialog>
#include <QEvent>
#include <QLabel>
#include <QTimer>
#include <QVBoxLayout>

namespace kelvarin {

namespace {

bool isInput(QEvent::Type type) {
    switch (type) {
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::ShortcutOverride:
    case QEvent::Shortcut:
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::Wheel:
    case QEvent::ContextMenu:
    case QEvent::TabletPress:
    case QEvent::TabletRelease:
    case QEvent::TouchBegin:
    case QEvent::TouchUpdate:
    case QEvent::TouchEnd:
    case QEvent::DragEnter:
    case QEvent::DragMove:
    case QEvent::Drop:
        return true;
    default:
        return false;
    }
}

// The first widget inside `root` that takes the keyboard focus.
QWidget* firstFocusable(QWidget* root) {
    for (QWidget* w : root->findChildren<QWidget*>()) {
        if (w->isVisibleTo(root) && w->isEnabled() && (w->focusPolicy() & Qt::TabFocus))
            return w;
    }
    return root;
}

// Without the app's lock screen: an opaque cover; only the lock itself can open it.
QWidget* plainCover(QWidget* parent) {
    auto* cover = new QWidget(parent);
    cover->setObjectName(QStringLiteral("lockScreen"));
    cover->setAutoFillBackground(true);
    QPalette p = cover->palette();
    p.setColor(QPalette::Window, currentScheme().surface);
    cover->setPalette(p);
    auto* layout = new QVBoxLayout(cover);
    auto* title = new QLabel(QStringLiteral("Vemra is locked"), cover);
    title->setTextFormat(Qt::PlainText);
    title->setAlignment(Qt::AlignCenter);
    setTextStyle(title, TextStyle::titleLarge);
    layout->addWidget(title);
    return cover;
}

constexpr char kOutside[] = "kelvarinOutsideLock";

// The tray icon's window (Qt's own, where the tray embeds icons): hidden, the tray keeps it
// at a sliver, also after the lock.
bool outside(const QObject* object) {
    return object->property(kOutside).toBool() || object->inherits("QSystemTrayIconSys");
}

// Closes a window of the app that is not the main one (a file dialog) as cancelled: what it
// would have done (a backup written where the user picks) must wait for the PIN like
// everything else.
void dismiss(QWidget* other) {
    if (auto* dialog = qobject_cast<QDialog*>(other))
        dialog->reject();
    else
        other->hide();
}

} // namespace

LockGate::LockGate(QWidget* surface, QWidget* beneath, AppLock& lock, ScreenFactory screen)
    : QWidget(surface)
    , m_beneath(beneath)
    , m_lock(lock)
    , m_factory(std::move(screen)) {
    setObjectName(QStringLiteral("lockGate"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    setGeometry(surface->rect());
    hide();
    connect(&m_lock, &AppLock::changed, this, &LockGate::follow);
    follow();
}

void LockGate::leaveOutside(QObject* object) {
    object->setProperty(kOutside, true);
}

LockGate::~LockGate() {
    if (m_filtering)
        qApp->removeEventFilter(this);
}

bool LockGate::inside(const QObject* object) const {
    for (const QObject* o = object; o; o = o->parent()) {
        if (o == this)
            return true;
    }
    return false;
}

void LockGate::follow() {
    if (m_lock.locked() && !m_screen) {
        QWidget* focused = QApplication::focusWidget();
        m_focusBefore = focused && !inside(focused) ? focused : nullptr;
        m_screen = m_factory ? m_factory(this, &m_lock) : nullptr;
        if (!m_screen)
            m_screen = plainCover(this);
        layout()->addWidget(m_screen);
        if (!m_filtering) {
            qApp->installEventFilter(this);
            m_filtering = true;
        }
        for (QWidget* other : QApplication::topLevelWidgets()) {
            if (other != window() && other->isVisible() && other->windowType() != Qt::ToolTip &&
                !outside(other))
                dismiss(other);
        }
        show();
        raise();
        // Hidden as one layer: each child keeps its own shown or hidden state, and what
        // opens while locked (a dialog, a message) opens hidden inside it.
        if (m_beneath)
            m_beneath->hide();
        firstFocusable(m_screen)->setFocus(Qt::OtherFocusReason);
    } else if (!m_lock.locked() && m_screen) {
        if (m_filtering) {
            qApp->removeEventFilter(this);
            m_filtering = false;
        }
        delete m_screen;
        if (m_beneath) {
            m_beneath->show();
            // A part rebuilt while hidden (the start-up's theme arrives under the lock) can be
            // left with updates off and would never paint again: everything beneath paints.
            for (QWidget* w : m_beneath->findChildren<QWidget*>()) {
                if (!w->updatesEnabled() && !w->testAttribute(Qt::WA_ForceUpdatesDisabled))
                    w->setUpdatesEnabled(true);
            }
        }
        hide();
        if (m_focusBefore && m_focusBefore->isVisible())
            m_focusBefore->setFocus(Qt::OtherFocusReason);
    }
}

bool LockGate::eventFilter(QObject* watched, QEvent* event) {
    if (!m_screen || inside(watched))
        return QWidget::eventFilter(watched, event);
    const QEvent::Type type = event->type();
    // Shortcuts go to their QShortcut or QAction objects, wherever those live.
    if (type == QEvent::Shortcut)
        return !outside(watched);
    auto* widget = qobject_cast<QWidget*>(watched);
    if (!widget)
        return QWidget::eventFilter(watched, event);
    if (widget->window() != window()) {
        if (outside(widget->window()))
            return QWidget::eventFilter(watched, event);
        // Another window of the app (a file dialog opened while locked) is closed as soon as
        // it shows, and nothing reaches it meanwhile.
        if (type == QEvent::Show && widget->isWindow() && widget->windowType() != Qt::ToolTip)
            QTimer::singleShot(0, widget, [widget] { dismiss(widget); });
        return isInput(type);
    }
    if (type == QEvent::FocusIn) {
        // Something below took the focus (a dialog opened while locked): take it back.
        QTimer::singleShot(0, this, [this] {
            if (m_screen)
                firstFocusable(m_screen)->setFocus(Qt::OtherFocusReason);
        });
        return false;
    }
    return isInput(type);
}

bool LockGate::focusNextPrevChild(bool next) {
    if (!m_screen)
        return QWidget::focusNextPrevChild(next);
    QList<QWidget*> chain;
    for (QWidget* w : m_screen->findChildren<QWidget*>()) {
        if (w->isVisibleTo(this) && w->isEnabled() && (w->focusPolicy() & Qt::TabFocus))
            chain.append(w);
    }
    if (chain.isEmpty())
        return true;
    const int at = int(chain.indexOf(QApplication::focusWidget()));
    const int n = int(chain.size());
    const int to = at < 0 ? 0 : (at + (next ? 1 : n - 1)) % n;
    chain.at(to)->setFocus(next ? Qt::TabFocusReason : Qt::BacktabFocusReason);
    return true;
}

} // namespace kelvarin
