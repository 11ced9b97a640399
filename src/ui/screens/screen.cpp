/*
 * Builds the frame of a list screen as a column of two bars and a body, with the add button
 * floating over them outside the layout. New fields go through applyFields, which writes them into
 * the widgets and then calls refresh; a change of the selection calls refresh directly. That one
 * method decides which bar shows and whether the add button does. The quick-add sheet and the
 * search page are reached through functions looked up from Destinations, so this code builds
 * neither.
 */
#include "ui/screens/screen.h"

#include "ui/kit/destinations.h"
#include "ui/kit/feedback.h"
#include "ui/kit/icons.h"
#include "ui/screens/selection_actions.h"
#include "ui/theme.h"
#include "ui/views/task_tree.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QResizeEvent>
#include <QToolButton>
#include <QVBoxLayout>

namespace kelvarin {

namespace {

constexpr int kBarHeight = 64;
constexpr int kFabSize = 56;
constexpr int kFabMargin = 16;

// Forces plain text, so that a title such as "<b>Work</b>" shows as typed and is not read as
// markup.
QLabel* plain(QWidget* parent, TextStyle style) {
    auto* label = new QLabel(parent);
    label->setTextFormat(Qt::PlainText);
    setTextStyle(label, style);
    return label;
}

} // namespace

// The scope is built from *m_selection, so m_selection must stay declared before m_scope in the
// class: members are initialised in that order. applyFields comes last because it uses both bars,
// the labels and the add button.
Screen::Screen(QWidget* parent, ScreenFields fields)
    : QWidget(parent)
    , m_fields(std::move(fields))
    , m_selection(new Selection(this))
    , m_scope(new SelectionScope(this, *m_selection)) {
    auto* page = new QVBoxLayout(this);
    page->setContentsMargins(0, 0, 0, 0);
    page->setSpacing(0);

    // The normal app bar.
    m_bar = new QWidget(this);
    m_bar->setObjectName(QStringLiteral("appBar"));
    m_bar->setFixedHeight(kBarHeight);
    auto* bar = new QHBoxLayout(m_bar);
    bar->setContentsMargins(8, 4, 8, 4);
    bar->setSpacing(4);
    m_back = new BackButton(m_bar);
    bar->addWidget(m_back);
    auto* titles = new QVBoxLayout;
    titles->setContentsMargins(8, 0, 0, 0);
    titles->setSpacing(0);
    m_title = plain(m_bar, TextStyle::titleLarge);
    m_title->setObjectName(QStringLiteral("screenTitle"));
    m_subtitle = plain(m_bar, TextStyle::bodySmall);
    m_subtitle->setObjectName(QStringLiteral("screenSubtitle"));
    titles->addStretch(1);
    titles->addWidget(m_title);
    titles->addWidget(m_subtitle);
    titles->addStretch(1);
    bar->addLayout(titles, 1);
    m_search = new IconButton(Icon::search, QStringLiteral("Search"), m_bar);
    m_search->setKeyHint(QStringLiteral("Ctrl+F"));
    connect(m_search, &QToolButton::clicked, this, &Screen::openSearch);
    bar->addWidget(m_search);
    // The actions get a row of their own, so that setActions can append to it and still land after
    // the Search button.
    m_actionsRow = new QHBoxLayout;
    m_actionsRow->setContentsMargins(0, 0, 0, 0);
    m_actionsRow->setSpacing(4);
    bar->addLayout(m_actionsRow);
    page->addWidget(m_bar);

    // The selection bar, shown instead while selecting.
    m_selectionBar = new QWidget(this);
    m_selectionBar->setObjectName(QStringLiteral("selectionBar"));
    m_selectionBar->setFixedHeight(kBarHeight);
    auto* sel = new QHBoxLayout(m_selectionBar);
    sel->setContentsMargins(8, 4, 8, 4);
    sel->setSpacing(4);
    QToolButton* cancel = new IconButton(Icon::close, QStringLiteral("Cancel selection"), m_selectionBar);
    connect(cancel, &QToolButton::clicked, this, [this] { m_selection->clear(); });
    sel->addWidget(cancel);
    m_count = plain(m_selectionBar, TextStyle::titleLarge);
    m_count->setObjectName(QStringLiteral("selectionCount"));
    sel->addWidget(m_count, 1);
    for (QWidget* action : selectionActions(this, *m_selection)) {
        action->setParent(m_selectionBar);
        sel->addWidget(action);
    }
    m_selectionBar->hide();
    page->addWidget(m_selectionBar);

    m_bodyHost = new QWidget(this);
    m_bodyHost->setObjectName(QStringLiteral("screenBody"));
    m_bodyLayout = new QVBoxLayout(m_bodyHost);
    m_bodyLayout->setContentsMargins(0, 0, 0, 0);
    m_bodyLayout->setSpacing(0);
    page->addWidget(m_bodyHost, 1);

    // A child of the Screen but in no layout, so nothing moves it except placeAddButton.
    m_add = new IconButton(Icon::plus, QStringLiteral("Add task"), this);
    m_add->setObjectName(QStringLiteral("addTask"));
    m_add->setIconColor({&ColorScheme::onPrimaryContainer});
    m_add->setKeyHint(QStringLiteral("Ctrl+N"));
    m_add->setFixedSize(kFabSize, kFabSize);
    styleAddButton();
    connect(m_add, &QToolButton::clicked, this, &Screen::openQuickAdd);

    connect(m_selection, &Selection::changed, this, &Screen::refresh);
    applyFields();
}

Screen::~Screen() = default;

// Takes null to leave the body area empty. m_body is a QPointer, so a body that was destroyed
// elsewhere reads as null and is not touched again.
void Screen::setBody(QWidget* body) {
    if (m_body == body)
        return;
    if (m_body) {
        m_bodyLayout->removeWidget(m_body);
        m_body->hide();
        // Deleted from the event loop, so a body may be replaced from inside one of its own signal
        // handlers.
        m_body->deleteLater();
    }
    m_body = body;
    if (body) {
        if (body->parentWidget() != m_bodyHost)
            body->setParent(m_bodyHost);
        m_bodyLayout->addWidget(body);
        // setParent hides a widget, so it has to be shown again.
        body->show();
    }
    m_add->raise();
}

void Screen::setActions(const QList<QWidget*>& actions) {
    // A widget found in both lists survives: going from A, B to B, C deletes only A. The new
    // pointers must not be null, as they are used unchecked below.
    for (const QPointer<QWidget>& old : m_actions) {
        if (old && !actions.contains(old.data()))
            old->deleteLater();
    }
    m_actions.clear();
    for (QWidget* a : actions) {
        a->setParent(m_bar);
        m_actionsRow->addWidget(a);
        a->show();
        m_actions.append(a);
    }
}

// Clearing `selectable` here brings the normal bar back but keeps the selected ids, so the
// selection bar returns if the flag is set again.
void Screen::setFields(ScreenFields fields) {
    m_fields = std::move(fields);
    applyFields();
}

bool Screen::selectionMode() const {
    return m_fields.selectable && m_selection->active();
}

// Returns false while `selectable` is off, even if ids are still selected, and so leaves Back to
// the caller.
bool Screen::handleBack() {
    if (!selectionMode())
        return false;
    m_selection->clear();
    return true;
}

void Screen::openQuickAdd() {
    QuickAddDefaults defaults;
    defaults.defaultDue = m_fields.defaultDue;
    defaults.defaultProjectId = m_fields.defaultProjectId.value_or(QStringLiteral("inbox"));
    // Destinations may hold no quick-add function, and then the button does nothing. The lambda
    // takes the function and the defaults by value, so it does not depend on these locals.
    auto open = Destinations::of(this).showQuickAdd;
    if (open)
        quiet(this, [open, this, defaults] { return open(this, defaults); });
}

void Screen::openSearch() {
    NavStack* stack = NavStack::nearest(this);
    auto page = Destinations::of(this).search;
    // Needs both a stack around this widget and a search page; with either absent nothing happens.
    if (stack && page)
        stack->push(page);
}

void Screen::applyFields() {
    if (m_fields.background) {
        // Page and bar share the colour; with no colour given both keep the window's.
        setAutoFillBackground(true);
        // Starts from the current palette, so only the Window colour differs. Setting a palette
        // can deliver a PaletteChange at once, and changeEvent then uses m_add, so this must not
        // run before the button exists.
        QPalette p = palette();
        p.setColor(QPalette::Window, *m_fields.background);
        setPalette(p);
    } else {
        setAutoFillBackground(false);
        // An empty palette drops the override, so the colours are inherited again.
        setPalette(QPalette());
    }
    m_title->setText(m_fields.title);
    m_subtitle->setText(m_fields.subtitle.value_or(QString()));
    // Without a subtitle the label is hidden and the title centres alone between the two
    // stretches. A subtitle that is present but empty keeps its line.
    m_subtitle->setVisible(m_fields.subtitle.has_value());
    m_search->setVisible(m_fields.showAdd && !m_fields.subpage);
    setAccessibleName(m_fields.title);
    refresh();
}

// Derives all visibility from the fields and the selection on each call, so it can run at any time
// and in any number. The count is written only while selecting, since its bar is hidden otherwise.
void Screen::refresh() {
    const bool selecting = selectionMode();
    m_bar->setVisible(!selecting);
    m_selectionBar->setVisible(selecting);
    if (selecting)
        m_count->setText(QString::number(m_selection->ids().size()) + QStringLiteral(" selected"));
    m_add->setVisible(m_fields.showAdd && !selecting);
    placeAddButton();
}

// The scheme's colours are written into the sheet as text, so they do not follow a theme by
// themselves; changeEvent calls this again for that.
void Screen::styleAddButton() {
    const ColorScheme& scheme = currentScheme();
    m_add->setStyleSheet(
        QStringLiteral("QToolButton#addTask { background: %1; color: %2; border-radius: 16px; }"
                       "QToolButton#addTask:focus { border: 2px solid %3; }")
            .arg(scheme.primaryContainer.name(), scheme.onPrimaryContainer.name(), scheme.primary.name()));
}

void Screen::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() == QEvent::PaletteChange) {
        styleAddButton();
        themeChanged();
    }
}

void Screen::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    placeAddButton();
}

// The fixed button size makes the constants enough: at 400 by 700 the corner goes to x = 400 - 56
// - 16 = 328 and y = 700 - 56 - 16 = 628. Raising it keeps it above the body it overlaps.
void Screen::placeAddButton() {
    m_add->move(width() - kFabSize - kFabMargin, height() - kFabSize - kFabMargin);
    m_add->raise();
}

} // namespace kelvarin
