// `ShareScreen`: who shares one project and with which role; invitations by one-time code,
// role changes, removing members, stopping to share and leaving. Every change is one call
// to the sync server followed by a sync pass; the page shows what the Catalog then holds.
// `showJoinDialog`: asks for an invitation code and joins that project.
#pragma once

#include "core/sharing.h"
#include "ui/settings/service_page.h"

#include <QFuture>
#include <QList>
#include <QString>

#include <qcoro/qcorotask.h>

#include <exception>
#include <functional>
#include <optional>

namespace kelvarin {

class ServerCalls;
class ServerApi;

// "Owner", "Admin", "Member", "Read only".
[[nodiscard]] QString roleLabel(ShareRole role);
// The text shown for a failure of sharing: a transport failure's message, else
// "Something went wrong: " and the first line of the text.
[[nodiscard]] QString shareProblem(std::exception_ptr error);

struct MemberMenuItem {
    QString value; // a role's name, or "remove"
    QString label;
};
// The items of a member's menu as `myRole` sees it; empty when the row gets no menu.
[[nodiscard]] QList<MemberMenuItem> memberMenu(ShareRole myRole, const ShareMember& member,
                                               const std::optional<QString>& myUserId);

class ShareScreen : public ServicePage {
    Q_OBJECT
public:
    ShareScreen(const QString& projectId, QWidget* parent);
    [[nodiscard]] bool busy() const { return m_busy; }

private:
    void render();
    QCoro::Task<void> run(std::function<QCoro::Task<void>(ServerApi&)> action, std::optional<QString> done);
    QCoro::Task<void> invite(ShareRole myRole);
    QCoro::Task<void> memberAction(QString memberId, QString value);
    QCoro::Task<void> stopSharing();
    QCoro::Task<void> leave();

    QString m_projectId;
    ServerCalls* m_calls;
    bool m_busy = false;
    QString m_rendered;
};

QFuture<void> showJoinDialog(QWidget* context);

} // namespace kelvarin
