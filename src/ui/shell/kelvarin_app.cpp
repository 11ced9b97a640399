#include "ui/shell/kelvarin_app.h"

#include "security/app_lock.h"
#include "ui/kit/nav_stack.h"
#include "ui/kit/overlay_host.h"
#include "ui/kit/system_appearance.h"
#include "ui/shell/app_keys.h"
#include "ui/shell/home_shell.h"
#include "ui/shell/lock_gate.h"
#include "ui/state/app_scope.h"
#include "ui/state/catalog.h"

#include <QApplication>
#include <QChildEvent>
#include <QGraphicsOpacityEffect>
#include <QLabel>
#include <QLocale>
#include <QPropertyAnimation>
#include <QResizeEvent>

namespace kelvarin {

namespace {

// Lets every pointer event through to the window below, for the widget and every child
// it gets later.
class PointerThrough : public QObject {
    Q_OBJECT
public:
    explicit PointerThrough(QWidget* root)
        : QObject(root) {
        apply(root);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::ChildAdded) {
            if (auto* w = qobject_cast<QWidget*>(static_cast<QChildEvent*>(event)->child()))
                apply(w);
        }
        return QObject::eventFilter(watched, event);
    }

private:
    void apply(QWidget* w) {
        w->setAttribute(Qt::WA_TransparentForMouseEvents);
        w->setFocusPolicy(Qt::NoFocus);
        w->installEventFilter(this);
        for (QWidget* child : w->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
            apply(child);
    }
};

ThemeBrightness brightnessFor(ThemeMode mode, bool prefersDark) {
    const bool dark = mode == ThemeMode::dark || (mode == ThemeMode::system && prefersDark);
    return dark ? ThemeBrightness::Dark : ThemeBrightness::Light;
}

} // namespace

void KelvarinApp::prepareFirstTheme() {
    auto* app = qobject_cast<QApplication*>(QCoreApplication::instance());
    if (!app)
        return;
    // A new window knows neither the settings nor the desktop's preference yet: the Catalog's
    // default mode and no answer from the desktop.
    const ThemeBrightness first = brightnessFor(ThemeMode::system, false);
    if (!themeInstalled(*app, first))
        applyTheme(*app, first);
    // The toolkit parses the application's style sheet when it polishes the first widget.
    QWidget probe;
    probe.ensurePolished();
}

KelvarinApp::KelvarinApp(Catalog& catalog, Repo& repo, Destinations destinations, QWidget* parent)
    : QWidget(parent)
    , m_catalog(catalog) {
    setObjectName(QStringLiteral("kelvarinApp"));
    setWindowTitle(QStringLiteral("Vemra"));
    // The window's surface is painted by the window itself: nothing else fills the parts that
    // no page covers (after the lock screen goes, for one), which would keep old pixels.
    setAutoFillBackground(true);
    // US English only, so the toolkit's own texts and date names are too.
    const QLocale us(QLocale::English, QLocale::UnitedStates);
    QLocale::setDefault(us);
    setLocale(us);

    auto celebration = destinations.celebration;
    auto lockScreen = destinations.lockScreen;
    m_scope = new AppScope(this, catalog, repo, std::move(destinations));
    m_appearance = new SystemAppearance(this);

    // Bottom-up: the content (pages, and above them the overlays: dialogs, sheets, menus,
    // the message bar), the lock gate, the celebration. The gate hides the content as one
    // layer while locked.
    m_content = new QWidget(this);
    m_content->setObjectName(QStringLiteral("appContent"));
    m_content->setGeometry(rect());
    m_stack = new NavStack(m_content);
    m_stack->setObjectName(QStringLiteral("rootStack"));
    m_stack->setGeometry(m_content->rect());
    m_overlays = new OverlayHost(m_content);
    // Found from the window itself too (the last safety net shows its message there).
    m_overlays->setParent(this);
    if (catalog.lock)
        m_lockGate = new LockGate(this, m_content, *catalog.lock, lockScreen);
    m_celebration = new QWidget(this);
    m_celebration->setObjectName(QStringLiteral("celebrationLayer"));
    m_celebration->setGeometry(rect());
    if (celebration) {
        if (QWidget* content = celebration(m_celebration, catalog)) {
            content->setGeometry(m_celebration->rect());
            content->show();
        }
    }
    new PointerThrough(m_celebration);
    // The gate raises itself when it engages; the celebration goes back above it.
    if (catalog.lock) {
        connect(catalog.lock, &AppLock::changed, m_celebration, &QWidget::raise);
        // What shows once the lock opens is the shell as it is now, never a fading picture of
        // the lock screen.
        connect(catalog.lock, &AppLock::changed, this, [this] {
            if (!m_catalog.lock->locked())
                delete findChild<QLabel*>(QStringLiteral("themeFade"), Qt::FindDirectChildrenOnly);
        });
    }

    followTheme();
    connect(&catalog, &Catalog::changed, this, &KelvarinApp::followTheme);
    connect(m_appearance, &SystemAppearance::changed, this, &KelvarinApp::followTheme);

    new AppKeys(*this);
    m_stack->push([this](QWidget* parent) {
        auto* home = new HomeShell(parent);
        m_home = home;
        return home;
    });
}

KelvarinApp::~KelvarinApp() = default;

void KelvarinApp::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    m_content->setGeometry(rect());
    m_stack->setGeometry(m_content->rect());
    if (m_lockGate)
        m_lockGate->setGeometry(rect());
    m_celebration->setGeometry(rect());
    for (QWidget* child : m_celebration->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
        child->setGeometry(m_celebration->rect());
    if (auto* fade = findChild<QLabel*>(QStringLiteral("themeFade"), Qt::FindDirectChildrenOnly))
        fade->setGeometry(rect());
}

void KelvarinApp::paintEvent(QPaintEvent* event) {
    QWidget::paintEvent(event);
    m_framed = true;
}

void KelvarinApp::followTheme() {
    const ThemeBrightness brightness = brightnessFor(m_catalog.themeMode(), m_appearance->prefersDark());
    if (m_themed && brightness == m_brightness)
        return;
    // The theme that start-up reads arrives just before the first frame: nothing to fade from
    // yet, and a picture of the window taken then would cover it.
    if (m_themed && isVisible() && m_framed)
        crossFade();
    m_themed = true;
    m_brightness = brightness;
    // Installed again, the same theme would only make the toolkit re-polish every widget.
    if (auto* app = qobject_cast<QApplication*>(QCoreApplication::instance());
        app && !themeInstalled(*app, brightness))
        applyTheme(*app, brightness);
    update();
}

// The old look, frozen in a picture above everything, fades out over the new one.
void KelvarinApp::crossFade() {
    delete findChild<QLabel*>(QStringLiteral("themeFade"), Qt::FindDirectChildrenOnly);
    auto* shot = new QLabel(this);
    shot->setObjectName(QStringLiteral("themeFade"));
    shot->setPixmap(grab());
    shot->setGeometry(rect());
    shot->setAttribute(Qt::WA_TransparentForMouseEvents);
    shot->setFocusPolicy(Qt::NoFocus);
    auto* effect = new QGraphicsOpacityEffect(shot);
    effect->setOpacity(1.0);
    shot->setGraphicsEffect(effect);
    shot->show();
    shot->raise();
    auto* fade = new QPropertyAnimation(effect, "opacity", shot);
    fade->setDuration(kThemeFadeMs);
    fade->setStartValue(1.0);
    fade->setEndValue(0.0);
    // Hidden at once: the picture must not outlive its fade, also where deleting waits.
    connect(fade, &QPropertyAnimation::finished, shot, [shot] {
        shot->hide();
        shot->deleteLater();
    });
    fade->start();
}

} // namespace kelvarin

#include "kelvarin_app.moc"
