/*
 * Asks one Snapcast server for its status and turns the answer into text, blocking the caller in a
 * local event loop meanwhile. A temporary client does the talking; its first changed or failed
 * signal, or the timer, ends the wait. Whichever came first, the client's snapshot decides: the
 * connected flag chooses between the reason for failure and the list of groups.
 */
#include "platform/snapcast/SnapcastListing.h"

#include "platform/LogLine.h"

#include <QEventLoop>
#include <QTimer>

namespace platform::snapcast {

namespace {

// A title or a name from a server is cut to this many characters in the listing.
constexpr qsizetype kShownLength = 120;

std::string shown(const QString& text)
{
    // Cut before quoting, so the cut cannot take off anything the quoting adds.
    return quotedForLog(text.left(kShownLength).toStdString());
}

} // namespace

std::string describeServer(ClientOptions options, int timeoutMs)
{
    options.timeoutMs = timeoutMs;
    const QString follow = options.follow;
    SnapcastClient client(options);
    QEventLoop loop;
    QString problem;
    QObject::connect(&client, &SnapcastClient::changed, &loop, &QEventLoop::quit);
    // The loop is the context object and is destroyed before the client, so no signal from the
    // client's destructor can reach this lambda's dead locals.
    QObject::connect(&client, &SnapcastClient::failed, &loop, [&](const QString& why) {
        problem = why;
        loop.quit();
    });
    QTimer::singleShot(timeoutMs, &loop, &QEventLoop::quit);
    loop.exec();

    const Snapshot& now = client.current();
    const std::string server = "snapcast " + client.shown().toStdString();
    if (!now.connected)
        return server + "  cannot be asked (" + (problem.isEmpty() ? "no answer" : problem.toStdString()) + ")\n";
    if (now.groups.empty())
        return server + "  no group (no client is connected)\n";
    std::string text;
    for (const Group& group : now.groups) {
        std::string line = server + "  group " + shown(group.name) + " ("
            + shown(group.clients.empty() ? QString() : group.clients.front());
        // Three clients give the first name "and 2 more"; one or none adds nothing, so the
        // unsigned subtraction cannot wrap.
        if (group.clients.size() > 1)
            line += " and " + std::to_string(group.clients.size() - 1) + " more";
        line += ")  stream " + shown(group.streamId) + (group.playing ? " playing" : " idle");
        const bool followed = now.group && now.group->id == group.id;
        if (followed) {
            if (!now.title.isEmpty() || !now.artist.isEmpty())
                line += " " + shown(now.title) + " by " + shown(now.artist);
            line += "  followed";
        } else {
            line
                += follow.isEmpty() ? "  not followed (another group is followed)" : "  not followed (snapcast-client)";
        }
        text += line + "\n";
    }
    return text;
}

} // namespace platform::snapcast
