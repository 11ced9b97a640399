// The pages of sync, integrations and sharing for the screenshots. They need a sync server:
// a world of their own (database, Catalog, sync services, the in-process test server),
// shown through a page that carries that world's scope, so the demo database of the other
// shots stays as it is.
#pragma once

#include <QString>

class QWidget;

namespace kelvarin::shots {

enum class SyncShot { pairing, paired, signedOut, integrations, secret, shareOwner, shareAdmin };

// Builds the page of the shot (the world is made at the first call).
[[nodiscard]] QWidget* syncShotPage(QWidget* parent, SyncShot shot);
// Holds once the page shows what its shot is meant to show.
[[nodiscard]] bool syncShotReady(QWidget* page, SyncShot shot);

// Stops the world's services and server; before the application object goes.
void endSyncShots();

} // namespace kelvarin::shots
