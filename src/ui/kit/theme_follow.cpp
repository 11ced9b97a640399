#include "ui/kit/theme_follow.h"

#include "ui/theme.h"

#include <QAbstractButton>
#include <QEvent>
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

} // namespace

void followTheme(QWidget* widget, std::function<void()> apply) {
    new ThemeFollower(widget, std::move(apply));
}

void setThemedIcon(QAbstractButton* button, std::function<QIcon()> make) {
    followTheme(button, [button, make = std::move(make)] { button->setIcon(make()); });
}

} // namespace kelvarin

#include "theme_follow.moc"
