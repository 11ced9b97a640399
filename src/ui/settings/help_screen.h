// `HelpScreen`: the fixed reference page (quick add, repeats, filters, the calendar, running
// one's own server) and a button that opens the online guide. It reads no data; the same
// text whatever the settings. Examples are selectable monospace text, meanings are not.
#pragma once

#include "ui/settings/settings_rows.h"

#include <QUrl>

namespace kelvarin {

class HelpScreen : public SettingsPage {
    Q_OBJECT
public:
    static constexpr int kExampleWidth = 170;
    static constexpr int kExamplePixels = 13;

    explicit HelpScreen(QWidget* parent);

    // https://<guide host>/help
    [[nodiscard]] static QUrl guideAddress();
};

} // namespace kelvarin
