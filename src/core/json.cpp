#include "core/json.h"

namespace kelvarin {

namespace {

Json parseStd(const std::string& text) {
    // The callback sees the depth of each value as the parser descends; refusing
    // early keeps a hostile file from building a tree too deep to destroy or write.
    auto depthGuard = [](int depth, Json::parse_event_t event, Json&) {
        if (event == Json::parse_event_t::object_start || event == Json::parse_event_t::array_start) {
            if (depth >= kMaxJsonDepth)
                throw JsonSyntaxException(QStringLiteral("JSON nested too deeply"));
        }
        return true;
    };
    try {
        return Json::parse(text, depthGuard, /*allow_exceptions=*/true, /*ignore_comments=*/false);
    } catch (const Json::parse_error& e) {
        throw JsonSyntaxException(QString::fromUtf8(e.what()));
    } catch (const Json::out_of_range& e) {
        throw JsonSyntaxException(QString::fromUtf8(e.what()));
    }
}

QString dumpStd(const Json& value, int indent) {
    // Invalid UTF-8 cannot arise from QString input; replace rather than throw anyway.
    return QString::fromStdString(value.dump(indent, ' ', false, Json::error_handler_t::replace));
}

} // namespace

Json parseJson(const QString& text) { return parseStd(text.toStdString()); }

Json parseJsonUtf8(const QByteArray& utf8) { return parseStd(utf8.toStdString()); }

QString writeJson(const Json& value) { return dumpStd(value, -1); }

QString writeJsonLayout(const Json& value) { return dumpStd(value, 1); }

} // namespace kelvarin
