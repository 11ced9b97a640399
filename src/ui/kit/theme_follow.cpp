#include "ui/kit/theme_follow.h"

#include "ui/theme.h"

#include <QAbstractButton>
#include <QEvent>
#include <QMap>
#include <QWidget>

namespace kelvarin {

namespace {

// The scheme as a value that tells one theme from another.
QRgb schemeMark() {
    const ColorScheme& s = currentScheme();
    return s.surface.rgba() ^ (s.primary.rgba() << 1);
}

class ThemeFollower : public QObject {
    Q_OBJECT
public:
    ThemeFollower(QWidget* widget, std::function<void()> apply)
        : QObject(widget)
        , m_apply(std::move(apply)) {
        widget->installEventFilter(this);
        run();
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if ((event->type() == QEvent::PaletteChange || event->type() == QEvent::StyleChange) && !m_running &&
            schemeMark() != m_mark)
            run();
        return QObject::eventFilter(watched, event);
    }

private:
    void run() {
        // What `apply` sets on the widget raises the same events: they must not run it again.
        m_running = true;
        m_mark = schemeMark();
        m_apply();
        m_running = false;
    }

    std::function<void()> m_apply;
    QRgb m_mark = 0;
    bool m_running = false;
};

// The roles a widget's palette takes from the scheme; one per widget, whatever the calls.
// Checked after every change of palette or style, not only the first of a switch: the style
// sheet's polish, which comes after the palette's change, can put back a palette of before.
class ThemedColors : public QObject {
    Q_OBJECT
public:
    explicit ThemedColors(QWidget* widget)
        : QObject(widget)
        , m_widget(widget) {
        widget->installEventFilter(this);
    }

    void set(QPalette::ColorRole role, SchemeColor color) {
        m_colors.insert(role, color);
        apply();
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::PaletteChange || event->type() == QEvent::StyleChange)
            apply();
        return QObject::eventFilter(watched, event);
    }

private:
    void apply() {
        QPalette p = m_widget->palette();
        bool same = true;
        for (auto it = m_colors.begin(); it != m_colors.end(); ++it) {
            const QColor want = currentScheme().*(it.value());
            if (p.color(it.key()) != want) {
                p.setColor(it.key(), want);
                same = false;
            }
        }
        // Setting the palette raises another change, which then finds it right.
        if (!same)
            m_widget->setPalette(p);
    }

    QWidget* m_widget;
    QMap<QPalette::ColorRole, SchemeColor> m_colors;
};

} // namespace

void followTheme(QWidget* widget, std::function<void()> apply) {
    new ThemeFollower(widget, std::move(apply));
}

void setThemedIcon(QAbstractButton* button, std::function<QIcon()> make) {
    followTheme(button, [button, make = std::move(make)] { button->setIcon(make()); });
}

void setThemedColor(QWidget* widget, QPalette::ColorRole role, SchemeColor color) {
    auto* colors = widget->findChild<ThemedColors*>(QString(), Qt::FindDirectChildrenOnly);
    if (!colors)
        colors = new ThemedColors(widget);
    colors->set(role, color);
}

} // namespace kelvarin

#include "theme_follow.moc"
