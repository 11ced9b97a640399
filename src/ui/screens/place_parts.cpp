/*
 * Builds the small widgets that several screens put into their rows and app bars. The buttons keep
 * no state of their own: they report a press or a menu choice through the callback they were
 * given, and an empty callback is allowed.
 */
#include "ui/screens/place_parts.h"

#include "ui/kit/feedback.h"
#include "ui/kit/nav_stack.h"
#include "ui/screens/screen.h"
#include "ui/theme.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QToolButton>

namespace kelvarin::place {

// A press does not change the heart. The caller has to build a new button, or replace this one, to
// show the other state.
QToolButton* heartButton(QWidget* parent, bool favorite, std::function<void()> onPress, int iconPixels) {
    auto* b = new IconButton(favorite ? Icon::heartFilled : Icon::heart,
                             favorite ? QStringLiteral("Remove from favorites")
                                      : QStringLiteral("Add to favorites"),
                             parent, iconPixels);
    if (favorite)
        b->setIconColor({&ColorScheme::primary});
    b->setProperty("favorite", favorite);
    QObject::connect(b, &QToolButton::clicked, b, [onPress = std::move(onPress)] {
        if (onPress)
            onPress();
    });
    return b;
}

QToolButton* menuButton(QWidget* parent, const QList<MenuItem>& items,
                        std::function<void(const QString& key)> onChoice, const QString& tooltip) {
    QToolButton* b = new IconButton(Icon::more, tooltip, parent);
    // The items are copied into the handler, so the menu shows the choices as they were when the
    // button was made.
    QObject::connect(b, &QToolButton::clicked, b, [b, items, onChoice = std::move(onChoice)] {
        // The answer belongs to the page: a rebuild may replace the button while the menu is open.
        const QPointer<QWidget> page(NavStack::pageOf(b));
        showMenu(b, items).then(page, [page, onChoice](const std::optional<QString>& key) {
            if (key && page && onChoice)
                onChoice(*key);
        });
    });
    return b;
}

QWidget* iconSlot(QWidget* icon, QWidget* parent, int width) {
    auto* slot = new QWidget(parent);
    slot->setFixedWidth(width);
    auto* l = new QHBoxLayout(slot);
    l->setContentsMargins(0, 0, 0, 0);
    // The icon moves under the slot, which then owns it.
    icon->setParent(slot);
    l->addWidget(icon, 0, Qt::AlignCenter);
    return slot;
}

QLabel* plainLabel(const QString& text, QWidget* parent) {
    auto* l = new QLabel(parent);
    // Set before the text, so that a title such as "<b>x</b>" is shown letter by letter and not
    // read as rich text.
    l->setTextFormat(Qt::PlainText);
    l->setText(text);
    return l;
}

QWidget* centredText(const QString& text, QWidget* parent) {
    auto* host = new QWidget(parent);
    auto* layout = new QVBoxLayout(host);
    QLabel* l = plainLabel(text, host);
    l->setAlignment(Qt::AlignCenter);
    l->setWordWrap(true);
    setTextStyle(l, TextStyle::bodyLarge);
    // Equal stretches above and below keep the text in the middle of the height.
    layout->addStretch(1);
    layout->addWidget(l);
    layout->addStretch(1);
    return host;
}

} // namespace kelvarin::place
