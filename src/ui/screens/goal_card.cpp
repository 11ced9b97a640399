/*
 * Shows how many tasks were completed on one day against a goal, as a bar and a line of text that
 * also serves as the accessible name. A live count feeds show(), the one place that updates
 * number, bar and text together. Colours come from the current scheme and are set again on a
 * palette change. A click or a key press pushes the progress page.
 */
#include "ui/screens/goal_card.h"

#include "core/clock.h"
#include "core/date_parser.h"
#include "data/repository/repo.h"
#include "ui/kit/destinations.h"
#include "ui/kit/live.h"
#include "ui/kit/nav_stack.h"
#include "ui/kit/widgets.h"
#include "ui/state/app_scope.h"
#include "ui/theme.h"

#include <QEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QVBoxLayout>

#include <algorithm>

namespace kelvarin {

QString goalText(int done, int goal) {
    QString text = QString::number(done) + QStringLiteral(" of ") + QString::number(goal) +
                   QStringLiteral(" tasks completed today");
    if (done >= goal)
        text += QStringLiteral(" · Goal achieved ✓");
    return text;
}

GoalCard::GoalCard(QWidget* parent, int goal)
    : QFrame(parent)
    , m_goal(goal)
    , m_bar(new FractionBar(5, this))
    , m_text(new QLabel(this)) {
    // The style sheet in applyColors() selects the card by this name; with another name it would
    // lose its background and focus ring.
    setObjectName(QStringLiteral("goalCard"));
    setProperty("role", QStringLiteral("goalCard"));
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::PointingHandCursor);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(14, 12, 14, 12); // inside the 2 px border
    layout->setSpacing(8);
    layout->addWidget(m_bar);
    m_text->setTextFormat(Qt::PlainText);
    m_text->setProperty("muted", true);
    m_text->setObjectName(QStringLiteral("goalText"));
    setTextStyle(m_text, TextStyle::bodySmall);
    layout->addWidget(m_text);
    applyColors();
    // Gives the card its text and an empty bar until the first count arrives.
    show(0);

    // The day is fixed here: the card counts completions of the day it was made on.
    const QDateTime now = Clock::now();
    Repo& repo = AppScope::repoOf(this);
    m_live = new Live<int>(
        this, [&repo, now] { return repo.watchCompletedOn(now); },
        [this](const std::optional<int>& n) { show(n.value_or(0)); }, formatDate(now.date()));
}

void GoalCard::applyColors() {
    const ColorScheme& s = currentScheme();
    // The border is always there, so that the ring of the keyboard's focus moves nothing.
    const QString sheet =
        QStringLiteral("QFrame#goalCard { background: %1; border-radius: 12px; margin: 0px 8px;"
                       " border: 2px solid transparent; }"
                       " QFrame#goalCard[keyFocus=\"true\"] { border-color: %2; }")
            .arg(s.surfaceContainerLow.name(), s.primary.name());
    // Compared first: setting a sheet can itself announce a palette change.
    if (styleSheet() != sheet)
        setStyleSheet(sheet);
    QPalette p = m_text->palette();
    p.setColor(QPalette::WindowText, s.outline);
    // Set on the label, not on the card, so this doesn't come back through the card's
    // changeEvent().
    m_text->setPalette(p);
}

void GoalCard::changeEvent(QEvent* event) {
    QFrame::changeEvent(event);
    if (event->type() == QEvent::PaletteChange)
        applyColors();
}

double GoalCard::fraction() const {
    // 3 of 5 gives 0.6, and 7 of 5 is held at 1.0. A goal of 0 would divide by zero.
    return std::clamp(double(m_done) / double(m_goal), 0.0, 1.0);
}

// Within this class the name hides QWidget::show().
void GoalCard::show(int done) {
    m_done = done;
    m_bar->setFraction(fraction());
    m_text->setText(goalText(done, m_goal));
    setAccessibleName(m_text->text());
}

void GoalCard::openProgress() {
    NavStack* stack = NavStack::nearest(this);
    const Destinations& d = Destinations::of(this);
    // Without a stack above the card or a progress page to open, a tap has no effect.
    if (stack && d.progress)
        stack->push(d.progress);
}

void GoalCard::mouseReleaseEvent(QMouseEvent* event) {
    // A release outside the card, after dragging off it, doesn't count as a tap.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
        openProgress();
}

void GoalCard::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Space || event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        openProgress();
        return;
    }
    QFrame::keyPressEvent(event);
}

} // namespace kelvarin
