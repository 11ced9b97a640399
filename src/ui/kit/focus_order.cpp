#include "ui/kit/focus_order.h"

#include <QApplication>
#include <QList>
#include <QWidget>

#include <algorithm>

namespace kelvarin {

namespace {

// Any focus at all: a segmented choice leaves only its chosen segment a tab stop.
bool takesFocus(const QWidget* w) {
    return !w->isWindow() && w->focusPolicy() != Qt::NoFocus;
}

QWidget* lastFocusableIn(QWidget* root) {
    const QList<QWidget*> inside = root->findChildren<QWidget*>();
    for (auto it = inside.crbegin(); it != inside.crend(); ++it) {
        if (takesFocus(*it))
            return *it;
    }
    return nullptr;
}

// The focusable widget before `part` in its window's widget tree (a parent before its
// children, siblings in the order they were made).
QWidget* focusableBefore(QWidget* part) {
    for (QWidget* w = part; w->parentWidget() && !w->isWindow(); w = w->parentWidget()) {
        const QObjectList& siblings = w->parentWidget()->children();
        for (qsizetype i = siblings.indexOf(w) - 1; i >= 0; --i) {
            auto* sibling = qobject_cast<QWidget*>(siblings[i]);
            if (!sibling || sibling->isWindow())
                continue;
            if (QWidget* last = lastFocusableIn(sibling))
                return last;
            if (takesFocus(sibling))
                return sibling;
        }
        if (takesFocus(w->parentWidget()))
            return w->parentWidget();
    }
    return nullptr;
}

} // namespace

QList<QWidget*> focusablesIn(QWidget* part) {
    QList<QWidget*> out;
    for (QWidget* w : part->findChildren<QWidget*>()) {
        if (takesFocus(w) && w->isEnabled() && !w->isHidden())
            out.append(w);
    }
    return out;
}

void placeInFocusChain(QWidget* part) {
    QWidget* previous = focusableBefore(part);
    if (!previous)
        return;
    for (QWidget* w : part->findChildren<QWidget*>()) {
        if (!takesFocus(w))
            continue;
        QWidget::setTabOrder(previous, w);
        previous = w;
    }
}

qsizetype focusPlaceIn(QWidget* part) {
    QWidget* focused = QApplication::focusWidget();
    if (!focused || !part->isAncestorOf(focused))
        return -1;
    return focusablesIn(part).indexOf(focused);
}

void restoreFocusPlace(QWidget* part, qsizetype place) {
    if (place < 0)
        return;
    const QList<QWidget*> controls = focusablesIn(part);
    if (!controls.isEmpty())
        controls[std::min(place, controls.size() - 1)]->setFocus(Qt::OtherFocusReason);
}

} // namespace kelvarin
