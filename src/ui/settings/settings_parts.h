// The compound rows of the settings screen and its actions, each in its own file:
// automatic backups, export and restore (settings_backup.cpp); stored files, the
// notification permission and deleting everything (settings_device.cpp); the app lock
// (settings_lock.cpp). Every action checks after each awaited step that the widget that
// started it is still shown; when it is not it shows nothing, opens nothing and navigates
// nowhere, while work already handed on runs to its end.
#pragma once

#include "platform/attachment_store.h"
#include "platform/notification_service.h"
#include "ui/settings/settings_rows.h"

#include <QByteArray>
#include <QDateTime>
#include <QFuture>
#include <QList>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <optional>

class QVBoxLayout;

namespace kelvarin {

class AutoBackup;
class Repo;
class SwitchRow;

// The rows under "Backup" that follow `AutoBackup`; nothing without one.
class AutoBackupTiles : public QWidget {
    Q_OBJECT
public:
    explicit AutoBackupTiles(QWidget* parent);
    // What `_load` reads, in its order.
    struct Figures {
        bool on = true;
        std::optional<QString> folder;
        int keep = 14;
        std::optional<QDateTime> last;
        std::optional<QString> error;
    };
    [[nodiscard]] const std::optional<Figures>& figures() const { return m_figures; }
    // Reads the figures again; the shown rows stay until they arrive.
    void load();

private:
    void render();
    void chooseFolder();
    void pickKeep();
    void backUpNow();

    std::optional<Figures> m_figures;
    int m_loads = 0;
    SwitchRow* m_switch = nullptr;
    SettingsRow* m_error = nullptr;
    SettingsRow* m_folder = nullptr;
    SettingsRow* m_keep = nullptr;
    SettingsRow* m_now = nullptr;
};

// The rows under "Your data" about attachment files; nothing without an attachment store.
class StorageTiles : public QWidget {
    Q_OBJECT
public:
    explicit StorageTiles(QWidget* parent);
    void refresh();

private:
    void render();
    void free(bool offload);

    std::optional<StorageStats> m_stats;
    int m_reads = 0;
    SettingsRow* m_summary = nullptr;
    SettingsRow* m_cleanUp = nullptr;
    SettingsRow* m_offload = nullptr;
};

// Whether reminders may fire on time; both are granted on this desktop.
class PermissionTile : public SettingsRow {
    Q_OBJECT
public:
    explicit PermissionTile(QWidget* parent);
    void refresh();

private:
    void render();

    std::optional<NotificationPermission> m_status;
};

// The rows under "Security"; nothing without an app lock.
class AppLockTiles : public QWidget {
    Q_OBJECT
public:
    explicit AppLockTiles(QWidget* parent);

private:
    void render();
    void askBiometric();

    SettingsRow* m_turnOn = nullptr;
    SettingsRow* m_isOn = nullptr;
    SwitchRow* m_biometric = nullptr;
    SettingsRow* m_change = nullptr;
    SettingsRow* m_turnOff = nullptr;
    std::optional<bool> m_canBiometric;
    int m_asks = 0;
};

// The lock rows' flows, started by their rows.
QFuture<void> turnOnAppLock(QWidget* context);
QFuture<void> changePin(QWidget* context);
QFuture<void> turnOffAppLock(QWidget* context);

// "Export backup": the whole data set to a file the user chooses.
QFuture<void> exportBackup(QWidget* context);
// "Restore from backup": a file the user picks replaces everything, after a safety copy.
QFuture<void> restoreBackup(QWidget* context);
// Writes the safety copy into Documents/Kelvarin/backups; gives its path. Fails when the
// folder or the file cannot be written.
QFuture<QString> writeSafetyCopy(Repo& repo);
// The restore's reading rule: at most 52,428,800 bytes, read with a cap one byte above,
// strict UTF-8. None when the file cannot be read, is too large or is no UTF-8 text.
inline constexpr qint64 kMaxRestoreBytes = 52428800;
[[nodiscard]] std::optional<QString> readBackupText(const QString& path);

// "Delete all my data": the dialog, then the server step when paired, then the device.
QFuture<void> deleteEverything(QWidget* context);
struct DeleteAnswer {
    bool serverToo = false;
};
// The dialog alone: none when cancelled or dismissed.
QFuture<std::optional<DeleteAnswer>> askDeleteEverything(QWidget* context, bool paired);

// Pops the stack that holds `page` back to its first page.
void backToFirstPage(QWidget* page);

} // namespace kelvarin
