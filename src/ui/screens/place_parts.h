// Small pieces the place screens share: hearts, menu buttons, coloured icons, plain rows.
#pragma once

#include "ui/kit/feedback.h"
#include "ui/kit/glyphs.h"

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
                                       int glyphPixels = 20);
// An app-bar "More" button opening a menu of `items`; a choice goes to `onChoice`.
[[nodiscard]] QToolButton* menuButton(QWidget* parent, const QList<MenuItem>& items,
                                      std::function<void(const QString& key)> onChoice,
                                      const QString& tooltip = QStringLiteral("More"));
// An icon button showing one of the shell's drawn glyphs, with the tooltip as its name.
[[nodiscard]] QToolButton* glyphButton(Glyph glyph, const QString& tooltip, QWidget* parent);
// `icon` centred in a box of a fixed width, so that the texts after icons of several sizes line up.
[[nodiscard]] QWidget* iconSlot(QWidget* icon, QWidget* parent, int width = 24);
// A label that shows its text as plain text.
[[nodiscard]] QLabel* plainLabel(const QString& text, QWidget* parent);
// A text centred in the widget.
[[nodiscard]] QWidget* centredText(const QString& text, QWidget* parent);

enum class Mark { dot, folder, box, tag, filter, people, archive, link };

// A painted icon of `size` px in one colour.
class MarkIcon : public QWidget {
    Q_OBJECT
public:
    MarkIcon(Mark mark, const QColor& color, int size, QWidget* parent = nullptr);
    [[nodiscard]] Mark mark() const { return m_mark; }
    [[nodiscard]] QColor color() const { return m_color; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    Mark m_mark;
    QColor m_color;
};

} // namespace kelvarin::place
