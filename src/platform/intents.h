// Requests that other apps or desktop surfaces send into the app: shared text and files,
// or a view to open. No desktop surface here delivers them; the router reads the shapes.
#pragma once

#include <QList>
#include <QString>
#include <QUrl>

#include <functional>
#include <optional>

namespace kelvarin {

// One shared file, as a local copy the app may read and delete.
struct SharedFile {
    QString path;
    QString name;
    // Empty when the sender gives none.
    QString mimeType;

    friend bool operator==(const SharedFile&, const SharedFile&) = default;
};

// One request from the outside.
struct IntentMessage {
    // "today", "search", "add", "complete", "open" or "share".
    QString kind;
    // The text to add, the task id to complete or open, or the shared text.
    std::optional<QString> text;
    std::optional<QString> subject;
    // For "add": add the text at once instead of opening the quick-add sheet.
    bool direct = false;
    QList<SharedFile> files;
    // Shared files that could not be read (for example too large).
    int unreadable = 0;

    friend bool operator==(const IntentMessage&, const IntentMessage&) = default;
};

// Registers the handler for incoming requests. Nothing on this desktop delivers any, so
// the handler is never called. A channel added here must take messages from the same
// user only (a local socket: QLocalServer::UserAccessOption), and copy shared files into
// `incomingSharesFolder` before it names them in `SharedFile::path`.
void listenForIntents(std::function<void(const IntentMessage&)> handler);

// Kelvarin/incoming under the documents folder: where the local copies of shared files go.
// The router deletes a shared file only when it lies inside this folder.
[[nodiscard]] QString incomingSharesFolder(const QString& documentsFolder);

// The task a press on the today tile asks to complete: the address's host must be
// "complete" and its query parameter "id" present and not empty.
[[nodiscard]] std::optional<QString> tileCompleteId(const std::optional<QUrl>& address);

} // namespace kelvarin
