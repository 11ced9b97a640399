// Small pieces the place screens share: hearts, menu buttons, icon slots, plain rows.
#pragma once

#include "ui/kit/feedback.h"
#include "ui/kit/icons.h"

#include <QColor>
#include <QList>
#include <QString>
#include <QWidget>

#include <functional>

class QLabel;
class QToolButton;

namespace kelvarin::place {

// A filled heart while `favorite`, else an outlined one, with the matching tooltip.
[[nodiscard]] QToolButton* heartButton(QWidget* parent, bool favorite, std::function<void()> onPress,
                                       int iconPixels = 24);
// An app-bar "More" button opening a menu of `items`; a choice goes to `onChoice`.
[[nodiscard]] QToolButton* menuButton(QWidget* parent, const QList<MenuItem>& items,
                                      std::function<void(const QString& key)> onChoice,
                                      const QString& tooltip = QStringLiteral("More"));
// `icon` centred in a box of a fixed width, so that the texts after icons of several sizes line up.
[[nodiscard]] QWidget* iconSlot(QWidget* icon, QWidget* parent, int width = 24);
// A label that shows its text as plain text.
[[nodiscard]] QLabel* plainLabel(const QString& text, QWidget* parent);
// A text centred in the widget.
[[nodiscard]] QWidget* centredText(const QString& text, QWidget* parent);

} // namespace kelvarin::place
