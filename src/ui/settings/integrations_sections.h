// The four sections of the integrations page. Each keeps its own state and its requests
// across the page's rebuilds; `setApi` hands it the newest client.
#pragma once

#include "core/json_fwd.h"
#include "sync/transport.h"
#include "ui/settings/server_calls.h"

#include <QList>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <QWidget>

#include <memory>
#include <optional>
#include <utility>
#include <variant>

class QLabel;
class QVBoxLayout;

namespace kelvarin {

// The base of the sections: a column (title, text, then the section's own part) and the
// server calls that go away with it.
class IntegrationSection : public QWidget {
    Q_OBJECT
public:
    IntegrationSection(QWidget* parent, const QString& title, const QString& intro);
    void setApi(std::unique_ptr<ServerApi> api) { m_calls->setApi(std::move(api)); }
    [[nodiscard]] ServerCalls& calls() const { return *m_calls; }

protected:
    // Replaces everything below the intro.
    void setPart(QWidget* part);
    [[nodiscard]] QWidget* part() const { return m_part; }
    [[nodiscard]] Lifeline lifeline() const { return m_calls->lifeline(); }

private:
    ServerCalls* m_calls;
    QVBoxLayout* m_layout;
    QWidget* m_part = nullptr;
};

class GoogleSection : public IntegrationSection {
    Q_OBJECT
public:
    explicit GoogleSection(QWidget* parent);
    void start();
    [[nodiscard]] bool waiting() const { return m_waiting; }
    [[nodiscard]] bool busy() const { return m_busy; }
    [[nodiscard]] int polls() const { return m_poll ? m_poll->count : m_lastPolls; }

private:
    struct Poll {
        QPointer<QTimer> timer;
        int count = 0;
    };
    void reload();
    void render();
    void stopPoll();
    QCoro::Task<void> fetch(int generation);
    QCoro::Task<void> connectGoogle();
    QCoro::Task<void> pollOnce(std::shared_ptr<Poll> poll);
    QCoro::Task<void> syncNow();
    QCoro::Task<void> disconnect();

    std::variant<std::monostate, QString, GoogleStatus> m_status;
    int m_generation = 0;
    bool m_busy = false;
    bool m_waiting = false;
    std::optional<QString> m_message;
    std::shared_ptr<Poll> m_poll;
    int m_lastPolls = 0;
};

class FeedSection : public IntegrationSection {
    Q_OBJECT
public:
    explicit FeedSection(QWidget* parent);
    void start();

private:
    void render();
    QCoro::Task<void> fetch();
    QCoro::Task<void> make(bool replace);
    QCoro::Task<void> turnOff();
    std::optional<bool> m_enabled;
};

class TokensSection : public IntegrationSection {
    Q_OBJECT
public:
    explicit TokensSection(QWidget* parent);
    void start();

private:
    void reload();
    void render();
    QCoro::Task<void> fetch(int generation);
    QCoro::Task<void> create();
    QCoro::Task<void> revoke(QString id, QString name);
    std::variant<std::monostate, QString, QList<Json>> m_tokens;
    int m_generation = 0;
};

class WebhooksSection : public IntegrationSection {
    Q_OBJECT
public:
    explicit WebhooksSection(QWidget* parent);
    void start();

private:
    using Lists = std::pair<QList<Json>, QList<Json>>;
    void reload();
    void render();
    QCoro::Task<void> fetch(int generation);
    QCoro::Task<void> addOutgoing();
    QCoro::Task<void> addIncoming();
    QCoro::Task<void> act(int kind, QString id);
    std::variant<std::monostate, QString, Lists> m_load;
    int m_generation = 0;
};

// The text of a JSON member: text as it is, other values as JSON, absent and null empty.
[[nodiscard]] QString memberText(const Json& object, const char* key);
// Whether the member is present and not null.
[[nodiscard]] bool memberSet(const Json& object, const char* key);

} // namespace kelvarin
