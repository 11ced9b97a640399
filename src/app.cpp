#include "app.h"

#include "data/database.h"
#include "ui/theme.h"

#include <QApplication>

namespace kelvarin {

MainWindow::MainWindow(QWidget* parent) : QMainWindow(parent) {
    setWindowTitle(QStringLiteral("Kelvarin"));
    resize(1100, 720);
}

bool hasDisplay() {
    return !qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") || !qEnvironmentVariableIsEmpty("DISPLAY") ||
           !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY");
}

Application::Application(QApplication& qapp, const QString& databasePath) {
    QApplication::setApplicationName(QStringLiteral("Kelvarin"));
    QApplication::setOrganizationName(QStringLiteral("Kelvarin"));
    m_database = std::make_unique<AppDatabase>(databasePath);
    // The first request opens the file; waiting here keeps a broken file from showing an
    // empty window, and rethrows its error.
    m_database->ensureInbox().waitForFinished();
    applyTheme(qapp, ThemeBrightness::Light);
    m_window = std::make_unique<MainWindow>();
    m_window->show();
}

Application::~Application() {
    m_window.reset();
    m_database.reset();
}

} // namespace kelvarin
