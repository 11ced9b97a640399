// Project templates: CSV exports without dates, kept newest first in the `templates` setting.
#include "core/rule_exception.h"
#include "data/repository/internal.h"
#include "data/repository/settings.h"

#include "core/json.h"
#include "core/text.h"

#include <QUuid>

namespace kelvarin {

namespace {

// The whole list, or nothing at all when any part of the setting is not as written.
QList<ProjectTemplate> readTemplates(Connection& c) {
    // A missing or empty setting reads as an empty list, so a first save needs no case of its own.
    const std::optional<QString> text = repo_detail::getSetting(c, settings::keys::templates);
    if (!text || text->isEmpty())
        return {};
    Json list;
    try {
        list = parseJson(*text);
    } catch (const JsonSyntaxException&) {
        return {};
    }
    if (!list.is_array())
        return {};
    QList<ProjectTemplate> out;
    for (const Json& entry : list) {
        if (!entry.is_object())
            return {};
        const auto id = entry.find("id");
        const auto name = entry.find("name");
        const auto csv = entry.find("csv");
        // The end() tests come first: || stops at the first one that holds, so is_string() is not
        // reached through an end iterator.
        if (id == entry.end() || name == entry.end() || csv == entry.end() || !id->is_string() ||
            !name->is_string() || !csv->is_string())
            return {};
        out.append(ProjectTemplate{jsonText(*id), jsonText(*name), jsonText(*csv)});
    }
    return out;
}

// Replaces the whole setting, so the caller passes the complete list and not just the entry it
// changed.
void saveTemplates(Connection& c, const QList<ProjectTemplate>& list) {
    Json array = Json::array();
    for (const ProjectTemplate& t : list)
        array.push_back(t.toJson());
    repo_detail::setSetting(c, settings::keys::templates, writeJson(array));
}

} // namespace

Json ProjectTemplate::toJson() const {
    Json o = Json::object();
    // These keys are the ones readTemplates looks for. Renaming one here alone would make stored
    // lists read as empty.
    o["id"] = toStd(id);
    o["name"] = toStd(name);
    o["csv"] = toStd(csv);
    return o;
}

QFuture<QList<ProjectTemplate>> Repo::templates() {
    return db.run([](Connection& c) { return readTemplates(c); });
}

QFuture<void> Repo::saveTemplate(const QString& name, const QString& projectId) {
    return db.run([name = trimmed(name), projectId](Connection& c) {
        if (name.isEmpty())
            throw RuleException(QStringLiteral("A template needs a name"));
        // The export comes before the save, so when it throws the stored list stays as it was.
        const QString csv = repo_detail::exportProjectCsv(c, projectId, true);
        // The new entry goes first and the kept ones follow in their stored order. With Home and
        // Work stored, saving "home" leaves home and Work: the old Home is dropped by the caseless
        // comparison, and the new one has a fresh id.
        QList<ProjectTemplate> list{{QUuid::createUuid().toString(QUuid::WithoutBraces), name, csv}};
        const QString key = name.toLower();
        for (const ProjectTemplate& t : readTemplates(c)) {
            if (t.name.toLower() != key)
                list.append(t);
        }
        saveTemplates(c, list);
    });
}

QFuture<void> Repo::deleteTemplate(const QString& id) {
    return db.run([id](Connection& c) {
        QList<ProjectTemplate> list = readTemplates(c);
        // An id that matches nothing removes nothing; the same list is then written back without
        // an error.
        list.removeIf([&](const ProjectTemplate& t) { return t.id == id; });
        saveTemplates(c, list);
    });
}

QFuture<QString> Repo::useTemplate(const QString& id, const QString& projectName) {
    // The init capture copies the member, so the job does not hold `this`.
    return db.run([id, projectName, me = me](Connection& c) {
        const QList<ProjectTemplate> list = readTemplates(c);
        const auto found =
            std::find_if(list.begin(), list.end(), [&](const ProjectTemplate& t) { return t.id == id; });
        // An id can also go stale without a delete: saveTemplate gives a template saved again
        // under its name a new id.
        if (found == list.end())
            throw RuleException(QStringLiteral("That template no longer exists"));
        const ImportReport report = parseTodoistCsv(found->csv);
        return repo_detail::importAsNewProject(c, projectName, report, 1, me).first;
    });
}

} // namespace kelvarin
