// `SettingsScreen`: the page on which the user changes every setting and reaches the
// service screens. Each row writes its key at once through `Repo::setSetting` and shows
// the Catalog's mirror of it; there is no save step. The rows are built once and follow
// the Catalog (and the sync service) by updating their texts, so a re-delivery with the
// same values changes nothing. Its pages are pushed through `Destinations`.
#pragma once

#include "ui/settings/settings_rows.h"

class QPushButton;

namespace kelvarin {

class SegmentedChoice;
class SwitchRow;

class SettingsScreen : public SettingsPage {
    Q_OBJECT
public:
    explicit SettingsScreen(QWidget* parent);

private:
    void render();
    void push(const std::function<QWidget*(QWidget*)>& page);
    void pickWeekStart();
    void pickAutoReminder();
    void toggleDigest(bool on);
    void pickDigestTime();
    void write(QLatin1StringView key, const QString& value);

    SegmentedChoice* m_theme = nullptr;
    SwitchRow* m_karma = nullptr;
    SettingsRow* m_goals = nullptr;
    SwitchRow* m_clock = nullptr;
    SettingsRow* m_weekStart = nullptr;
    SettingsRow* m_autoReminder = nullptr;
    SwitchRow* m_digest = nullptr;
    SettingsRow* m_digestTime = nullptr;
    SettingsRow* m_sync = nullptr;
};

} // namespace kelvarin
