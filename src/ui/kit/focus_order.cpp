/*
 * Works out, from the widget tree alone, where a rebuilt part of a page belongs in the Tab order
 * and which of its controls should get the focus. Before the rebuild `focusPlaceIn` records the
 * focused control's index, class and name; after it `placeInFocusChain` relinks the new widgets
 * and `restoreFocusPlace` looks for the best match. The saved index and the later search both
 * count over `focusablesIn`, so they must keep the same filter.
 */
#include "ui/kit/focus_order.h"

#include <QAbstractButton>
#include <QApplication>
#include <QList>
#include <QWidget>

#include <algorithm>
#include <cstdlib>

namespace kelvarin {

namespace {

// Any focus at all: a segmented choice leaves only its chosen segment a tab stop.
bool takesFocus(const QWidget* w) {
    // A window inside the tree keeps a focus chain of its own, so it is left out.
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
            // What is inside a sibling comes after the sibling itself in reading order, so its
            // last inner widget is nearer to `part` and is tried first.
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

QString nameOf(const QWidget* w) {
    if (!w->accessibleName().isEmpty())
        return w->accessibleName();
    if (const auto* button = qobject_cast<const QAbstractButton*>(w))
        return button->text();
    return w->objectName();
}

} // namespace

QList<QWidget*> focusablesIn(QWidget* part) {
    QList<QWidget*> out;
    for (QWidget* w : part->findChildren<QWidget*>()) {
        if (takesFocus(w) && w->isEnabled() && w->isVisibleTo(part))
            out.append(w);
    }
    return out;
}

void placeInFocusChain(QWidget* part) {
    QWidget* previous = focusableBefore(part);
    if (!previous)
        return;
    // Disabled and hidden widgets are linked too, so that they sit in the right place once they
    // can take the focus.
    for (QWidget* w : part->findChildren<QWidget*>()) {
        if (!takesFocus(w))
            continue;
        QWidget::setTabOrder(previous, w);
        previous = w;
    }
}

FocusPlace focusPlaceIn(QWidget* part) {
    QWidget* focused = QApplication::focusWidget();
    if (!focused || !part->isAncestorOf(focused))
        return {};
    return {focusablesIn(part).indexOf(focused), focused->metaObject()->className(), nameOf(focused)};
}

void restoreFocusPlace(QWidget* part, const FocusPlace& place) {
    if (!place.inside())
        return;
    const QList<QWidget*> controls = focusablesIn(part);
    if (controls.isEmpty())
        return;
    QWidget* best = nullptr;
    qsizetype bestDistance = 0;
    if (!place.name.isEmpty()) {
        for (qsizetype i = 0; i < controls.size(); ++i) {
            QWidget* w = controls[i];
            if (qstrcmp(w->metaObject()->className(), place.kind) != 0 || nameOf(w) != place.name)
                continue;
            // With "Add" once at 2 and now at 3 behind a new chip, the distance is 1; on a tie the
            // earlier control stays.
            const qsizetype distance = std::abs(i - place.index);
            if (!best || distance < bestDistance) {
                best = w;
                bestDistance = distance;
            }
        }
    }
    // An old place of 4 among 3 controls gives index 2.
    if (!best)
        best = controls[std::min(place.index, controls.size() - 1)];
    best->setFocus(Qt::OtherFocusReason);
}

} // namespace kelvarin
