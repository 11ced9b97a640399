/*
 * Turns a burst of requests into a single call of the owner's rebuild callback, through a
 * single-shot timer that flushing can cut short. Each run records scroll offsets and focus, calls
 * the callback, then puts both back on whatever widgets now exist. Scroll areas and focused
 * widgets that the callback recreates need stable object names to be matched reliably.
 */
#include "ui/kit/rebuilder.h"

#include "ui/kit/live.h"
#include "ui/kit/scroll_keeper.h"

#include <QAbstractScrollArea>
#include <QApplication>
#include <QScrollBar>
#include <QTimer>

Q_LOGGING_CATEGORY(lcLive, "kelvarin.ui.live")

namespace kelvarin {

namespace {

struct ScrollMark {
    QString name;
    int index = 0;
    int h = 0;
    int v = 0;
};

} // namespace

Rebuilder::Rebuilder(QWidget* owner, std::function<void()> rebuild)
    : QObject(owner)
    , m_owner(owner)
    , m_rebuild(std::move(rebuild))
    , m_timer(new QTimer(this)) {
    m_timer->setSingleShot(true);
    m_timer->setInterval(kFrameMs);
    connect(m_timer, &QTimer::timeout, this, &Rebuilder::run);
}

void Rebuilder::request() {
    // A running timer is left alone: requests at 0, 5 and 10 ms still run at about 16 ms, whereas
    // restarting it would postpone the rebuild for as long as requests keep coming.
    if (!m_timer->isActive())
        m_timer->start();
}

void Rebuilder::flush() {
    if (m_timer->isActive()) {
        m_timer->stop();
        run();
    }
}

bool Rebuilder::pending() const {
    return m_timer->isActive();
}

void Rebuilder::run() {
    if (!m_owner || !m_rebuild)
        return;
    QList<ScrollMark> marks;
    const auto areas = m_owner->findChildren<QAbstractScrollArea*>();
    for (int i = 0; i < areas.size(); ++i)
        marks.append({areas[i]->objectName(), i, areas[i]->horizontalScrollBar()->value(),
                      areas[i]->verticalScrollBar()->value()});
    QWidget* focused = QApplication::focusWidget();
    const bool focusInside = focused && m_owner->isAncestorOf(focused);
    const QString focusName = focusInside ? focused->objectName() : QString();
    // Becomes null if the rebuild destroys the widget, which tells a lost focus from one that
    // survived and needs no help.
    QPointer<QWidget> focusKept = focusInside ? focused : nullptr;

    ++m_count;
    m_rebuild();

    // Runs twice, because a scroll bar clamps to its current range: a saved 300 set while the
    // range is still 0 to 0 ends as 0, and only the later pass can reach 300.
    auto restore = [owner = m_owner, marks] {
        if (!owner)
            return;
        const auto now = owner->findChildren<QAbstractScrollArea*>();
        for (const ScrollMark& m : marks) {
            QAbstractScrollArea* area = nullptr;
            if (!m.name.isEmpty()) {
                for (auto* a : now) {
                    if (a->objectName() == m.name) {
                        area = a;
                        break;
                    }
                }
            } else if (m.index < now.size()) {
                // Unnamed areas are matched by their position in the child search, so the rebuild
                // must keep their order; an index past the new count is skipped.
                area = now[m.index];
            }
            if (area) {
                area->horizontalScrollBar()->setValue(m.h);
                // One that keeps its own place holds it better than the value read before:
                // content laid out since may have grown under an area standing at its end.
                if (!keepsScrollPosition(area))
                    area->verticalScrollBar()->setValue(m.v);
            }
        }
    };
    restore();
    // Rebuilt contents get their size only once their layouts have run.
    QTimer::singleShot(0, m_owner, restore);
    if (focusInside && !focusKept && !focusName.isEmpty()) {
        if (auto* again = m_owner->findChild<QWidget*>(focusName))
            again->setFocus(Qt::OtherFocusReason);
    }
}

} // namespace kelvarin
