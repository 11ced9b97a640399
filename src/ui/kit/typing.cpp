/*
 * Sorts widgets by class, and key events by key and modifiers, to settle whether a key press
 * belongs to the focused widget.
 */
#include "ui/kit/typing.h"

#include <QAbstractSpinBox>
#include <QComboBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTextEdit>

namespace kelvarin {

bool takesTyping(const QWidget* w) {
    if (!w)
        return false;
    // These count even when read-only, unlike the text editors below.
    if (qobject_cast<const QLineEdit*>(w) || qobject_cast<const QAbstractSpinBox*>(w))
        return true;
    if (const auto* text = qobject_cast<const QTextEdit*>(w))
        return !text->isReadOnly();
    if (const auto* plain = qobject_cast<const QPlainTextEdit*>(w))
        return !plain->isReadOnly();
    if (const auto* combo = qobject_cast<const QComboBox*>(w))
        return combo->isEditable();
    return false;
}

bool claimsPlainKey(QEvent* event, std::initializer_list<int> keys) {
    if (event->type() != QEvent::ShortcutOverride)
        return false;
    auto* key = static_cast<QKeyEvent*>(event);
    if ((key->modifiers() & ~Qt::KeypadModifier) != Qt::NoModifier)
        return false;
    for (int k : keys) {
        if (key->key() == k) {
            // Accepting the override makes Qt deliver the key as an ordinary key press instead of
            // firing the shortcut.
            event->accept();
            return true;
        }
    }
    return false;
}

} // namespace kelvarin
