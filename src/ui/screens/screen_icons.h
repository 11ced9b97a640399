// Icons of the list screens' app bars that no font glyph draws well: the check circle
// (outlined, or filled for a switch that is on), the calendar page and the magnifier.
#pragma once

#include <QColor>
#include <QIcon>
#include <QToolButton>

namespace kelvarin {

enum class BarIcon { checkCircle, checkCircleFilled, event, search };

// Drawn at 24 logical pixels in `color`, sharp at the screen's device pixel ratio.
[[nodiscard]] QIcon barIcon(BarIcon icon, const QColor& color);

// An app-bar button showing a drawn icon in its palette's text colour, drawn again when the
// palette changes (a theme switch), with the tooltip as its accessible name.
class BarIconButton : public QToolButton {
    Q_OBJECT
public:
    BarIconButton(BarIcon icon, const QString& tooltip, QWidget* parent);
    void setBarIcon(BarIcon icon);
    [[nodiscard]] BarIcon barIconKind() const { return m_icon; }

protected:
    void changeEvent(QEvent* event) override;

private:
    void redraw();
    BarIcon m_icon;
};

} // namespace kelvarin
