/*
 * Reads a poll and its tallies from JSON, and writes back only the fields a new poll is sent with.
 * A local helper turns vote counts, keyed by option index as decimal text, into an int-keyed map.
 */
#include "models/poll_content.h"

#include <QJsonArray>

#include "models/json_reader.h"

namespace {
// An absent "vote_counts" gives an empty map. For example, {"0": 3, "2": 1} becomes {0: 3, 2: 1},
// and option 1 simply has no entry.
QMap<int, qint64> readVoteCounts(const JsonReader& in) {
    QMap<int, qint64> counts;
    const std::optional<QJsonObject> object = in.optionalObject("vote_counts");
    if (!object) {
        return counts;
    }
    for (auto it = object->constBegin(); it != object->constEnd(); ++it) {
        bool ok = false;
        // JSON object keys are always text, so the index is parsed back from the key, and a key
        // such as "first" is reported through fail.
        const int index = it.key().toInt(&ok, 10);
        if (!ok) {
            in.fail("vote_counts", "must be keyed by decimal option indexes");
        }
        const std::optional<qint64> votes = JsonReader::integerOf(it.value());
        if (!votes) {
            in.fail("vote_counts", "must hold only integers");
        }
        counts.insert(index, *votes);
    }
    return counts;
}
}  // namespace

PollContent PollContent::fromJson(const QJsonObject& json) {
    const JsonReader in("PollContent", json);
    PollContent out;
    out.title = in.text("title");
    out.description = in.text("description");
    out.options = in.textList("options");
    out.mode = in.text("mode", QStringLiteral("public"));
    out.multiSelect = in.integer("multi_select");
    out.closeTime = in.int64("close_time");
    out.voteCounts = readVoteCounts(in);
    out.myVotes = in.integerList("my_votes");
    out.totalVotes = in.int64("total_votes");
    out.status = in.text("status");
    out.creatorId = in.text("creator_id");
    return out;
}

// Description, vote counts, my votes, total, status and creator are not written, so they are lost
// on a trip through toJson.
QJsonObject PollContent::toJson() const {
    return {
        {QStringLiteral("title"), title},
        {QStringLiteral("options"), QJsonArray::fromStringList(options)},
        {QStringLiteral("mode"), mode},
        {QStringLiteral("multi_select"), multiSelect},
        {QStringLiteral("close_time"), closeTime},
    };
}
