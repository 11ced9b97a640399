// Start-up of the application and its root window.
#pragma once

#include <QMainWindow>

#include <memory>

class QApplication;

namespace kelvarin {

class MainWindow : public QMainWindow {
    Q_OBJECT
public:
    explicit MainWindow(QWidget* parent = nullptr);
};

// True when Qt can open a window here: a platform was named, or a display exists.
[[nodiscard]] bool hasDisplay();

// Builds the application state on an existing QApplication and shows the main window.
class Application {
public:
    explicit Application(QApplication& qapp);
    ~Application();
    [[nodiscard]] MainWindow* mainWindow() const { return m_window.get(); }

private:
    std::unique_ptr<MainWindow> m_window;
};

} // namespace kelvarin
