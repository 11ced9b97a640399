// `Rebuilder`: coalesces change notifications into one rebuild of a widget per frame
// (the Catalog notifies once per delivered query, and a settings write alone delivers 13
// of them). Around the rebuild it keeps the scroll positions of the scroll areas inside
// the widget and the keyboard focus (found again by object name when the focused widget
// was rebuilt).
#pragma once

#include <QObject>
#include <QPointer>
#include <QWidget>

#include <functional>

class QTimer;

namespace kelvarin {

class Rebuilder : public QObject {
    Q_OBJECT
public:
    static constexpr int kFrameMs = 16;

    Rebuilder(QWidget* owner, std::function<void()> rebuild);
    // Schedules one rebuild; more requests before it runs add nothing.
    void request();
    // Runs a pending rebuild now.
    void flush();
    [[nodiscard]] bool pending() const;
    [[nodiscard]] int rebuilds() const { return m_count; }

private:
    void run();

    QPointer<QWidget> m_owner;
    std::function<void()> m_rebuild;
    QTimer* m_timer;
    int m_count = 0;
};

} // namespace kelvarin
