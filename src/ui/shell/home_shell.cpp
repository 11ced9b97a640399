#include "ui/shell/home_shell.h"

#include "ui/kit/icons.h"
#include "ui/kit/overlay_host.h"
#include "ui/shell/routes.h"
#include "ui/shell/sidebar.h"
#include "ui/state/app_scope.h"
#include "ui/state/catalog.h"
#include "ui/theme.h"

#include <QAbstractButton>
#include <QApplication>
#include <QButtonGroup>
#include <QFrame>
#include <QHBoxLayout>
#include <QPainter>
#include <QResizeEvent>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace kelvarin {

namespace {

// A destination of the bottom navigation bar: its icon (filled while selected) in a pill
// above its label.
class TabButton : public QAbstractButton {
    Q_OBJECT
public:
    TabButton(QWidget* parent, const QString& label, Icon glyph)
        : QAbstractButton(parent)
        , m_glyph(glyph) {
        setText(label);
        setAccessibleName(label);
        setCheckable(true);
        setFocusPolicy(Qt::StrongFocus);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        setFixedHeight(64);
        setCursor(Qt::PointingHandCursor);
    }

protected:
    QSize sizeHint() const override { return {80, 64}; }
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const ColorScheme& s = currentScheme();
        const QRectF pill(width() / 2.0 - 32, 6, 64, 32);
        if (isChecked() || hasKeyboardFocus(this)) {
            p.setPen(Qt::NoPen);
            p.setBrush(isChecked() ? s.secondaryContainer : withAlpha(s.onSurface, 0.08));
            p.drawRoundedRect(pill, 16, 16);
        }
        const QColor ink = isChecked() ? s.onSecondaryContainer : s.onSurfaceVariant;
        paintIcon(p, m_glyph, QRectF(pill.center().x() - 12, pill.center().y() - 12, 24, 24), ink,
                  isChecked());
        QFont f = fontFor(TextStyle::labelMedium, font());
        if (isChecked())
            f.setWeight(QFont::DemiBold);
        p.setFont(f);
        p.setPen(isChecked() ? s.onSurface : s.onSurfaceVariant);
        p.drawText(QRectF(0, 40, width(), 20), Qt::AlignHCenter | Qt::AlignVCenter | Qt::TextSingleLine,
                   text());
    }

private:
    Icon m_glyph;
};

} // namespace

namespace {

// The route key of each tab, in order: each is a sidebar entry too.
const QStringList& tabKeys() {
    static const QStringList keys = {QStringLiteral("inbox"), QStringLiteral("today"),
                                     QStringLiteral("upcoming"), QStringLiteral("calendar"),
                                     QStringLiteral("browse")};
    return keys;
}

} // namespace

QString HomeShell::tabKey(int index) {
    return tabKeys().value(index);
}

const QStringList& HomeShell::tabLabels() {
    static const QStringList labels = {QStringLiteral("Inbox"), QStringLiteral("Today"),
                                       QStringLiteral("Upcoming"), QStringLiteral("Calendar"),
                                       QStringLiteral("Browse")};
    return labels;
}

HomeShell::HomeShell(QWidget* parent)
    : QWidget(parent)
    , m_catalog(AppScope::of(this)) {
    setObjectName(QStringLiteral("homeShell"));
    // A window built again (from the tray, by a second start) opens where the last one was.
    m_selectedKey = m_catalog.session().homeKey;
    m_tabIndex = m_catalog.session().homeTab;
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    connect(&m_catalog, &Catalog::navRequestChanged, this, &HomeShell::onNavRequest);
    // The layout waits for the first size the shell gets, so start-up builds one, not two.
    onNavRequest(); // a request made before the shell existed
}

HomeShell::~HomeShell() {
    m_catalog.session().homeKey = m_selectedKey;
    m_catalog.session().homeTab = m_tabIndex;
}

void HomeShell::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    chooseLayout(event->size().width());
}

void HomeShell::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // The root stack has the shell's width, and tells it also while a page covers the shell
    // (a hidden widget hears of its new size only when shown again).
    if (NavStack* root = NavStack::nearest(parentWidget()); root && root != m_watched) {
        if (m_watched)
            m_watched->removeEventFilter(this);
        root->installEventFilter(this);
        m_watched = root;
    }
    if (!m_built)
        chooseLayout(width());
}

bool HomeShell::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::Resize && watched == m_watched)
        chooseLayout(static_cast<QResizeEvent*>(event)->size().width());
    return QWidget::eventFilter(watched, event);
}

// The pages the user is on move with a change of layout, alive (with their state and any
// dialog they opened): going narrow, the pane's pages go on the root stack just above the shell,
// except that a tab's own screen at the bottom of the pane becomes that tab's screen; going
// wide, the shown tab's screen (or the page of the selected key, when the root stack still holds
// it right above the shell) becomes the pane's first page, and the root pages above the shell
// follow it into the pane.
void HomeShell::chooseLayout(int width) {
    const bool wide = width >= kWideWidth;
    if (m_built && wide == m_wide)
        return;
    const bool switching = m_built;
    m_built = true;
    m_wide = wide;
    QWidget* focused = QApplication::focusWidget();
    NavStack* root = NavStack::nearest(parentWidget());
    const int above = root ? int(root->pages().indexOf(this)) + 1 : 0;
    QList<NavStack::Held> kept;
    if (switching && wide && root && above > 0)
        kept = root->take(above);
    else if (switching && !wide && m_pane)
        kept = m_pane->take(0);
    if (switching && wide) {
        // The bottom of the pane: the selected key's page, or the shown tab's screen.
        NavStack::Held bottom;
        if (m_keyPage && !kept.isEmpty() && kept.first().page == m_keyPage) {
            bottom = kept.takeFirst();
        } else if (m_tabs && m_tabs->currentWidget()) {
            QWidget* screen = m_tabs->currentWidget();
            m_tabs->removeWidget(screen);
            screen->hide();
            bottom.page = screen;
            m_selectedKey = tabKey(m_tabIndex);
        }
        if (bottom.page)
            kept.prepend(std::move(bottom));
    }
    m_keyPage = nullptr;
    if (m_body) {
        m_body->hide();
        m_body->deleteLater();
    }
    m_pane = nullptr;
    m_sidebar = nullptr;
    m_tabs = nullptr;
    m_tabButtons.clear();
    if (wide) {
        buildWide(std::move(kept));
    } else {
        buildNarrow();
        if (!kept.isEmpty()) {
            // A tab's own screen at the bottom of the pane is that tab's screen from now on.
            const int tab = int(tabKeys().indexOf(m_selectedKey));
            if (tab >= 0 && kept.first().page) {
                QWidget* screen = kept.takeFirst().page;
                QWidget* built = m_tabs->widget(tab);
                m_tabs->insertWidget(tab, screen);
                m_tabs->removeWidget(built);
                built->deleteLater();
                showTab(tab);
            } else if (!kept.isEmpty()) {
                m_keyPage = kept.first().page;
            }
            if (root)
                root->adopt(std::move(kept), above);
        }
    }
    layout()->addWidget(m_body);
    m_body->show();
    // The control that had the focus keeps it where it still shows.
    if (switching && focused && focused->isVisible() && QApplication::focusWidget() != focused)
        focused->setFocus(Qt::OtherFocusReason);
}

void HomeShell::buildWide(QList<NavStack::Held> kept) {
    m_body = new QWidget(this);
    m_body->setObjectName(QStringLiteral("wideLayout"));
    auto* row = new QHBoxLayout(m_body);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    m_sidebar =
        new Sidebar(m_body, m_selectedKey, [this](const QString& key, const NavStack::PageBuilder& builder) {
            navigate(key, builder);
        });
    m_sidebar->setFixedWidth(kSidebarWidth);
    row->addWidget(m_sidebar);
    auto* divider = new QFrame(m_body);
    divider->setProperty("role", QStringLiteral("divider"));
    divider->setFixedWidth(1);
    row->addWidget(divider);
    m_pane = new NavStack(m_body);
    m_pane->setObjectName(QStringLiteral("pane"));
    row->addWidget(m_pane, 1);
    // A message is about the pages: it stands centred below them, not across the sidebar's edge.
    if (OverlayHost* host = OverlayHost::of(this))
        host->setBarArea(m_pane);
    if (!kept.isEmpty() && kept.first().page) {
        m_pane->adopt(std::move(kept));
        return;
    }
    // The pane shows what the sidebar marks: the page of the selected key, else Today.
    std::optional<NavStack::PageBuilder> page = routeBuilder(Destinations::of(this), m_selectedKey);
    if (!page) {
        m_selectedKey = QStringLiteral("today");
        m_sidebar->setSelectedKey(m_selectedKey);
        page = Destinations::of(this).today;
    }
    if (*page)
        m_pane->push(*page);
    m_pane->adopt(std::move(kept));
}

void HomeShell::buildNarrow() {
    m_body = new QWidget(this);
    m_body->setObjectName(QStringLiteral("narrowLayout"));
    auto* column = new QVBoxLayout(m_body);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    m_tabs = new QStackedWidget(m_body);
    m_tabs->setObjectName(QStringLiteral("tabs"));
    column->addWidget(m_tabs, 1);
    const Destinations& d = Destinations::of(this);
    // A tab whose screen the table leaves out stays empty (tests that need only some).
    const auto tab = [this](const Destinations::Page& page) {
        QWidget* screen = page ? page(m_tabs) : nullptr;
        m_tabs->addWidget(screen ? screen : new QWidget(m_tabs));
    };
    tab(d.project ? Destinations::Page([p = d.project](QWidget* parent) {
        return p(parent, QStringLiteral("inbox"), true);
    })
                  : Destinations::Page());
    tab(d.today);
    tab(d.upcoming);
    tab(d.calendar);
    tab(d.browse);

    auto* divider = new QFrame(m_body);
    divider->setProperty("role", QStringLiteral("divider"));
    divider->setFixedHeight(1);
    column->addWidget(divider);
    auto* bar = new QWidget(m_body);
    bar->setObjectName(QStringLiteral("bottomNavigation"));
    bar->setAccessibleName(QStringLiteral("Navigation"));
    auto* buttons = new QHBoxLayout(bar);
    buttons->setContentsMargins(8, 4, 8, 4);
    auto* group = new QButtonGroup(bar);
    group->setExclusive(true);
    const Icon glyphs[] = {Icon::inbox, Icon::today, Icon::upcoming, Icon::calendar, Icon::browse};
    for (int i = 0; i < tabLabels().size(); ++i) {
        auto* b = new TabButton(bar, tabLabels().at(i), glyphs[i]);
        group->addButton(b, i);
        buttons->addWidget(b);
        m_tabButtons.append(b);
    }
    connect(group, &QButtonGroup::idClicked, this, &HomeShell::setTabIndex);
    column->addWidget(bar);
    showTab(m_tabIndex);
}

void HomeShell::setTabIndex(int index) {
    if (index < 0 || index >= tabLabels().size())
        return;
    // A tab with a sidebar entry becomes the selection the wide layout shows.
    if (const QString key = tabKey(index); !key.isEmpty())
        m_selectedKey = key;
    showTab(index);
}

void HomeShell::showTab(int index) {
    m_tabIndex = index;
    if (m_tabs)
        m_tabs->setCurrentIndex(index);
    for (int i = 0; i < m_tabButtons.size(); ++i) {
        if (m_tabButtons.at(i))
            m_tabButtons.at(i)->setChecked(i == index);
    }
}

QWidget* HomeShell::tabScreen(int index) const {
    return m_tabs ? m_tabs->widget(index) : nullptr;
}

bool HomeShell::handleBack() {
    // Back from the sidebar (the root stack holds only this shell) steps back in the pane.
    if (m_wide)
        return m_pane && m_pane->back();
    if (!m_tabs)
        return false;
    auto* handler = dynamic_cast<BackHandler*>(m_tabs->currentWidget());
    return handler && handler->handleBack();
}

void HomeShell::navigate(const QString& key, const NavStack::PageBuilder& builder) {
    m_selectedKey = key;
    for (int i = 0; i < tabLabels().size(); ++i) {
        if (tabKey(i) == key)
            m_tabIndex = i;
    }
    if (m_sidebar)
        m_sidebar->setSelectedKey(key);
    if (m_pane)
        m_pane->replaceAll(builder);
}

void HomeShell::onNavRequest() {
    const std::optional<QString> request = m_catalog.navRequest();
    if (!request)
        return;
    m_catalog.setNavRequest(std::nullopt);
    if (*request != QLatin1String("today"))
        return;
    if (m_wide)
        navigate(QStringLiteral("today"), Destinations::of(this).today);
    else
        setTabIndex(1);
}

} // namespace kelvarin

#include "home_shell.moc"
