// The window's keys for what every screen offers: Ctrl+N (and Q while no text field has the
// focus) opens quick add with the shown screen's defaults, Ctrl+F opens search, Ctrl+Z presses
// the message bar's Undo while one shows, and Enter presses the focused button as Space does.
// They act only while no dialog, sheet or menu is open, and never while the lock covers the
// app. The rows' own keys live in the list, the calendar's arrows in the calendar; Esc is the
// overlays' and the navigation stacks'.
#pragma once

#include <QObject>

class QWidget;

namespace kelvarin {

class KelvarinApp;

class AppKeys : public QObject {
    Q_OBJECT
public:
    explicit AppKeys(KelvarinApp& app);

    // The page the user sees: the root stack's top above the home shell, else the wide pane's
    // top or the narrow layout's tab.
    [[nodiscard]] static QWidget* shownPage(const KelvarinApp& app);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    [[nodiscard]] bool mayAct() const;
    void addTask();
    void search();
    void undo();

    KelvarinApp& m_app;
};

} // namespace kelvarin
