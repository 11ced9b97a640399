// The one icon set of the app: line icons drawn with QPainter on a 24-unit grid with one
// stroke, in any colour. No icon theme is guaranteed on the desktop, text glyphs differ from
// font to font and colour emoji ignore the colour, so every screen draws its icons here.
//
// `IconButton` and `IconView` take their colour from the current scheme when they paint,
// so a theme switch needs no rebuild; a fixed colour (a project's) stays as given.
#pragma once

#include <QColor>
#include <QIcon>
#include <QRectF>
#include <QToolButton>
#include <QWidget>

#include <optional>

class QPainter;

namespace kelvarin {

struct ColorScheme;

enum class Icon {
    none,
    // places
    inbox,
    today,
    upcoming,
    calendar,
    event,
    search,
    browse,
    help,
    settings,
    filter,
    tag,
    tagFilled,
    dot,
    disc,
    folder,
    folderFilled,
    box,
    archive,
    people,
    completed,
    trash,
    insights,
    // controls
    back,
    chevronLeft,
    chevronRight,
    chevronDown,
    chevronUp,
    close,
    plus,
    check,
    checkCircle,
    more,
    moreHorizontal,
    reopen,
    heart,
    heartFilled,
    send,
    attachment,
    mic,
    stop,
    image,
    imageOff,
    warning,
    error,
    info,
    history,
    clock,
    reaction,
    subdirectory,
    sparkle,
    dragHandle,
    tune,
    list,
    board,
    // task fields
    repeat,
    flag,
    flagFilled,
    deadline,
    timer,
    bell,
    agenda,
    tree,
    person,
    personAdd,
    // service pages and settings
    lock,
    cloudSync,
    cloudOff,
    cloudDone,
    upload,
    download,
    backup,
    copies,
    deleteAll,
    goal,
    broom,
    lightning,
    server,
    openInNew,
    system,
    light,
    dark,
    link,
    linkOff,
    sync,
    refresh,
    renew,
    blocked,
    phone,
    device,
    logout,
    exit,
    eye,
    pencil,
    webhook,
    paused,
    play,
    input,
};

// Draws `icon` inside the square centred in `box`; `filled` is the selected form of the
// navigation icons (shaded inside, a heavier line).
void paintIcon(QPainter& p, Icon icon, const QRectF& box, const QColor& color, bool filled = false);
// The icon as a QIcon of `size` logical pixels, sharp at the screen's pixel ratio.
[[nodiscard]] QIcon makeIcon(Icon icon, const QColor& color, int size = 24);
// The same in a colour role of the scheme, looked up whenever the icon is drawn: it follows a
// theme switch while it is shown.
[[nodiscard]] QIcon makeIcon(Icon icon, QColor ColorScheme::*color, int size = 24);

// A colour of the current scheme, or a fixed one.
struct IconColor {
    QColor ColorScheme::*role = nullptr; // none: onSurfaceVariant
    std::optional<QColor> fixed{};
    [[nodiscard]] QColor resolve() const;
};

// A flat round button showing one icon, with the tooltip as its accessible name.
class IconButton : public QToolButton {
    Q_OBJECT
public:
    IconButton(Icon icon, const QString& tooltip, QWidget* parent = nullptr, int iconSize = 24);
    void setIconKind(Icon icon);
    [[nodiscard]] Icon iconKind() const { return m_icon; }
    void setIconColor(IconColor color);
    // The tooltip and the accessible name together.
    void setTip(const QString& tooltip);
    // The key that does the same, told to assistive tools; the tooltip stays the button's
    // own text.
    void setKeyHint(const QString& keys);

protected:
    void changeEvent(QEvent* event) override;

private:
    void redraw();
    Icon m_icon;
    IconColor m_color;
    QString m_tip;
    QString m_keys;
};

// A painted icon of a fixed size that lets the pointer through.
class IconView : public QWidget {
    Q_OBJECT
public:
    // `color` none: the scheme's onSurfaceVariant.
    IconView(Icon icon, int size, QWidget* parent = nullptr, std::optional<QColor> color = std::nullopt);
    void setIcon(Icon icon);
    // None: the scheme's onSurfaceVariant.
    void setColor(const std::optional<QColor>& color);
    void setRole(QColor ColorScheme::*role);
    [[nodiscard]] Icon icon() const { return m_icon; }
    [[nodiscard]] QColor color() const { return m_color.resolve(); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    Icon m_icon;
    IconColor m_color;
};

} // namespace kelvarin
