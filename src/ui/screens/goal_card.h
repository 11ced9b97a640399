// `GoalCard`: the daily goal's progress at the top of the Today list. It follows the
// number of completions made today on its own (not the Catalog's count, which drives the
// celebration); a tap opens the progress screen on the nearest navigation stack.
#pragma once

#include <QFrame>
#include <QString>

class QLabel;

namespace kelvarin {

template <class T> class Live;

class FractionBar;

// "3 of 5 tasks completed today", with " · Goal achieved ✓" once done >= goal.
[[nodiscard]] QString goalText(int done, int goal);

class GoalCard : public QFrame {
    Q_OBJECT
public:
    // `goal` is above 0. Needs an AppScope above `parent`.
    GoalCard(QWidget* parent, int goal);
    [[nodiscard]] int done() const { return m_done; }
    // The bar's fill, 0 to 1.
    [[nodiscard]] double fraction() const;

protected:
    void changeEvent(QEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void show(int done);
    void openProgress();
    void applyColors();

    int m_goal;
    int m_done = 0;
    FractionBar* m_bar;
    QLabel* m_text;
    Live<int>* m_live = nullptr;
};

} // namespace kelvarin
