// The project editor and the actions behind the project, section and label menus of the
// list screens. Each routine is asynchronous and completes when its action is over.
#pragma once

#include "data/tables/planning_tables.h"

#include <QAbstractButton>
#include <QFuture>
#include <QList>
#include <QPair>
#include <QString>
#include <QWidget>

#include <array>
#include <optional>

namespace kelvarin {

class Catalog;

// The 16 colours offered for projects and saved filters, in the order they are shown.
inline constexpr std::array<quint32, 16> projectPalette = {
    0xFFB8255F, 0xFFDC4C3E, 0xFFC77100, 0xFFB29104, 0xFF949C31, 0xFF65A33A, 0xFF369307, 0xFF42A393,
    0xFF148FAD, 0xFF319DC0, 0xFF6988A4, 0xFF4180FF, 0xFF692EC2, 0xFFCA3FEE, 0xFFA4698C, 0xFF6A6A6A,
};

// A filled circle of radius 14 in its colour; a white check when chosen.
class ColorSwatch : public QAbstractButton {
    Q_OBJECT
public:
    ColorSwatch(quint32 color, QWidget* parent = nullptr);
    [[nodiscard]] quint32 color() const { return m_color; }
    [[nodiscard]] QSize sizeHint() const override { return {36, 36}; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    quint32 m_color;
};

// The palette's swatches, wrapped into rows; the one equal to `chosen` is checked (none
// when the colour is off the palette). `named` announces each as "Colour".
class SwatchGrid : public QWidget {
    Q_OBJECT
public:
    SwatchGrid(quint32 chosen, bool named, QWidget* parent = nullptr);
    [[nodiscard]] quint32 chosen() const { return m_chosen; }
    void setChosen(quint32 color);
    [[nodiscard]] QList<ColorSwatch*> swatches() const { return m_swatches; }

Q_SIGNALS:
    void picked(quint32 color);

private:
    QList<ColorSwatch*> m_swatches;
    quint32 m_chosen;
};

// The "Nest inside" choices: "Top level" (empty value), then the project tree without
// `editedId`, four spaces of indent per level.
[[nodiscard]] QList<QPair<QString, QString>> nestChoices(const Catalog& catalog,
                                                         const std::optional<QString>& editedId);

// "What should happen to its 3 open tasks?" and the like; the trash note for none.
[[nodiscard]] QString deleteProjectMessage(int openTasks);

// Creates a project (none given) or edits one; answers the project's id, or none when
// cancelled or the creation failed.
QFuture<std::optional<QString>> showProjectEditor(QWidget* context, const std::optional<QString>& projectId);

// Keys: "edit", "section", "notes", "duplicate", "share", "export", "template", "archive", "delete".
QFuture<void> projectMenu(QWidget* context, const QString& projectId, const QString& key);
// Keys: "add", "rename", "archive", "delete".
QFuture<void> sectionMenu(QWidget* context, const Section& section, const QString& key);
// Keys: "rename", "merge", "delete".
QFuture<void> labelMenu(QWidget* context, const QString& labelId, const QString& key);

} // namespace kelvarin
