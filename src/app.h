// Start-up of the application and its root window.
#pragma once

#include <QMainWindow>
#include <QString>

#include <memory>

class QApplication;

namespace kelvarin {

class AppDatabase;

class MainWindow : public QMainWindow {
    Q_OBJECT
public:
    explicit MainWindow(QWidget* parent = nullptr);
};

// True when Qt can open a window here: a platform was named, or a display exists.
[[nodiscard]] bool hasDisplay();

// Builds the application state on an existing QApplication and shows the main window.
// Opening the database (creating or upgrading the file at `databasePath`, the user's
// kelvarin.sqlite when empty) comes first; its failure throws before any window shows.
class Application {
public:
    explicit Application(QApplication& qapp, const QString& databasePath = QString());
    ~Application();
    [[nodiscard]] MainWindow* mainWindow() const { return m_window.get(); }
    [[nodiscard]] AppDatabase& database() const { return *m_database; }

private:
    std::unique_ptr<AppDatabase> m_database;
    std::unique_ptr<MainWindow> m_window;
};

} // namespace kelvarin
