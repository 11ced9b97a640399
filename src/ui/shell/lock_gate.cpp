#include "ui/shell/lock_gate.h"

#include "security/app_lock.h"
#include "ui/kit/feedback.h"
#include "ui/theme.h"

#include <QApplication>
#include <QEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QRegularExpressionValidator>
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

} // namespace

LockGate::LockGate(QWidget* surface, AppLock& lock, ScreenFactory screen)
    : QWidget(surface)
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
        m_screen = m_factory ? m_factory(this, &m_lock) : new PinLockScreen(this, m_lock);
        layout()->addWidget(m_screen);
        if (!m_filtering) {
            qApp->installEventFilter(this);
            m_filtering = true;
        }
        show();
        raise();
        firstFocusable(m_screen)->setFocus(Qt::OtherFocusReason);
    } else if (!m_lock.locked() && m_screen) {
        if (m_filtering) {
            qApp->removeEventFilter(this);
            m_filtering = false;
        }
        delete m_screen;
        hide();
        if (m_focusBefore)
            m_focusBefore->setFocus(Qt::OtherFocusReason);
    }
}

bool LockGate::eventFilter(QObject* watched, QEvent* event) {
    if (!m_screen || inside(watched))
        return QWidget::eventFilter(watched, event);
    const QEvent::Type type = event->type();
    // Shortcuts go to their QShortcut or QAction objects, wherever those live.
    if (type == QEvent::Shortcut)
        return true;
    auto* widget = qobject_cast<QWidget*>(watched);
    if (!widget || widget->window() != window())
        return QWidget::eventFilter(watched, event);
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

// ---- PinLockScreen

PinLockScreen::PinLockScreen(QWidget* parent, AppLock& lock)
    : QWidget(parent)
    , m_lock(lock) {
    setObjectName(QStringLiteral("lockScreen"));
    setAutoFillBackground(true);
    auto* outer = new QVBoxLayout(this);
    outer->addStretch(1);
    auto* column = new QWidget(this);
    column->setMaximumWidth(360);
    auto* layout = new QVBoxLayout(column);
    layout->setSpacing(12);
    outer->addWidget(column, 0, Qt::AlignHCenter);
    outer->addStretch(1);

    auto* title = new QLabel(QStringLiteral("Vemra is locked"), column);
    title->setTextFormat(Qt::PlainText);
    title->setAlignment(Qt::AlignCenter);
    setTextStyle(title, TextStyle::titleLarge);
    layout->addWidget(title);

    m_pin = new QLineEdit(column);
    m_pin->setObjectName(QStringLiteral("pin"));
    m_pin->setAccessibleName(QStringLiteral("PIN"));
    m_pin->setPlaceholderText(QStringLiteral("PIN"));
    m_pin->setEchoMode(QLineEdit::Password);
    m_pin->setAlignment(Qt::AlignCenter);
    m_pin->setMaxLength(12);
    m_pin->setValidator(
        new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]{0,12}")), m_pin));
    layout->addWidget(m_pin);

    m_message = new QLabel(column);
    m_message->setObjectName(QStringLiteral("lockMessage"));
    m_message->setTextFormat(Qt::PlainText);
    m_message->setAlignment(Qt::AlignCenter);
    m_message->setFixedHeight(36);
    layout->addWidget(m_message);

    m_unlock = new QPushButton(QStringLiteral("Unlock"), column);
    m_unlock->setAccessibleName(QStringLiteral("Unlock"));
    m_unlock->setProperty("kind", QStringLiteral("filled"));
    layout->addWidget(m_unlock);

    connect(m_pin, &QLineEdit::textEdited, this, [this] {
        m_error.clear();
        refresh();
    });
    connect(m_pin, &QLineEdit::returnPressed, this, &PinLockScreen::submit);
    connect(m_unlock, &QPushButton::clicked, this, &PinLockScreen::submit);
    connect(&m_lock, &AppLock::changed, this, &PinLockScreen::refresh);
    // The wait's countdown steps down by itself, and "Unlock" comes back when it ends.
    m_tick = new QTimer(this);
    m_tick->setInterval(1000);
    connect(m_tick, &QTimer::timeout, this, &PinLockScreen::refresh);
    m_tick->start();
    refresh();
}

void PinLockScreen::refresh() {
    const int wait = m_lock.waitSeconds();
    QPalette p = palette();
    p.setColor(QPalette::Window, currentScheme().surface);
    setPalette(p);
    QPalette mp = m_message->palette();
    mp.setColor(QPalette::WindowText, currentScheme().error);
    m_message->setPalette(mp);
    m_message->setText(wait > 0 ? QStringLiteral("Too many tries. Wait %1 s.").arg(wait) : m_error);
    m_pin->setReadOnly(wait > 0);
    m_unlock->setEnabled(!m_busy && wait == 0 && m_pin->text().size() >= 4);
}

void PinLockScreen::submit() {
    if (!m_unlock->isEnabled())
        return;
    const QString pin = m_pin->text();
    m_busy = true;
    refresh();
    guarded(this, [this, pin] {
        return m_lock.unlock(pin).then(this, [this](UnlockResult result) {
            m_busy = false;
            m_pin->clear();
            m_error = result == UnlockResult::wrong ? QStringLiteral("Wrong PIN") : QString();
            refresh();
        });
    }).then(this, [this] {
        if (m_busy) { // the check failed before it answered
            m_busy = false;
            refresh();
        }
    });
}

} // namespace kelvarin
