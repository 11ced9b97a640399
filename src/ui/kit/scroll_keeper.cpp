#include "ui/kit/scroll_keeper.h"

#include <QAbstractScrollArea>
#include <QScrollBar>

#include <algorithm>

namespace kelvarin {

namespace {

constexpr char kKeeps[] = "kelvarinKeepsScroll";

// The position last chosen (by the user or by code), apart from what a range change made of it.
class ScrollKeeper : public QObject {
public:
    explicit ScrollKeeper(QScrollBar* bar)
        : QObject(bar)
        , m_bar(bar)
        , m_wanted(bar->value())
        , m_atEnd(atEnd(bar->value())) {
        // The bar binds its value to a new range only after telling of it: placed here, the
        // value is where it belongs before anything is drawn there.
        connect(bar, &QScrollBar::rangeChanged, this,
                [this](int, int max) { place(m_atEnd ? max : std::clamp(m_wanted, m_bar->minimum(), max)); });
        connect(bar, &QScrollBar::valueChanged, this, [this](int value) {
            if (m_placing)
                return;
            m_wanted = value;
            // A range of nothing (the content fits) says nothing about where the user is.
            if (m_bar->maximum() > m_bar->minimum())
                m_atEnd = value == m_bar->maximum();
        });
    }

private:
    [[nodiscard]] bool atEnd(int value) const {
        return m_bar->maximum() > m_bar->minimum() && value == m_bar->maximum();
    }

    void place(int value) {
        m_placing = true;
        m_bar->setValue(value);
        m_placing = false;
    }

    QScrollBar* m_bar;
    int m_wanted;
    bool m_atEnd;
    bool m_placing = false;
};

} // namespace

void keepScrollPosition(QAbstractScrollArea* area) {
    if (keepsScrollPosition(area))
        return;
    area->setProperty(kKeeps, true);
    new ScrollKeeper(area->verticalScrollBar());
}

bool keepsScrollPosition(const QAbstractScrollArea* area) {
    return area->property(kKeeps).toBool();
}

} // namespace kelvarin
